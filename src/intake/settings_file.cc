#include "intake/settings_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text_rules.h"

namespace tolbek {

namespace {

/// The maximum size: the number at the start of the value times 1000, in
/// wrapping 32-bit arithmetic, so "-1" gives 4294966296.
uint32_t thousandsOf(std::string_view value) { return leadingNumber(value) * 1000u; }

/// Writes the one console line that stops the run on a broken TOLBEK.CNF.
LoadResult malformed(Env& env, unsigned lineNumber, const char* what) {
  env.console().printf("\n%s line %u: %s\a\n", kSettingsFile, lineNumber, what);
  (void)env.console().flush();
  return LoadResult::kMalformed;
}

/// Reads line lineNumber into field. A missing line or a value longer than
/// the field's room is refused: a cut path or a value left over from the
/// line before would open or answer the wrong file.
template <std::size_t N>
bool readTextSetting(Env& env, TextReader& file, unsigned lineNumber, FixedText<N>& field,
                     LoadResult& result) {
  Piece line;
  if (!readSettingsLine(file, line)) {
    result = malformed(env, lineNumber, file.failed() ? "cannot be read" : "missing");
    return false;
  }
  if (!field.assign(line)) {
    result = malformed(env, lineNumber, "value too long");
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

LoadResult loadSettings(Env& env, Settings& settings) {
  std::unique_ptr<TextReader> file = env.openTextReread(kSettingsFile);
  if (!file) {
    env.console().printf("\nCan't find %s\a\n", kSettingsFile);
    (void)env.console().flush();
    return LoadResult::kMissing;
  }

  // Filled aside and taken over only when all eight lines are good, so a
  // refused file leaves nothing half-loaded behind.
  Settings loaded;
  LoadResult result = LoadResult::kLoaded;
  if (!readTextSetting(env, *file, 1, loaded.operatorCall, result) ||
      !readTextSetting(env, *file, 2, loaded.requestFile, result) ||
      !readTextSetting(env, *file, 3, loaded.replyFile, result) ||
      !readTextSetting(env, *file, 4, loaded.textDir, result) ||
      !readTextSetting(env, *file, 5, loaded.binaryDir, result) ||
      !readTextSetting(env, *file, 6, loaded.defaultPartSize, result)) {
    return result;
  }
  loaded.requestFileTyped = loaded.requestFile;
  loaded.replyFileTyped = loaded.replyFile;
  upperCaseText(loaded.operatorCall);
  upperCaseText(loaded.requestFile);
  upperCaseText(loaded.replyFile);
  upperCaseText(loaded.textDir);
  upperCaseText(loaded.binaryDir);

  Piece line;
  if (!readSettingsLine(*file, line)) {
    return malformed(env, 7, file->failed() ? "cannot be read" : "missing");
  }
  loaded.maxSize = thousandsOf(line);

  if (!readSettingsLine(*file, line)) {
    return malformed(env, 8, file->failed() ? "cannot be read" : "missing");
  }
  loaded.copyToOperator = !line.empty() && (line[0] == 'Y' || line[0] == 'y');

  settings = loaded;
  return LoadResult::kLoaded;
}

}  // namespace tolbek
