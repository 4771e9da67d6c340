#include "transfer/encoder.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "intake/server.h"
#include "intake/text_rules.h"
#include "transfer/frame_lines.h"
#include "transfer/radix95.h"

namespace tolbek {

namespace {

/// Bytes read from the source at a time.
constexpr std::size_t kReadChunk = 65536;
/// Marks of the progress bar: one for every S / 75 bytes, rounded up.
constexpr uint32_t kProgressMarks = 75;

using PathText = FixedText<kWorkLineRoom>;

/// A path as the console may show it: control bytes replaced.
PathText consoleText(std::string_view text) {
  PathText shown(text);
  replaceControlBytes(shown);
  return shown;
}

/// Ends an encoding that cannot be completed: removes the encoded file when
/// one was begun, so no partial file is ever sent, and says why.
void stopEncoding(Server& server, std::unique_ptr<TextWriter> encoded, std::string_view encodedPath,
                  const char* reason, std::string_view subject) {
  if (encoded) {
    encoded->close();
    encoded.reset();
    server.env.removeFile(encodedPath);
  }
  server.console().printf(kEncodeStopped, reason, consoleText(subject).c_str());
}

}  // namespace

void encodeBinaryFile(Server& server) {
  Settings& settings = server.settings;
  Request& request = server.request;
  const bool codex = request.switchC;
  const unsigned lineSetting = codex ? kCodexLineSetting : kRadixLineSetting;
  const FrameDate date = formatFrameDate(server.env.today());

  FixedText<12> encodedName(server.baseName);
  encodedName.append(codex ? kCodexExtension : kRadixExtension);
  request.fileSpec.assign(encodedName);

  PathText sourcePath(settings.binaryDir);
  sourcePath.append(request.subPath);
  PathText encodedPath(server.scratchDir);
  encodedPath.append(encodedName);

  server.console().printf(kEncodingLine, server.foundName.c_str(), encodedName.c_str(),
                          kProgressRuler);
  if (server.scratchDir.empty()) {
    stopEncoding(server, nullptr, encodedPath, "no scratch directory for", encodedName);
    return;
  }

  std::unique_ptr<DirSearch> search = server.env.findFiles(sourcePath, kAttrReadOnly);
  FindData entry;
  if (!search || !search->findNext(entry)) {
    stopEncoding(server, nullptr, encodedPath, "can't find", sourcePath);
    return;
  }
  const uint32_t size = entry.size;
  std::unique_ptr<ByteReader> source = server.env.openBytes(sourcePath);
  if (!source) {
    stopEncoding(server, nullptr, encodedPath, "can't open", sourcePath);
    return;
  }
  std::unique_ptr<TextWriter> encoded = server.env.openTextWrite(encodedPath);
  if (!encoded) {
    stopEncoding(server, nullptr, encodedPath, "can't create", encodedName);
    return;
  }

  if (codex) {
    encoded->printf(kCodexFirstFrame, server.foundName.c_str(), date.c_str());
  } else {
    encoded->printf(kRadixFirstFrame, server.foundName.c_str(), date.c_str());
  }

  const uint32_t step = size / kProgressMarks + (size % kProgressMarks != 0 ? 1 : 0);
  uint32_t sinceMark = 0;
  Radix95Encoder encoder(lineSetting);
  std::vector<uint8_t> bytes(kReadChunk);
  std::vector<char> text(Radix95Encoder::maxEncodeOutput(kReadChunk));
  uint32_t left = size;
  while (left > 0) {
    const std::size_t want = left < kReadChunk ? left : kReadChunk;
    const std::size_t got = source->read(bytes.data(), want);
    if (got < want) {
      // The source changed since it was found, or cannot be read: nothing
      // of it goes out rather than a body that is not the file.
      const bool failed = source->failed();
      source.reset();
      stopEncoding(server, std::move(encoded), encodedPath,
                   failed ? "read error in" : "source shorter than found:", sourcePath);
      return;
    }
    left -= static_cast<uint32_t>(got);
    encoded->write(std::string_view(text.data(), encoder.encode(bytes.data(), got, text.data())));
    sinceMark += static_cast<uint32_t>(got);
    // The marks this chunk earned go to the console in one write: the
    // console writes out every write at once, and a small file earns all
    // of its marks in its first chunk.
    std::string_view mark(kProgressMark);
    char marks[kProgressMarks * 4];
    std::size_t n = 0;
    while (sinceMark >= step) {
      sinceMark -= step;
      if (n + mark.size() > sizeof marks) {
        server.console().write(std::string_view(marks, n));
        n = 0;
      }
      std::memcpy(marks + n, mark.data(), mark.size());
      n += mark.size();
    }
    if (n > 0) server.console().write(std::string_view(marks, n));
  }
  source.reset();

  char tail[Radix95Encoder::kMaxFinishOutput];
  encoded->write(std::string_view(tail, encoder.finish(tail)));
  char bodyCount[24];
  std::snprintf(bodyCount, sizeof bodyCount, "%" PRIu64, encoder.bodyCount());
  if (codex) {
    encoded->printf(kCodexEndFrame, server.foundName.c_str(), bodyCount);
  } else {
    encoded->printf(kRadixEndFrame, server.foundName.c_str(), date.c_str(), bodyCount);
  }
  if (!encoded->close()) {
    stopEncoding(server, std::move(encoded), encodedPath, "can't write", encodedName);
    return;
  }
  server.console().write(kEncodeFinished);
}

}  // namespace tolbek
