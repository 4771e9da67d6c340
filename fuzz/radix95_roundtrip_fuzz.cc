// Fuzz target: the radix-95 encoder and the receiving station's decoder, in
// both formats. The first three input bytes steer (where the bytes are cut
// into pieces for the encoder, the part size); the rest is the file x.
// Promises checked:
// - the encoding core gives, for x fed in any pieces, exactly the body of
//   the encoding algorithm worked out bit by bit, with its body count, in
//   its fastest walk and in its portable one;
// - decode(encode(x)) == x for the encoded file in RADIX 95 and CODEX v1.12D;
// - the whole server path does the same: x as a binary file of a station,
//   asked for with a YD request (with and without /C, part sizes 1 to 4 K),
//   goes out as whole reply messages from which the decoder rebuilds x.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "intake/dispatch.h"
#include "intake/request_parser.h"
#include "intake/server.h"
#include "platform/posix_env.h"
#include "reply_shape.h"
#include "transfer/decoder.h"
#include "transfer/frame_lines.h"
#include "transfer/radix95.h"

namespace tolbek::fuzzing {
namespace {

struct Body {
  std::string text;
  uint64_t count = 0;
};

/// The encoding algorithm step by step: 6- or 7-bit groups by their six
/// leading bits, a line end after every full line, then the remainder and
/// the bit-count character and the final line end.
Body referenceBody(std::string_view x, unsigned lineSetting) {
  Body body;
  uint32_t accumulator = 0;
  unsigned bits = 0;
  unsigned column = 0;
  auto emit = [&](char c) {
    body.text += c;
    ++body.count;
    if (column == lineSetting) {
      body.text += '\n';
      body.count += 2;
      column = 0;
    } else {
      ++column;
    }
  };
  for (char byte : x) {
    accumulator = (accumulator << 8) | static_cast<uint8_t>(byte);
    bits += 8;
    while (bits >= 7) {
      unsigned t = (accumulator >> (bits - 6)) & 0x3F;
      unsigned code;
      if (t > 30) {
        code = t;
        bits -= 6;
      } else {
        unsigned u = (accumulator >> (bits - 7)) & 1;
        code = t + 64 * u;
        bits -= 7;
      }
      emit(static_cast<char>(code + 32));
      accumulator &= (1u << bits) - 1;
    }
  }
  emit(static_cast<char>(32 + accumulator));
  body.text += static_cast<char>(32 + bits);
  ++body.count;
  if (column == lineSetting) {
    body.text += '\n';
    body.count += 2;
  }
  body.text += '\n';
  body.count += 2;
  return body;
}

/// The encoding core fed x in up to three pieces, each from memory of its
/// exact size.
Body coreBody(std::string_view x, unsigned lineSetting, std::size_t cut1, std::size_t cut2,
              Radix95Encoder::Walk walk) {
  Radix95Encoder encoder(lineSetting, walk);
  Body body;
  std::size_t cuts[] = {0, cut1, cut2, x.size()};
  for (int i = 0; i < 3; ++i) {
    ExactCopy piece(x.substr(cuts[i], cuts[i + 1] - cuts[i]));
    std::string out(Radix95Encoder::maxEncodeOutput(piece.view().size()), '\0');
    std::size_t n = encoder.encode(reinterpret_cast<const uint8_t*>(piece.view().data()),
                                   piece.view().size(), out.data());
    require(n <= out.size(), "encode wrote past its room");
    body.text.append(out.data(), n);
  }
  char tail[Radix95Encoder::kMaxFinishOutput];
  body.text.append(tail, encoder.finish(tail));
  body.count = encoder.bodyCount();
  return body;
}

std::string framed(const Body& body, bool codex) {
  char first[128];
  char end[128];
  std::string count = std::to_string(body.count);
  if (codex) {
    std::snprintf(first, sizeof first, kCodexFirstFrame, "X.BIN", "12/21/24");
    std::snprintf(end, sizeof end, kCodexEndFrame, "X.BIN", count.c_str());
  } else {
    std::snprintf(first, sizeof first, kRadixFirstFrame, "X.BIN", "12/21/24");
    std::snprintf(end, sizeof end, kRadixEndFrame, "X.BIN", "12/21/24", count.c_str());
  }
  return first + body.text + end;
}

void requireDecodesTo(std::string text, std::string_view x, const char* what) {
  CaptureDecoder decoder;
  decoder.addCapture(std::move(text));
  std::vector<DecodedFile> files = decoder.finish();
  require(files.size() == 1, what, "not one file found");
  require(files[0].complete, what, files[0].problem);
  require(files[0].name == "X.BIN", what, files[0].name);
  require(files[0].data == x, what, "the bytes differ");
}

class StationEnv : public PosixEnv {
 public:
  StationEnv() : PosixEnv(CalendarDate{2024, 12, 21}) {}
  TextWriter& console() override { return console_.writer(); }
  MemoryConsole console_;
};

/// The server's own path: x as BIN/X.BIN, one YD request, the reply decoded.
void serverRoundTrip(std::string_view x, bool codex, unsigned partSizeK) {
  static StationEnv env;
  static bool laidOut = [] {
    enterFuzzDirectory("tolbek-fuzz-radix95");
    return ::mkdir("BIN", 0755) == 0 && ::mkdir("TEXT", 0755) == 0;
  }();
  require(laidOut, "cannot lay out the station");
  writeHostFile("BIN/X.BIN", x);
  ::unlink("IMPORT.MSG");
  env.console_.clear();

  Server server(env);
  Settings& s = server.settings;
  s.operatorCall.assign("N0OP");
  s.requestFile.assign("EXPORT.REQ");
  s.replyFile.assign("IMPORT.MSG");
  s.replyFileTyped.assign("IMPORT.MSG");
  s.textDir.assign("TEXT\\");
  s.binaryDir.assign("BIN\\");
  s.defaultPartSize.assign("20");
  s.maxSize = 4000000;
  Request request;
  request.replyFrom.assign("TOLBEK");
  parseHeaderLine("SP REQFIL < N0CALL\n", request);
  std::string title = "X.BIN|" + std::to_string(partSizeK) + "YD" + (codex ? "/C" : "") + "\n";
  parseTitleLine(title, server.settings, request);
  dispatchRequest(server, request);
  require(!server.replyLost, "the reply was lost", title);

  std::string reply = readHostFile("IMPORT.MSG");
  std::string fault = testing::replyShapeFault(reply);
  require(fault.empty(), "reply shape", fault);
  requireDecodesTo(reply, x, codex ? "server round trip, CODEX v1.12D" : "server round trip");

  // The request's scratch directory and encoded file are gone.
  DIR* dir = ::opendir(".");
  require(dir != nullptr, "cannot read the station");
  while (struct dirent* e = ::readdir(dir)) {
    require(std::string_view(e->d_name).substr(0, 8) != ".tolbek-", "a scratch directory is left",
            e->d_name);
  }
  ::closedir(dir);
}

}  // namespace
}  // namespace tolbek::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolbek;
  using namespace tolbek::fuzzing;
  if (size < 3) return 0;
  std::string_view x(reinterpret_cast<const char*>(data) + 3, size - 3);
  std::size_t cut1 = x.empty() ? 0 : (std::size_t{data[0]} * 31) % (x.size() + 1);
  std::size_t cut2 =
      cut1 + (x.size() - cut1 == 0 ? 0 : (std::size_t{data[1]} * 57) % (x.size() - cut1 + 1));

  for (bool codex : {false, true}) {
    unsigned lineSetting = codex ? kCodexLineSetting : kRadixLineSetting;
    Body expected = referenceBody(x, lineSetting);
    Body got = coreBody(x, lineSetting, cut1, cut2, Radix95Encoder::Walk::kFastest);
    require(got.text == expected.text, "encoding core differs from the algorithm");
    require(got.count == expected.count, "body count differs from the algorithm");
    Body portable = coreBody(x, lineSetting, cut1, cut2, Radix95Encoder::Walk::kPortable);
    require(portable.text == expected.text, "portable walk differs from the algorithm");
    require(portable.count == expected.count, "portable walk's count differs from the algorithm");
    requireDecodesTo(framed(got, codex), x, codex ? "CODEX v1.12D file" : "RADIX 95 file");
  }
  serverRoundTrip(x, (data[2] & 1) != 0, 1 + ((data[2] >> 1) & 3));
  return 0;
}
