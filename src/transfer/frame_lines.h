// The frame lines of the transfer subsystem in one place: the first and end
// frame lines of an encoded file (RADIX 95 and CODEX v1.12D), the part frame
// and part end lines of a split transfer (R95SPLIT and CODEX v1.12D SEQ/EOS),
// the split console lines and the eight-character frame date. The encoder and
// the part transfer print with these formats and the receiving station's
// decoder parses with them, so each byte format is written down only here.
#pragma once

#include <cstddef>

#include "platform/env.h"
#include "platform/fixed_text.h"

namespace tolbek {

/// The frame date "MM/DD/YY": two-digit month, day and year.
using FrameDate = FixedText<8>;
FrameDate formatFrameDate(const CalendarDate& date);

// ---- The encoded file -------------------------------------------------

/// Name extensions of the encoded file.
inline constexpr const char* kRadixExtension = ".R95";
inline constexpr const char* kCodexExtension = ".CDX";

/// Line-length setting: a full body line holds one character more.
inline constexpr unsigned kRadixLineSetting = 70;
inline constexpr unsigned kCodexLineSetting = 73;
inline constexpr unsigned kRadixFullLine = kRadixLineSetting + 1;  // 71
inline constexpr unsigned kCodexFullLine = kCodexLineSetting + 1;  // 74

/// RADIX 95 first frame line: source name, date.
inline constexpr const char* kRadixFirstFrame = "(RADIX 95 - [%s : %s])\n";
/// RADIX 95 end frame line: source name, date, body count (as text).
inline constexpr const char* kRadixEndFrame = "(RADIX 95 - END [%s : %s]) <%s>\n";
/// CODEX v1.12D first frame line: source name, date.
inline constexpr const char* kCodexFirstFrame = "(CODEX v1.12D CDX : %s %s)\n";
/// CODEX v1.12D end frame line: source name, body count (as text).
inline constexpr const char* kCodexEndFrame = "(CODEX v1.12D END : %s <%s>)\n";

/// Encoder console lines: source name, encoded name, ruler; then the marks.
inline constexpr const char* kEncodingLine = "Encoding : %s ==\x10 %s\n%s\n";
inline constexpr const char* kProgressRuler =
    "0% -------------- 25% ------------- 50% ------------- 75% ------------- 100%";
inline constexpr const char* kProgressMark = "\x08=\x10";
inline constexpr const char* kEncodeFinished = "\nEncode finished\r";
/// An encoding that cannot be completed: the reason and what it concerns.
inline constexpr const char* kEncodeStopped = "\nEncode stopped, %s %s\a\n";

// ---- The part messages of a split transfer ----------------------------
// Each frame line is printed as two or three formats in a row: the head
// (name, date, n), the total m, and for the end lines the part count.

/// R95SPLIT part frame line: name, date, n; then m.
inline constexpr const char* kSplitFrameHead = "(R95SPLIT - [%s : %s] %03u of ";
inline constexpr const char* kSplitFrameTotal = "%03u)\n";
/// R95SPLIT part end line: name, date, n; then m; then the part count.
inline constexpr const char* kSplitEndHead = "(R95SPLIT - END [%s : %s] %03u of ";
inline constexpr const char* kSplitEndTotal = "%03u";
inline constexpr const char* kSplitEndCount = " <%u>\n/EX\n";

/// CODEX v1.12D part frame line: name, date, n; then m.
inline constexpr const char* kCodexSeqHead = "(CODEX v1.12D SEQ : %s %s %03u of ";
inline constexpr const char* kCodexSeqTotal = "%03u)\n";
/// CODEX v1.12D part end line: name, date, n; then m; then the part count.
inline constexpr const char* kCodexEosHead = "(CODEX v1.12D EOS : %s %s %03u of ";
inline constexpr const char* kCodexEosTotal = "%03u ";
inline constexpr const char* kCodexEosCount = "<%u>\n/EX\n";

/// Part transfer console lines: the path; then the name sent, its base name, n; m; K.
inline constexpr const char* kSplitCalculating = "Split : Calculating for %s\n";
inline constexpr const char* kSplitCreatingHead = "Split [%s] : Creating %s.%03u of ";
inline constexpr const char* kSplitCreatingTotal = "%03u";
inline constexpr const char* kSplitCreatingSize = " (%u K)\r";

/// The file to send cannot be found or opened (it is answered as not found),
/// or a read of it failed during the transfer.
inline constexpr const char* kSendCantOpen = "\nCan't open %s\a\n";
inline constexpr const char* kSendReadError = "\nRead error in %s, transfer cut short\a\n";

/// An encoded line that a BBS takes as the end of the message ("/EX") or as
/// the order to drop it ("/AB"), in any case: the encoded file's name, the
/// line's number in it, the part n and m, the line's first three characters.
inline constexpr const char* kSendCuttingLine =
    "\nLine %u of %s (part %u of %u) begins with %.3s: a BBS may cut that part\a\n";

/// Title prefixes and the part suffix " <n/m>".
inline constexpr const char* kBinaryTitle = "BIN XFR => ";
inline constexpr const char* kTextTitle = "TXT XFR => ";
inline constexpr const char* kPartSuffix = " <%u/%u>";

/// Pieces of a part: 14 per kilobyte of the part size.
inline constexpr unsigned kPiecesPerK = 14;

}  // namespace tolbek
