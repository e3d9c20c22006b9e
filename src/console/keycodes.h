// keycodes.h: the 16-bit codes of the keys (scan code x 256 + character code).
#pragma once

#include <cstdint>

namespace keys {

constexpr std::uint16_t kEsc = 0x011B;
constexpr std::uint16_t kEnter = 0x1C0D;
constexpr std::uint16_t kBackspace = 0x0E08;
constexpr std::uint16_t kAltBackspace = 0x0E00;  // Backspace's scan code and no character
constexpr std::uint16_t kTab = 0x0F09;
constexpr std::uint16_t kShiftTab = 0x0F00;
constexpr std::uint16_t kUp = 0x4800;
constexpr std::uint16_t kDown = 0x5000;
constexpr std::uint16_t kLeft = 0x4B00;
constexpr std::uint16_t kRight = 0x4D00;
constexpr std::uint16_t kHome = 0x4700;
constexpr std::uint16_t kEnd = 0x4F00;
constexpr std::uint16_t kPgUp = 0x4900;
constexpr std::uint16_t kPgDn = 0x5100;
constexpr std::uint16_t kCtrlHome = 0x7700;
constexpr std::uint16_t kCtrlEnd = 0x7500;
constexpr std::uint16_t kInsert = 0x5200;
constexpr std::uint16_t kDelete = 0x5300;
constexpr std::uint16_t kF11 = 0x8500;
constexpr std::uint16_t kF12 = 0x8600;

// F1..F10 and their Shift, Ctrl and Alt forms; n from 1 to 10.
constexpr std::uint16_t F(int n) { return static_cast<std::uint16_t>((0x3A + n) << 8); }
constexpr std::uint16_t ShiftF(int n) { return static_cast<std::uint16_t>((0x53 + n) << 8); }
constexpr std::uint16_t CtrlF(int n) { return static_cast<std::uint16_t>((0x5D + n) << 8); }
constexpr std::uint16_t AltF(int n) { return static_cast<std::uint16_t>((0x67 + n) << 8); }

// The scan code of a letter's key, 0 for anything else.
constexpr std::uint8_t LetterScan(char letter) {
  constexpr std::uint8_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (letter >= 'a' && letter <= 'z') return scans[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return scans[letter - 'A'];
  return 0;
}

// Alt with a letter: the key's scan code and no character.
constexpr std::uint16_t Alt(char letter) { return static_cast<std::uint16_t>(LetterScan(letter) << 8); }

// Ctrl with a letter: character 1..26 and the letter's scan code.
constexpr std::uint16_t Ctrl(char letter) {
  const int index = (letter >= 'a' ? letter - 'a' : letter - 'A');
  return static_cast<std::uint16_t>((LetterScan(letter) << 8) | (index + 1));
}

// Alt with a digit: Alt-1..Alt-9 are 0x78..0x80, Alt-0 is 0x81.
constexpr std::uint16_t AltDigit(char digit) {
  return static_cast<std::uint16_t>((digit == '0' ? 0x81 : 0x77 + (digit - '0')) << 8);
}

// A typed character, with the scan code of its key where the key is a letter.
constexpr std::uint16_t Char(unsigned char c) {
  return static_cast<std::uint16_t>((LetterScan(static_cast<char>(c)) << 8) | c);
}

}  // namespace keys
