// Test support for the receiving station's decoder: the text a station sends
// for a file, built straight from the frame formats. An encoded file, and the
// part messages of a split transfer as they stand in a reply file, counted
// piece by piece as the sender reads them.
#pragma once

#include <string>
#include <vector>

namespace tolbek::testing {

/// Bytes whose radix-95 body begins with the given characters (the encoder
/// puts a line end after every full line), then what the padding to a
/// whole byte gives.
std::string bytesEncodedAs(const std::string& chars);

/// The encoded file of bytes, with LF line ends: the first frame line, the
/// body and the end frame line of RADIX 95, or of CODEX v1.12D when codex.
std::string encodedFile(const std::string& bytes, bool codex, const std::string& name,
                        const std::string& date = "12/21/24");

struct PartOptions {
  bool codex = false;  // CODEX v1.12D SEQ/EOS lines, else R95SPLIT
  unsigned k = 1;      // part size in kilobytes: 14 pieces each
  // CODEX v1.12D: when the file's last piece ends with a line end and exactly
  // fills a part before the last, keep its share in that part's count (the
  // end of the file is met only in the next part).
  bool countFillingLastPiece = false;
};

/// The part messages of content (a text with LF line ends) sent split under
/// name: each a message head, the part frame line, the pieces, the part end
/// line and "/EX", with LF line ends.
std::vector<std::string> partMessages(const std::string& content, const std::string& name,
                                      const PartOptions& options,
                                      const std::string& date = "12/21/24");

}  // namespace tolbek::testing
