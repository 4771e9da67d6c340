// A field format: a printf-style format string of the kind the listings use
// (literal text, "%%", and the conversions %s, %u, %Nu and %0Nu), checked
// against its arguments when the program is compiled and rendered exactly
// as the C library's printf renders it, but straight into the caller's
// buffer. A whole-area listing writes one entry per format, a hundred
// thousand to a reply, and the C library's setup of each call (a string
// stream, the locale, the width and flag parsing) costs more than the
// twenty characters it makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace tolbek {

namespace field_format {

/// Called only while a format is checked at compile time, where a call of a
/// function that is not constexpr stops the compilation: the format does not
/// fit its arguments, or holds a conversion other than %s, %u, %Nu, %0Nu.
/// The rendering never reaches it, as every format it meets was checked.
inline void formatDoesNotFitItsArguments() {}

enum class Kind : uint8_t { kText, kNumber };

/// The widest %Nu a format may ask for.
inline constexpr int kMaxWidth = 16;

/// One conversion of a format: what it takes and how it pads.
struct Conversion {
  Kind kind = Kind::kText;
  bool zeroPad = false;
  int width = 0;
  std::size_t length = 0;  // characters of the conversion, '%' included
};

/// Reads the conversion at format[0] == '%' (not "%%").
constexpr Conversion readConversion(const char* format) {
  Conversion c;
  std::size_t i = 1;
  if (format[i] == '0') {
    c.zeroPad = true;
    ++i;
  }
  while (format[i] >= '0' && format[i] <= '9') {
    c.width = c.width * 10 + (format[i] - '0');
    if (c.width > kMaxWidth) formatDoesNotFitItsArguments();
    ++i;
  }
  if (format[i] == 'u') {
    c.kind = Kind::kNumber;
  } else if (format[i] == 's' && c.width == 0 && !c.zeroPad) {
    c.kind = Kind::kText;
  } else {
    formatDoesNotFitItsArguments();
  }
  c.length = i + 1;
  return c;
}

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

/// One argument as the renderer takes it.
struct Field {
  std::string_view text;
  unsigned number = 0;
};

inline Field fieldOf(unsigned number) { return Field{{}, number}; }
inline Field fieldOf(std::string_view text) { return Field{text, 0}; }

/// The characters of %Nu / %0Nu of number into out (room for kMaxWidth + 10);
/// returns how many.
inline std::size_t renderNumber(char* out, unsigned number, const Conversion& c) {
  char digits[10];
  std::size_t n = 0;
  do {
    digits[sizeof digits - 1 - n] = static_cast<char>('0' + number % 10);
    number /= 10;
    ++n;
  } while (number != 0);
  std::size_t width = static_cast<std::size_t>(c.width);
  std::size_t pad = width > n ? width - n : 0;
  char padChar = c.zeroPad ? '0' : ' ';
  for (std::size_t i = 0; i < pad; ++i) out[i] = padChar;
  for (std::size_t i = 0; i < n; ++i) out[pad + i] = digits[sizeof digits - n + i];
  return pad + n;
}

}  // namespace field_format

/// A format string checked against the argument types Args when it is made:
/// a std::string_view (or what converts to one) for each %s, an unsigned for
/// each %u, in order.
template <class... Args>
class FieldFormat {
 public:
  consteval FieldFormat(const char* format) : text_(format) {  // NOLINT: made from a literal
    constexpr field_format::Kind kinds[] = {field_format::kindOf<Args>()..., field_format::Kind{}};
    std::size_t next = 0;
    for (std::size_t i = 0; format[i] != '\0'; ++i) {
      if (format[i] != '%') continue;
      if (format[i + 1] == '%') {
        ++i;
        continue;
      }
      field_format::Conversion c = field_format::readConversion(format + i);
      if (next == sizeof...(Args) || kinds[next] != c.kind) {
        field_format::formatDoesNotFitItsArguments();
      }
      ++next;
      i += c.length - 1;
    }
    if (next != sizeof...(Args)) field_format::formatDoesNotFitItsArguments();
  }
  const char* text() const { return text_; }

 private:
  const char* text_;
};

/// Renders format with args into out, which takes each piece through
/// out.append(std::string_view). The bytes are those that std::snprintf
/// makes of the same format and arguments (a text argument ends at its
/// first NUL, as a C string would).
template <class Out, class... Args>
void formatFields(Out& out, FieldFormat<std::type_identity_t<Args>...> format,
                  const Args&... args) {
  const field_format::Field fields[] = {field_format::fieldOf(args)..., field_format::Field{}};
  const char* f = format.text();
  std::size_t next = 0;
  for (;;) {
    // The literal run up to the next '%' or the end.
    std::size_t run = 0;
    while (f[run] != '\0' && f[run] != '%') ++run;
    if (run != 0) out.append(std::string_view(f, run));
    f += run;
    if (*f == '\0') return;
    if (f[1] == '%') {
      out.append(std::string_view(f, 1));
      f += 2;
      continue;
    }
    const field_format::Conversion c = field_format::readConversion(f);
    const field_format::Field& field = fields[next++];
    if (c.kind == field_format::Kind::kText) {
      std::string_view text = field.text;
      if (std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
      out.append(text);
    } else {
      char rendered[field_format::kMaxWidth + 10];
      out.append(std::string_view(rendered, field_format::renderNumber(rendered, field.number, c)));
    }
    f += c.length;
  }
}

}  // namespace tolbek
