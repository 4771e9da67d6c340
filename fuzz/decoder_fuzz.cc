// Fuzz target: the receiving station's decoder on arbitrary captured text,
// cut into one to three capture files. Promises checked: it never crashes
// and always ends; every file it writes has a plain name and lands in its
// output directory and nowhere else; a file that is complete has a name; the
// report lines hold no control byte (they go to the terminal).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "transfer/decoded_file_writer.h"

namespace tolbek::fuzzing {
namespace {

std::set<std::string> entriesOf(const char* path) {
  std::set<std::string> names;
  DIR* dir = ::opendir(path);
  require(dir != nullptr, "cannot read a directory", path);
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

/// Writes through the real sink into out/, after checking the name on its
/// own terms; remembers what it wrote so it can be checked and removed.
class CheckingSink : public FileSink {
 public:
  CheckingSink() : real_("out") {}
  std::unique_ptr<NewFile> begin(std::string& error) override {
    std::unique_ptr<NewFile> file = real_.begin(error);
    if (!file) return nullptr;
    return std::make_unique<CheckingFile>(std::move(file), *this);
  }
  std::unique_ptr<CaptureText> reopen(const std::string& name, std::string& error) override {
    return real_.reopen(name, error);
  }
  std::vector<std::string> written;

 private:
  class CheckingFile : public NewFile {
   public:
    CheckingFile(std::unique_ptr<NewFile> real, CheckingSink& sink)
        : real_(std::move(real)), sink_(sink) {}
    bool write(const char* data, std::size_t n) override {
      bytes_.append(data, n);
      return real_->write(data, n);
    }
    const std::string& error() const override { return real_->error(); }
    CreateResult finish(const std::string& name, std::string& error) override {
      require(!name.empty() && name != "." && name != ".." && name[0] != '.', "unsafe name", name);
      for (char c : name) {
        require(c != '/' && c != '\\' && c != '\0', "a name with a path", name);
      }
      CreateResult result = real_->finish(name, error);
      if (result == CreateResult::kWritten) {
        sink_.written.push_back(name);
        require(readHostFile("out/" + name) == bytes_, "written bytes differ", name);
      }
      return result;
    }

   private:
    std::unique_ptr<NewFile> real_;
    CheckingSink& sink_;
    std::string bytes_;
  };

  HostDirectorySink real_;
};

}  // namespace
}  // namespace tolbek::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolbek;
  using namespace tolbek::fuzzing;
  static bool laidOut = [] {
    enterFuzzDirectory("tolbek-fuzz-decoder");
    return ::mkdir("out", 0755) == 0;
  }();
  require(laidOut, "cannot make the output directory");
  if (size == 0) return 0;

  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t captures = 1 + data[0] % 3;
  CaptureDecoder decoder;
  for (std::size_t i = 0; i < captures; ++i) {
    std::size_t from = text.size() * i / captures;
    std::size_t to = text.size() * (i + 1) / captures;
    decoder.addCapture(std::string(text.substr(from, to - from)));
  }
  std::vector<DecodedFile> files = decoder.finish();
  for (const DecodedFile& f : files) {
    require(!f.complete || f.problem.empty(), "a complete file with a problem", f.problem);
    require(f.complete || !f.problem.empty(), "an incomplete file without a problem", f.name);
  }

  // The files written as tolbek-decode writes them, streamed from the captures.
  CheckingSink sink;
  WriteSummary summary = writeFoundFiles(decoder, sink);
  require(summary.lines.size() == files.size(), "not one report line per file");
  for (const ReportLine& report : summary.lines) {
    const std::string& line = report.text;
    for (char c : line) {
      unsigned char u = static_cast<unsigned char>(c);
      require(u >= 32 && u != 127, "a control byte in a report line", line);
    }
  }

  // Only out/ changed, and only by the files the sink wrote.
  std::set<std::string> top = entriesOf(".");
  require(top.size() == 1 && *top.begin() == "out", "something was written beside out/");
  std::set<std::string> out = entriesOf("out");
  require(out == std::set<std::string>(sink.written.begin(), sink.written.end()),
          "out/ holds files the sink did not write");
  for (const std::string& name : sink.written) ::unlink(("out/" + name).c_str());
  return 0;
}
