#include "intake/settings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "intake/server.h"
#include "intake/text_rules.h"

namespace tolbek {

namespace {

/// The number at the start of a value: blanks and tabs skipped, an optional
/// sign, then decimal digits. Worked out in wrapping 32-bit arithmetic, as
/// is its product with 1000, so "-1" gives 4294966296.
uint32_t thousandsOf(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  uint32_t number = 0;
  for (; i < value.size() && isDigit(value[i]); ++i) {
    number = number * 10u + static_cast<uint32_t>(value[i] - '0');
  }
  if (negative) number = 0u - number;
  return number * 1000u;
}

/// Writes the one console line that stops the run on a broken TOLBEK.CNF.
LoadResult malformed(Server& server, unsigned lineNumber, const char* what) {
  server.console().printf("\n%s line %u: %s\a\n", kSettingsFile, lineNumber, what);
  server.console().flush();
  return LoadResult::kMalformed;
}

/// Reads line lineNumber into field. A missing line or a value longer than
/// the field's room is refused: a cut path or a value left over from the
/// line before would open or answer the wrong file.
template <std::size_t N>
bool readTextSetting(Server& server, TextReader& file, unsigned lineNumber, FixedText<N>& field,
                     LoadResult& result) {
  Piece line;
  if (!readSettingsLine(file, line)) {
    result = malformed(server, lineNumber, file.failed() ? "cannot be read" : "missing");
    return false;
  }
  if (!field.assign(line)) {
    result = malformed(server, lineNumber, "value too long");
    return false;
  }
  return true;
}

}  // namespace

bool readSettingsLine(TextReader& file, Piece& line) {
  if (!file.readPiece(line)) return false;
  std::string_view text = line;
  std::size_t semicolon = text.find(';');
  // Without a ';' the whole piece is the value, its line feed included.
  if (semicolon == std::string_view::npos) return true;
  std::size_t end = semicolon;
  // Only blanks in front of the ';' are dropped; a tab stays in the value.
  while (end > 0 && text[end - 1] == ' ') --end;
  line.truncate(end);
  return true;
}

LoadResult loadSettings(Server& server) {
  std::unique_ptr<TextReader> file = server.env.openTextRead(kSettingsFile);
  if (!file) {
    server.console().printf("\nCan't find %s\a\n", kSettingsFile);
    server.console().flush();
    return LoadResult::kMissing;
  }

  // Filled aside and taken over only when all eight lines are good, so a
  // refused file leaves nothing half-loaded behind.
  Settings loaded;
  LoadResult result = LoadResult::kLoaded;
  if (!readTextSetting(server, *file, 1, loaded.operatorCall, result) ||
      !readTextSetting(server, *file, 2, loaded.requestFile, result) ||
      !readTextSetting(server, *file, 3, loaded.replyFile, result) ||
      !readTextSetting(server, *file, 4, loaded.textDir, result) ||
      !readTextSetting(server, *file, 5, loaded.binaryDir, result) ||
      !readTextSetting(server, *file, 6, loaded.defaultPartSize, result)) {
    return result;
  }
  loaded.replyFileTyped = loaded.replyFile;
  upperCaseText(loaded.operatorCall);
  upperCaseText(loaded.requestFile);
  upperCaseText(loaded.replyFile);
  upperCaseText(loaded.textDir);
  upperCaseText(loaded.binaryDir);

  Piece line;
  if (!readSettingsLine(*file, line)) {
    return malformed(server, 7, file->failed() ? "cannot be read" : "missing");
  }
  loaded.maxSize = thousandsOf(line);

  if (!readSettingsLine(*file, line)) {
    return malformed(server, 8, file->failed() ? "cannot be read" : "missing");
  }
  loaded.copyToOperator = !line.empty() && (line[0] == 'Y' || line[0] == 'y');

  server.settings = loaded;
  return LoadResult::kLoaded;
}

}  // namespace tolbek
