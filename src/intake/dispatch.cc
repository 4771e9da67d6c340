#include "intake/dispatch.h"

#include <memory>
#include <optional>
#include <string_view>

#include "core/reply.h"
#include "core/text_rules.h"
#include "intake/lock_files.h"
#include "intake/server.h"
#include "listing/directory_listing.h"
#include "platform/dos_path.h"
#include "platform/dos_pattern.h"
#include "transfer/encoder.h"
#include "transfer/frame_lines.h"
#include "transfer/part_transfer.h"

namespace tolbek {

namespace {

constexpr const char* kHelpFile = "TOLBEK.HLP";

/// A file that a file request names, as the search in its area found it.
struct FoundFile {
  FixedText<12> name;      // as the search gave it
  FixedText<12> baseName;  // the name cut before its first '.'
  uint32_t size = 0;
  PathText path;     // area prefix, directory part, name
  FoundPlace place;  // where the search found it, to open it there
};

/// Finds the first ordinary file that areaDir + fileSpec matches.
std::optional<FoundFile> findOrdinaryFile(Env& env, std::string_view areaDir,
                                          std::string_view fileSpec, std::string_view subPath) {
  PathText pattern(areaDir);
  pattern.append(fileSpec);
  std::unique_ptr<DirSearch> search = env.findFiles(pattern, kAttrReadOnly);
  FindData entry;
  if (!search || !search->findNext(entry)) return std::nullopt;
  FoundFile found;
  found.name.assign(entry.name);
  found.baseName.assign(entry.name.view().substr(0, entry.name.view().find('.')));
  found.size = entry.size;
  found.path.assign(areaDir);
  found.path.append(subPath);
  found.path.append(entry.name);
  found.place = search->placeOfLast();
  return found;
}

/// Returns the stream of this request's replies (staged, see ReplyStager):
/// in the group in hand, whose reply file is open already, or over the
/// reply file opened for it; a stream that writes nothing (and a console
/// line) when the reply file cannot be opened.
std::unique_ptr<TextWriter> openReply(Server& server, bool& opened) {
  const Settings& settings = server.settings;
  opened = true;
  if (std::unique_ptr<TextWriter> joined =
          server.replies.join(settings.replyFile, settings.replyFileTyped)) {
    return joined;
  }
  FixedText<61> path = replyFileToOpen(server.env, settings);
  std::unique_ptr<TextWriter> file = server.env.openTextAppend(path);
  opened = file != nullptr;
  if (opened) {
    FixedText<61> created(splitDosPath(settings.replyFile).dir);
    created.append(splitDosPath(settings.replyFileTyped).last);
    return server.replies.open(std::move(file), path, settings.replyFile,
                               lockFileOf(settings.replyFile, settings.replyFileTyped), created,
                               settings.replyFile, settings.replyFileTyped);
  }
  server.console().printf("\nCan't open reply file %s\a\n", settings.replyFile.c_str());
  server.replyLost = true;
  return TextWriter::failedStream();
}

/// Closes this request's replies (the run cycle appends them whole after the
/// skip). When anything of them could not be written, none of them reaches
/// the reply file, so the BBS never imports half a message, and the run is
/// marked as having lost a reply.
void closeReply(Server& server, TextWriter& reply, bool opened) {
  bool written = opened && server.replies.close(reply);
  if (!written) {
    if (opened && server.env.stopSignal() == 0 && !server.replies.lockMissed()) {
      server.console().printf("\nCan't write reply file %s: replies of this request withdrawn\a\n",
                              server.settings.replyFile.c_str());
    }
    server.replyLost = true;
  }
}

/// One request being served: the action its mode picks, written through the
/// request's reply writer. Owns the request's encoded file, and the scratch
/// directory made for it when the run has none.
class Dispatch {
 public:
  Dispatch(Server& server, const Request& request, ReplyWriter& reply)
      : server_(server), env_(server.env), request_(request), reply_(reply) {}
  ~Dispatch() {
    if (ownScratchDir_) {
      env_.removeScratchDir(scratchDir_);
    } else if (!encodedPath_.empty()) {
      (void)env_.removeFile(encodedPath_);  // one left goes with the run's scratch
    }
  }

  void run() {
    switch (request_.mode) {
      case Mode::kBinaryListing:
      case Mode::kTextListing:
        listingSteps();
        break;
      case Mode::kBinaryFile:
        binaryFileSteps();
        break;
      case Mode::kTextFile:
        textFileSteps();
        break;
      default:
        helpSteps();
        break;
    }
  }

 private:
  void helpSteps() {
    reply_.writeReplyHeader("COMMAND ERROR !");
    if (!request_.fromOperator) {
      if (std::unique_ptr<TextReader> help = env_.openTextRead(kHelpFile)) {
        Piece piece;
        while (help->readPiece(piece)) reply_.body().write(piece);
      }
    }
    reply_.body().printf("%s", kMessageEnd);
  }

  void listingSteps() {
    const bool binary = request_.mode == Mode::kBinaryListing;
    ReplyTitle title(binary ? "BIN DIR => " : "TXT DIR => ");
    title.append(request_.fileSpec);
    if (request_.hasNewTitle) title.assign(request_.newTitle);
    reply_.writeReplyHeader(title);
    ListingQuery query;
    query.areaDir = binary ? request_.inEffect.binaryDir : request_.inEffect.textDir;
    query.fileSpec = request_.fileSpec;
    query.subPath = request_.subPath;
    query.fileSpecHeldControl = request_.fileSpecHeldControl;
    query.memberLists = request_.switches.members;
    query.withDates = request_.switches.dates;
    query.sinceDate = request_.sinceDate;
    (void)listDirectory(env_, reply_, query);
  }

  void replyNoneFoundAs(const char* prefix, std::string_view name) {
    ReplyTitle title(prefix);
    title.append(name);
    reply_.replyNoneFound(title);
  }

  /// Finds the file of a file request in an area and applies the size limit
  /// when measure is set; answers the request itself and returns nothing when
  /// the file is missing or too large.
  std::optional<FoundFile> findRequestedFile(std::string_view areaDir, std::string_view fileSpec,
                                             std::string_view subPath, const char* notFoundPrefix,
                                             bool measure) {
    std::optional<FoundFile> found;
    if (!request_.fileSpecHeldControl) found = findOrdinaryFile(env_, areaDir, fileSpec, subPath);
    if (!found) {
      replyNoneFoundAs(notFoundPrefix, fileSpec);
    } else if (measure && found->size > request_.inEffect.maxSize) {
      reply_.replyTooLarge(request_.inEffect.maxSize);
      found.reset();
    }
    return found;
  }

  /// The operator's new title, which replaces the title of a transfer.
  std::optional<std::string_view> operatorTitle() const {
    if (request_.hasNewTitle && request_.fromOperator) return request_.newTitle.view();
    return std::nullopt;
  }

  void send(const FoundFile& file, std::string_view shownPath,
            std::optional<std::string_view> title, std::string_view requestedName,
            bool encoded = false, std::optional<uint32_t> pieces = std::nullopt,
            const LineMap* lines = nullptr) {
    SendJob job;
    job.path = file.path;
    job.shownPath = shownPath;
    job.fileName = file.name;
    job.baseName = file.baseName;
    job.title = title;
    job.requestedName = requestedName;
    job.partSizeText = request_.partSizeText;
    job.codex = request_.switches.codex;
    job.encoded = encoded;
    job.size = file.size;  // found once, by the request's own search
    job.place = file.place;
    job.pieces = pieces;
    job.lines = lines;
    sendFile(env_, reply_, job);
  }

  void textFileSteps() {
    std::optional<FoundFile> file = findRequestedFile(request_.inEffect.textDir, request_.fileSpec,
                                                      request_.subPath, kTextTitle, true);
    // Without a new title the transfer names the file as it sends it.
    if (file) send(*file, file->path, operatorTitle(), request_.fileSpec);
  }

  /// The title of a binary transfer: the operator's new title, or the
  /// binary's name as found.
  ReplyTitle binaryTitle(const FoundFile& binary) const {
    if (std::optional<std::string_view> newTitle = operatorTitle()) return ReplyTitle(*newTitle);
    ReplyTitle title(kBinaryTitle);
    title.append(binary.name);
    return title;
  }

  /// A binary whose encoded file goes out as one message, whatever its
  /// bytes, is encoded straight into the reply: the message is the one the
  /// encoded file would make, without the file. False (nothing written)
  /// when it takes the encoded file: it may need parts, or its frame lines
  /// hold a character that reading the file back would take apart.
  bool sentStraight(const FoundFile& binary) {
    if (binary.name.view().find_first_of("\r\x1a") != std::string_view::npos ||
        !sentWhole(request_.partSizeText, encodedSizeBound(binary.size, binary.name.size()))) {
      return false;
    }
    const ReplyWriter::Mark before = reply_.mark();
    reply_.writeReplyHeader(binaryTitle(binary));
    EncodeJob job;
    job.sourcePath = binary.path;
    job.sourceSize = binary.size;
    job.sourceName = binary.name;
    job.baseName = binary.baseName;
    job.codex = request_.switches.codex;
    const EncodeResult encoded = encodeBinaryInto(env_, job, reply_.body());
    if (!encoded.ok()) {
      // The source could not be read in full: the message begun is taken
      // back, and the file is answered as an encoding that left no file is.
      if (reply_.backTo(before)) replyNoneFoundAs(kTextTitle, encoded.encodedName);
      return true;
    }
    if (encoded.lines) showCuttingLines(env_, *encoded.lines, encoded.encodedName);
    reply_.body().write(kMessageEnd);
    return true;
  }

  void binaryFileSteps() {
    std::optional<FoundFile> binary = findRequestedFile(
        request_.inEffect.binaryDir, request_.fileSpec, request_.subPath, kBinaryTitle, true);
    if (!binary || sentStraight(*binary)) return;

    // The encoded file goes into the run's scratch directory (requests are
    // served one at a time, and it is removed when its request ends), or a
    // scratch directory of its own when the run has none, so it can never
    // replace or remove a file of the working directory.
    scratchDir_.assign(server_.replies.scratchRoot());
    if (scratchDir_.empty()) {
      scratchDir_.assign(env_.makeScratchDir(""));
      ownScratchDir_ = !scratchDir_.empty();
    }
    if (scratchDir_.empty()) {
      server_.console().printf("\nCan't make a scratch directory for %s\a\n", binary->name.c_str());
    }
    EncodeJob job;
    job.sourcePath = binary->path;
    job.sourceSize = binary->size;
    job.sourceName = binary->name;
    job.baseName = binary->baseName;
    job.scratchDir = scratchDir_;
    job.codex = request_.switches.codex;
    const EncodeResult encoded = encodeBinaryFile(env_, job);
    if (!ownScratchDir_ && encoded.ok()) encodedPath_.assign(encoded.encodedPath);
    if (scratchDir_.empty()) {
      replyNoneFoundAs(kTextTitle, encoded.encodedName);
      return;
    }
    // The encoded file of a binary request is never measured: its binary was.
    // An encoding that failed left no file, which is answered as not found.
    std::optional<FoundFile> file =
        findRequestedFile(scratchDir_, encoded.encodedName, "", kTextTitle, false);
    // The console names the encoded file as the file it stands for in the
    // working directory.
    if (!file) return;
    // The encoder counted the pieces and mapped the lines as it wrote them;
    // they hold only for the file it wrote.
    std::optional<uint32_t> pieces;
    const LineMap* lines = nullptr;
    if (file->size == encoded.size) {
      pieces = encoded.pieces;
      if (encoded.lines) lines = &*encoded.lines;
    }
    const ReplyTitle title = binaryTitle(*binary);
    send(*file, file->name, title.view(), encoded.encodedName, true, pieces, lines);
  }

  Server& server_;
  Env& env_;
  const Request& request_;
  ReplyWriter& reply_;
  FixedText<51> scratchDir_;    // DOS prefix of the encoded file's directory, empty when none
  bool ownScratchDir_ = false;  // scratchDir_ was made for this request alone
  PathText encodedPath_;        // the encoded file in the run's scratch, removed at the end
};

}  // namespace

FixedText<61> replyFileToOpen(Env& env, const Settings& settings) {
  FixedText<61> path(settings.replyFile);
  if (env.pathState(path) != PathState::kMissing) return path;
  // Its directories are still found ignoring case; only the name of the
  // file made there is the one typed.
  path.truncate(splitDosPath(settings.replyFile).dir.size());
  path.append(splitDosPath(settings.replyFileTyped).last);
  return path;
}

namespace {

/// The same directory, ignoring the case of letters and the kind of separator.
bool sameDosDir(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (isDosSeparator(a[i]) && isDosSeparator(b[i])) continue;
    if (upperCase(a[i]) != upperCase(b[i])) return false;
  }
  return true;
}

}  // namespace

bool mayReadReplyFile(const Request& request, const Settings& settings) {
  const DosPathSplit reply = splitDosPath(settings.replyFile);
  // A search shows 8.3 names only.
  if (!isValidDosName(reply.last)) return false;
  const DosFields name = layDosName(reply.last);
  auto isWorkingFile = [&](std::string_view fixedName) {
    return reply.dir.empty() && matchesDosPattern(layDosPattern(fixedName), name);
  };
  switch (request.mode) {
    case Mode::kBinaryListing:
    case Mode::kTextListing:
      if (request.switches.members && isWorkingFile(kMemberListFile)) return true;
      [[fallthrough]];
    case Mode::kBinaryFile:
    case Mode::kTextFile: {
      if (request.fileSpecHeldControl) return false;
      const bool binary = request.mode == Mode::kBinaryListing || request.mode == Mode::kBinaryFile;
      PathText dir(binary ? request.inEffect.binaryDir : request.inEffect.textDir);
      dir.append(request.subPath);
      return sameDosDir(dir, reply.dir) &&
             matchesDosPattern(layDosPattern(splitDosPath(request.fileSpec).last), name);
    }
    default:
      return !request.fromOperator && isWorkingFile(kHelpFile);
  }
}

void dispatchRequest(Server& server, const Request& request) {
  // The line goes out with the next console line: one write for a request
  // that prints nothing else.
  server.console().holdNextWrite();
  server.console().printf("\n%s by %s%s\n", request.replyFrom.c_str(), request.sender.c_str(),
                          request.route.c_str());
  bool opened = false;
  std::unique_ptr<TextWriter> out = openReply(server, opened);
  ReplyWriter reply(*out, request, server.settings.operatorCall, server.bulletins);
  {
    Dispatch dispatch(server, request, reply);
    dispatch.run();
    if (server.settings.copyToOperator && !request.fromOperator) reply.writeOperatorCopy();
    server.console().printf("\nSERVICE %s \n", reply.title().c_str());
    closeReply(server, *out, opened);
  }  // the scratch directory goes after the reply is closed
  (void)server.console().flush();
}

}  // namespace tolbek
