// Code page 866 as Unicode: the screen's glyphs and the text of files and names.
#include "base/cp866.h"

#include <array>

#include "base/utf8.h"

namespace {

// 0x00-0x1F as the display shows them (0x00 shows blank).
constexpr std::array<char32_t, 32> kLow = {
    U' ',     U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

// 0xB0-0xDF: shades, box drawing and blocks.
constexpr std::array<char32_t, 48> kBox = {
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580'};

// 0xF0-0xFF.
constexpr std::array<char32_t, 16> kHigh = {
    U'\u0401', U'\u0451', U'\u0404', U'\u0454', U'\u0407', U'\u0457', U'\u040E', U'\u045E',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u2116', U'\u00A4', U'\u25A0', U'\u00A0'};

}  // namespace

namespace cp866 {

char32_t toUnicode(std::uint8_t b) {
  if (b < 0x20) return kLow[b];
  if (b < 0x7F) return b;
  if (b == 0x7F) return U'\u2302';
  if (b < 0xB0) return U'\u0410' + (b - 0x80);  // А-Я, а-п
  if (b < 0xE0) return kBox[b - 0xB0];
  if (b < 0xF0) return U'\u0440' + (b - 0xE0);  // р-я
  return kHigh[b - 0xF0];
}

int fromUnicode(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<int>(ch);
  if (ch >= U'\u0410' && ch <= U'\u043F') return static_cast<int>(0x80 + (ch - U'\u0410'));
  if (ch >= U'\u0440' && ch <= U'\u044F') return static_cast<int>(0xE0 + (ch - U'\u0440'));
  for (int i = 0; i < 48; ++i)
    if (kBox[static_cast<std::size_t>(i)] == ch) return 0xB0 + i;
  for (int i = 0; i < 16; ++i)
    if (kHigh[static_cast<std::size_t>(i)] == ch) return 0xF0 + i;
  // The pictures of bytes 0x01-0x1F and 0x7F are only how the screen shows those bytes:
  // typed or pasted, they would arrive as control codes (a pasted bullet would be Ctrl-G).
  return -1;
}

void appendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

std::string toUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) appendUtf8(out, toUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

namespace {

// The code page 866 bytes of a UTF-8 text; a character without a byte, and a byte of
// invalid UTF-8, gives `missing`, or nothing when it is below 0.
std::string convert(std::string_view utf8, int missing) {
  std::string out;
  const auto lack = [&out, missing] {
    if (missing >= 0) out += static_cast<char>(missing);
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unicode::Utf8Char c = unicode::decodeUtf8(utf8.substr(i));
    if (c.read != unicode::Utf8::kChar) {
      lack();  // one for each byte that starts no character
      ++i;
      continue;
    }
    i += c.length;
    const int byte = fromUnicode(c.ch);
    if (byte >= 0)
      out += static_cast<char>(byte);
    else
      lack();
  }
  return out;
}

}  // namespace

std::string fromUtf8(std::string_view utf8) { return convert(utf8, -1); }

std::string shownFromUtf8(std::string_view utf8) { return convert(utf8, '?'); }

bool isCyrillicLetter(std::uint8_t byte) { return (byte >= 0x80 && byte <= 0xAF) || (byte >= 0xE0 && byte <= 0xF7); }

}  // namespace cp866
