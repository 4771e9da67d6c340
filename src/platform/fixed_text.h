// FixedText<N> is a text field with a fixed room of N characters, the form in
// which every text of the server's state is kept. Assigning or appending more
// than the room holds cuts the text at the room and reports that it did, so a
// caller can refuse the value instead; nothing is ever written past the field.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tolbek {

template <std::size_t N>
class FixedText {
 public:
  static constexpr std::size_t kRoom = N;

  FixedText() { text_[0] = '\0'; }
  FixedText(std::string_view s) { assign(s); }  // NOLINT: cuts like assign

  /// Replaces the text; returns false when it had to be cut to the room.
  bool assign(std::string_view s) {
    size_ = 0;
    return append(s);
  }
  /// Appends; returns false when the result had to be cut to the room.
  bool append(std::string_view s) {
    std::size_t take = s.size() <= N - size_ ? s.size() : N - size_;
    // An empty view may have no storage at all (a null pointer).
    if (take > 0) std::memcpy(text_ + size_, s.data(), take);
    size_ += take;
    text_[size_] = '\0';
    return take == s.size();
  }
  bool push_back(char c) { return append(std::string_view(&c, 1)); }
  /// Shortens the text to n characters (no effect when it is not longer).
  void truncate(std::size_t n) {
    if (n < size_) {
      size_ = n;
      text_[size_] = '\0';
    }
  }
  void clear() { truncate(0); }

  std::string_view view() const { return std::string_view(text_, size_); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(text_, size_); }
  const char* c_str() const { return text_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](std::size_t i) const { return text_[i]; }
  /// Replaces the character at i (i < size()).
  void set(std::size_t i, char c) { text_[i] = c; }

  bool operator==(std::string_view s) const { return view() == s; }

 private:
  char text_[N + 1];
  std::size_t size_ = 0;
};

}  // namespace tolbek
