// Fuzz target: a whole run of the server, in process, on an arbitrary request
// file in a temporary station (text and binary areas with text files, a
// binary file, ZIP, LZH and ARC archives, a sub-directory; part size 1 K; the
// operator copy on). Promises checked:
// - the run ends with exit status 0 and the request file deleted;
// - the reply file is a sequence of whole messages, each "SP "/"SB " ...
//   "/EX", of clean DOS text: no control byte from the request reaches it
//   (the bytes of a binary file that a request has sent as text go out
//   unchanged, as a text transfer sends every file);
// - every request that is not the operator's gets its operator copy, in the
//   order of the requests, carrying the title line as read;
// - the console holds no control byte but the server's own marks;
// - no file outside the station is read for a user or written for anyone,
//   the station's files stay as they were, and no scratch file is left.
// The operator's own requests may name any path; here a path outside the
// station finds nothing, so that the run never reads the host's files.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_rules.h"
#include "fuzz_support.h"
#include "intake/run_cycle.h"
#include "intake/server.h"
#include "platform/dos_path.h"
#include "platform/posix_env.h"
#include "reply_shape.h"

namespace tolbek::fuzzing {
namespace {

constexpr const char* kOperator = "N0OP";

/// The requests of a request file by the run cycle's rules: a header line
/// holds a service name, the title is the next line (or the header line at
/// the end of the file), the skip runs to a line that holds "/EX".
struct Expected {
  std::string title;
  bool fromOperator;
};
std::vector<Expected> requestsOf(std::string_view bytes) {
  std::vector<std::string> lines = dosPieces(bytes);
  std::vector<Expected> out;
  std::size_t i = 0;
  for (;;) {
    while (i < lines.size() && lines[i].find("TOLBEK") == std::string::npos &&
           lines[i].find("REQDIR") == std::string::npos &&
           lines[i].find("REQFIL") == std::string::npos) {
      ++i;
    }
    if (i == lines.size()) break;
    const std::string& header = lines[i++];
    const std::string& title = i < lines.size() ? lines[i++] : header;
    std::string sender;
    std::size_t at = header.find('<');
    if (at != std::string::npos) {
      ++at;
      while (at < header.size() && header[at] == ' ') ++at;
      while (at < header.size() && sender.size() < 10 && isLetterOrDigit(header[at])) {
        sender += header[at++];
      }
    }
    out.push_back({title, sender == kOperator});
    while (i < lines.size() && lines[i].find("/EX") == std::string::npos) ++i;
    if (i == lines.size()) break;
    ++i;
  }
  return out;
}

class NoEntries : public DirSearch {
 public:
  bool findNext(FindData&) override { return false; }
};

/// The real platform, with the console in memory and every path it is
/// given checked against the station.
class StationEnv : public PosixEnv {
 public:
  explicit StationEnv(std::string station)
      : PosixEnv(CalendarDate{2024, 12, 21}), station_(std::move(station)) {}

  /// The requests of the run's request file, in order; the console's
  /// request lines tell which one is being served.
  std::vector<Expected> requests;
  MemoryConsole console_;
  // Station files whose bytes are no clean text (binaries, archives), and
  // whether the run opened one of them as text: a D request for a binary,
  // a YD with /I, or the operator's own. Their bytes go out unchanged.
  std::set<std::string> rawFiles;
  bool sentRawFile = false;

  TextWriter& console() override { return console_.writer(); }
  Opened<TextReader> openTextRead(std::string_view p) override {
    return mayReadText(p) ? PosixEnv::openTextRead(p) : nullptr;
  }
  Opened<TextReader> openFoundText(const FoundPlace& place, std::string_view p) override {
    return mayReadText(p) ? PosixEnv::openFoundText(place, p) : nullptr;
  }
  Opened<ByteReader> openBytes(std::string_view p) override {
    return mayRead(p) ? PosixEnv::openBytes(p) : nullptr;
  }
  std::unique_ptr<DirSearch> findFiles(std::string_view p, uint8_t a) override {
    if (!mayRead(p)) return std::make_unique<NoEntries>();
    return PosixEnv::findFiles(p, a);
  }
  Opened<TextWriter> openTextWrite(std::string_view p) override {
    mustWrite(p);
    return PosixEnv::openTextWrite(p);
  }
  Opened<TextWriter> openTextAppend(std::string_view p) override {
    mustWrite(p);
    return PosixEnv::openTextAppend(p);
  }
  bool removeFile(std::string_view p) override {
    mustWrite(p);
    return PosixEnv::removeFile(p);
  }
  void removeScratchDir(std::string_view p) override {
    mustWrite(p);
    PosixEnv::removeScratchDir(p);
  }

 private:
  /// True when the host path that a DOS path names lies in the station,
  /// taking "." and ".." as written (the station holds no links); inside
  /// gets the path from the station's top.
  bool inStation(std::string_view dosPath, std::string* inside = nullptr) {
    std::string host;
    if (!resolveDosPath(dosPath, host)) return true;  // names no file at all
    std::string_view rest = host;
    if (!rest.empty() && rest[0] == '/') {
      if (rest.substr(0, station_.size() + 1) != station_ + "/") return false;
      rest.remove_prefix(station_.size() + 1);
    }
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
      std::size_t end = rest.find('/');
      std::string_view part = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      if (part == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
    }
    if (inside != nullptr) {
      inside->clear();
      for (std::string_view part : parts) {
        if (!inside->empty()) *inside += '/';
        *inside += part;
      }
    }
    return true;
  }
  bool mayRead(std::string_view p) {
    if (inStation(p)) return true;
    require(servingOperator(), "a user's request reads outside the station", p);
    return false;
  }
  /// mayRead for a text file, which also notes a raw file read as text.
  bool mayReadText(std::string_view p) {
    if (!mayRead(p)) return false;
    std::string inside;
    if (inStation(p, &inside) && rawFiles.count(inside) != 0) sentRawFile = true;
    return true;
  }
  void mustWrite(std::string_view p) { require(inStation(p), "a write outside the station", p); }
  /// True while the request being served is the operator's own: the n-th
  /// request line on the console begins the n-th request.
  bool servingOperator() {
    const std::string& text = console_.text();
    std::size_t served = 0;
    for (std::size_t at = text.find("\nTOLBEK by "); at != std::string::npos;
         at = text.find("\nTOLBEK by ", at + 1)) {
      ++served;
    }
    return served > 0 && served <= requests.size() && requests[served - 1].fromOperator;
  }

  std::string station_;
};

/// Every file of the station with its size and modification time.
void snapshot(const std::string& dir, std::map<std::string, std::string>& out) {
  DIR* d = ::opendir(dir.c_str());
  require(d != nullptr, "cannot read the station", dir);
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir == "." ? name : dir + "/" + name;
    if (path == "EXPORT.REQ" || path == "IMPORT.MSG" || path == "ZIPLZH.LST") continue;
    struct stat st;
    require(::lstat(path.c_str(), &st) == 0, "cannot stat", path);
    out[path] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtime) + " " +
                std::to_string(st.st_mode);
    if (S_ISDIR(st.st_mode)) snapshot(path, out);
  }
  ::closedir(d);
}

std::string fixture(const char* name) {
  std::string bytes =
      readHostFile(std::string(TOLBEK_SOURCE_DIR) + "/tests/fixtures/archives/" + name);
  require(!bytes.empty(), "missing archive fixture", name);
  return bytes;
}

void layOutStation() {
  std::string lines;
  for (int i = 1; i <= 40; ++i) lines += "Line " + std::to_string(i) + " of the band plan\r\n";
  std::mt19937 random(7);
  std::string binary(300, '\0');
  for (char& c : binary) c = static_cast<char>(random() & 0xFF);
  require(binary.find("/EX") == std::string::npos, "the binary holds an end line");
  for (const char* dir : {"TEXT", "TEXT/SUB", "BIN", "BIN/SUB"}) ::mkdir(dir, 0755);
  writeHostFile("TOLBEK.CNF",
                "N0OP ;operator\r\nEXPORT.REQ ;requests\r\nIMPORT.MSG ;replies\r\nTEXT\\ ;text\r\n"
                "BIN\\ ;binary\r\n1 ;part size\r\n300 ;max size\r\nY ;copy\r\n");
  writeHostFile("TOLBEK.HLP", "Ask with a title such as NAME.TXT|D\r\nor *.*|W/D.\r\n");
  writeHostFile("TEXT/README.TXT", "Files of this station.\r\n");
  writeHostFile("TEXT/LINES.TXT", lines);
  writeHostFile("TEXT/LONG.TXT", std::string(200, 'x') + "\r\nend\r\n");
  writeHostFile("TEXT/EMPTY.TXT", "");
  writeHostFile("TEXT/SUB/INNER.TXT", "inner\r\n");
  writeHostFile("TEXT/PACK.ZIP", fixture("ZIPPLAIN.ZIP"));
  writeHostFile("BIN/PROG.BIN", binary);
  writeHostFile("BIN/PLAIN.ZIP", fixture("ZIPPLAIN.ZIP"));
  writeHostFile("BIN/STREAM.ZIP", fixture("ZIPSTRM.ZIP"));
  writeHostFile("BIN/LEVEL1.LZH", fixture("LEVEL1.LZH"));
  writeHostFile("BIN/LEVEL2.LZH", fixture("LEVEL2.LZH"));
  writeHostFile("BIN/MIXED.ARC", fixture("MIXED.ARC"));
  writeHostFile("BIN/SUB/DEEP.BIN", binary.substr(0, 40));
}

void checkOperatorCopies(std::string_view reply, const std::vector<Expected>& requests) {
  std::vector<std::string_view> messages = testing::splitReplyMessages(reply);
  std::size_t next = 0;
  for (std::string_view m : messages) {
    std::string_view head = "SP N0OP < ";
    if (m.substr(0, head.size()) != head) continue;
    std::size_t line2 = m.find("\r\n") + 2;
    std::string_view copyLead = "TOLBEK\r\n\r\nOLD TITLE: ";
    if (m.substr(line2, copyLead.size()) != copyLead) continue;
    while (next < requests.size() && requests[next].fromOperator) ++next;
    require(next < requests.size(), "an operator copy of no request", m);
    std::string title;
    for (char c : requests[next].title) {
      if (c == '\n') title += '\r';
      title += safeChar(c);
    }
    std::string_view got = m.substr(line2 + copyLead.size(), title.size() + 11);
    require(got == title + "NEW TITLE: ", "operator copy out of order or wrong", m);
    ++next;
  }
  while (next < requests.size() && requests[next].fromOperator) ++next;
  require(next == requests.size(), "a request got no operator copy",
          next < requests.size() ? requests[next].title : "");
}

}  // namespace
}  // namespace tolbek::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolbek;
  using namespace tolbek::fuzzing;
  static std::string station = [] {
    char real[PATH_MAX];
    std::string dir = enterFuzzDirectory("tolbek-fuzz-run");
    require(::realpath(dir.c_str(), real) != nullptr, "realpath failed", dir);
    layOutStation();
    return std::string(real);
  }();
  static StationEnv env(station);
  static bool rawKnown = [] {
    for (const char* path :
         {"TEXT/PACK.ZIP", "BIN/PROG.BIN", "BIN/PLAIN.ZIP", "BIN/STREAM.ZIP", "BIN/LEVEL1.LZH",
          "BIN/LEVEL2.LZH", "BIN/MIXED.ARC", "BIN/SUB/DEEP.BIN"}) {
      env.rawFiles.insert(path);
    }
    return true;
  }();
  (void)rawKnown;
  static std::map<std::string, std::string> before = [] {
    std::map<std::string, std::string> files;
    snapshot(".", files);
    return files;
  }();

  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  writeHostFile("EXPORT.REQ", bytes);
  ::unlink("IMPORT.MSG");
  ::unlink("ZIPLZH.LST");
  env.console_.clear();
  env.sentRawFile = false;

  env.requests = requestsOf(bytes);
  Server server(env);
  int status = runServer(server);

  require(status == 0, "exit status not 0", env.console_.text());
  struct stat st;
  require(::stat("EXPORT.REQ", &st) != 0, "the request file was not deleted");
  std::string reply = readHostFile("IMPORT.MSG");
  std::string fault = testing::replyShapeFault(reply, env.sentRawFile);
  require(fault.empty(), "reply shape", fault + "\n" + reply);
  checkOperatorCopies(reply, requestsOf(bytes));
  for (char c : env.console_.text()) {
    require(consoleByteAllowed(static_cast<unsigned char>(c)), "a control byte on the console",
            env.console_.text());
  }
  std::map<std::string, std::string> after;
  snapshot(".", after);
  require(after == before, "the station's files changed");
  return 0;
}
