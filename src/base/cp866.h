// cp866.h: code page 866 bytes as Unicode (the glyphs on screen, the text of names and files), and back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cp866 {

// The glyph of a screen byte: 0x00 blank, 0x01-0x1F the classic pictures, 0x7F a house.
char32_t toUnicode(std::uint8_t byte);

// The byte of a typed character, or -1 when code page 866 has none. Only printable
// characters map: control characters and the pictures shown for control bytes give -1.
int fromUnicode(char32_t ch);

// Whole texts. Invalid UTF-8 and characters without a byte are dropped.
std::string toUtf8(std::string_view bytes);
std::string fromUtf8(std::string_view utf8);
// A text for the screen: as fromUtf8, but a character without a byte, and a byte of invalid
// UTF-8, shows as '?'.
std::string shownFromUtf8(std::string_view utf8);

// A letter of the Cyrillic alphabets code page 866 holds: А to я, Ё ё Є є Ї ї Ў ў.
bool isCyrillicLetter(std::uint8_t byte);

// Appends the UTF-8 form of one character.
void appendUtf8(std::string& out, char32_t ch);

}  // namespace cp866
