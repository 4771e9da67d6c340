// A field format: a printf-style format string of the kind the listings use
// (literal text, "%%", and the conversions %s, %u, %Nu and %0Nu), read and
// checked against its arguments when the program is compiled, and rendered
// exactly as the C library's printf renders it, but straight into the
// caller's buffer:
//
//   formatFields<"%s%s ">(out, displayName, sizeText);
//
// A whole-area listing writes one entry per format, a hundred thousand to a
// reply, and the C library's work for each call (a string stream, the
// locale, the parsing of the format) costs more than the twenty characters
// it makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tolbek {

namespace field_format {

/// Called only while a format is read at compile time, where a call of a
/// function that is not constexpr stops the compilation: the format does not
/// fit its arguments, holds a conversion other than %s, %u, %Nu and %0Nu, or
/// has more pieces than a format may have. Rendering never reaches it.
inline void formatDoesNotFitItsArguments() {}

/// A format string as a template argument.
template <std::size_t N>
struct Text {
  consteval Text(const char (&text)[N]) {  // NOLINT: made from a literal
    for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
  char chars[N] = {};
};

enum class Kind : uint8_t { kLiteral, kText, kNumber };

/// The widest %Nu a format may ask for.
inline constexpr unsigned kMaxWidth = 16;
/// The most pieces (literal runs and conversions) of one format.
inline constexpr std::size_t kMaxPieces = 16;

/// One piece of a format: a literal run of the format's own characters, or a
/// conversion of argument `argument` and its padding.
struct Piece {
  Kind kind = Kind::kLiteral;
  bool zeroPad = false;
  unsigned width = 0;
  std::size_t offset = 0;  // of the literal run in the format
  std::size_t length = 0;
  std::size_t argument = 0;
};

struct Pieces {
  Piece piece[kMaxPieces] = {};
  std::size_t count = 0;
};

/// The kind of conversion an argument fills.
template <class T>
constexpr Kind kindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, unsigned>) {
    return Kind::kNumber;
  } else {
    static_assert(std::is_convertible_v<const U&, std::string_view>,
                  "a field is an unsigned number or a text");
    return Kind::kText;
  }
}

/// Reads format into its pieces and checks each conversion against the
/// kinds of the arguments, in order.
template <std::size_t N, std::size_t K>
consteval Pieces readFormat(const char (&format)[N], const Kind (&kinds)[K]) {
  constexpr std::size_t arguments = K - 1;  // kinds ends in a stop mark
  Pieces out;
  std::size_t next = 0;
  std::size_t i = 0;
  while (i + 1 < N && format[i] != '\0') {
    if (out.count == kMaxPieces) formatDoesNotFitItsArguments();
    Piece& p = out.piece[out.count++];
    if (format[i] == '%' && format[i + 1] == '%') {
      p.offset = i;  // "%%" is a run of its own '%'
      p.length = 1;
      i += 2;
      continue;
    }
    if (format[i] != '%') {
      // A literal run up to the next conversion or the end.
      p.offset = i;
      while (format[i] != '\0' && format[i] != '%') ++i;
      p.length = i - p.offset;
      continue;
    }
    ++i;
    if (format[i] == '0') {
      p.zeroPad = true;
      ++i;
    }
    while (format[i] >= '0' && format[i] <= '9') {
      p.width = p.width * 10 + static_cast<unsigned>(format[i] - '0');
      if (p.width > kMaxWidth) formatDoesNotFitItsArguments();
      ++i;
    }
    if (format[i] == 'u') {
      p.kind = Kind::kNumber;
    } else if (format[i] == 's' && p.width == 0 && !p.zeroPad) {
      p.kind = Kind::kText;
    } else {
      formatDoesNotFitItsArguments();
    }
    ++i;
    if (next == arguments || kinds[next] != p.kind) formatDoesNotFitItsArguments();
    p.argument = next++;
  }
  if (next != arguments) formatDoesNotFitItsArguments();
  return out;
}

inline std::string_view textOf(std::string_view text) {
  // As a C string: the text ends at its first NUL.
  if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  return text;
}

template <class Out>
void renderText(Out& out, std::string_view text) {
  out.append(textOf(text));
}

/// %Nu (zeroPad false) or %0Nu of number: its digits, right-aligned in
/// width characters, padded with blanks or zeros on the left.
template <class Out>
void renderNumberField(Out& out, unsigned number, unsigned width, bool zeroPad) {
  char rendered[kMaxWidth + 10];
  char* const end = rendered + sizeof rendered;
  char* first = end;
  do {
    *--first = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  const char pad = zeroPad ? '0' : ' ';
  while (static_cast<unsigned>(end - first) < width) *--first = pad;
  out.append(std::string_view(first, static_cast<std::size_t>(end - first)));
}

}  // namespace field_format

/// Renders Format with args into out, which takes each piece through
/// out.append(std::string_view). Args are a std::string_view (or what
/// converts to one) for each %s and an unsigned for each %u, in order; a
/// format that does not fit them does not compile. The bytes are those that
/// std::snprintf makes of the same format and arguments (a text argument
/// ends at its first NUL, as a C string would).
template <field_format::Text Format, class Out, class... Args>
void formatFields(Out& out, const Args&... args) {
  using field_format::Kind;
  static constexpr Kind kinds[] = {field_format::kindOf<Args>()..., Kind::kLiteral};
  static constexpr field_format::Pieces pieces = field_format::readFormat(Format.chars, kinds);
  const auto arguments = std::forward_as_tuple(args...);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          constexpr field_format::Piece p = pieces.piece[I];
          if constexpr (p.kind == Kind::kLiteral) {
            out.append(std::string_view(Format.chars + p.offset, p.length));
          } else if constexpr (p.kind == Kind::kText) {
            field_format::renderText(out, std::get<p.argument>(arguments));
          } else {
            field_format::renderNumberField(out, std::get<p.argument>(arguments), p.width,
                                            p.zeroPad);
          }
        }(),
        ...);
  }
  (std::make_index_sequence<pieces.count>{});
}

}  // namespace tolbek
