// How the server reads a text file it sends: in pieces of at most 79
// characters, each ending after its line feed, after 79 characters, or at
// the end of the text. Header-only, for tests and fuzz targets alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolbek::testing {

inline std::vector<std::string> piecesOf(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    piece += c;
    if (c == '\n' || piece.size() == 79) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

}  // namespace tolbek::testing
