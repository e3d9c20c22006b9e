// utf8.h: one character read from UTF-8 bytes by RFC 3629's rules, for every reader of UTF-8
// in both programs (typed keys, names and texts, CSV files, the payee file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace unicode {

// What the bytes at the start of a text are.
enum class Utf8 : std::uint8_t {
  kChar,        // a character of `length` bytes
  kIncomplete,  // every byte so far fits a character the text ends inside (more bytes may
                // complete it); `length` is all of them, 0 for an empty text
  kInvalid,     // no character, whatever follows: an overlong form, a surrogate, past
                // U+10FFFF, a stray or missing continuation byte. `length` (at least 1) is
                // the bytes of the broken character before the byte that broke it, which
                // starts afresh
};

// Eight bytes, so that it comes back in a register.
struct Utf8Char {
  char32_t ch;          // kChar only; 0 otherwise
  std::uint8_t length;  // 0 to 4
  Utf8 read;
};

// The character at the start of `s`. Strict: only the shortest form of a scalar value is a
// character, so the second byte's range depends on the lead (E0 A0.., ED ..9F, F0 90..,
// F4 ..8F), and a sequence is found broken at the first byte that no character could have.
// Inline: the key decoder and the CSV reader call it for every character beyond ASCII.
constexpr Utf8Char decodeUtf8(std::string_view s) {
  if (s.empty()) return {0, 0, Utf8::kIncomplete};
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return {b, 1, Utf8::kChar};
  std::size_t n = 0;
  char32_t ch = 0;
  unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, ch = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, ch = b & 0x0Fu;
    if (b == 0xE0) lo = 0xA0;  // below: an overlong form
    if (b == 0xED) hi = 0x9F;  // above: a surrogate
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, ch = b & 0x07u;
    if (b == 0xF0) lo = 0x90;  // below: an overlong form
    if (b == 0xF4) hi = 0x8F;  // above: past U+10FFFF
  } else {
    return {0, 1, Utf8::kInvalid};  // a continuation byte, C0, C1 or F5..FF
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= s.size()) return {0, static_cast<std::uint8_t>(s.size()), Utf8::kIncomplete};
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < lo || c > hi) return {0, static_cast<std::uint8_t>(i), Utf8::kInvalid};
    lo = 0x80, hi = 0xBF;
    ch = (ch << 6) | (c & 0x3Fu);
  }
  return {ch, static_cast<std::uint8_t>(n), Utf8::kChar};
}

}  // namespace unicode
