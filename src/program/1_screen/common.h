// common.h: the types every module shares, the attributes that have fixed roles on screen and
// the register window's place.
#pragma once

#include <cstdint>

#include "base/bool.h"

// Attributes: foreground in bits 0-3, background in bits 4-6, blink in bit 7.
constexpr std::uint8_t kDesktop = 0x71;      // desktop pattern, status row, menu bar, row 24
constexpr std::uint8_t kText = 0x70;         // normal text on light grey
constexpr std::uint8_t kMarked = 0x7C;       // "~"-marked text on light grey
constexpr std::uint8_t kMenuHighlight = 0x20;
constexpr std::uint8_t kShadow = 0x08;
constexpr std::uint8_t kRegister = 0x5F;     // register window frame and interior
constexpr std::uint8_t kRow = 0x53;          // a register row that is not current
constexpr std::uint8_t kCurrentRow = 0x0B;   // the current register row
constexpr std::uint8_t kDialog = 0x7F;       // file name, find and card boxes
constexpr std::uint8_t kInfoBox = 0x3F;      // "More info" and About boxes
constexpr std::uint8_t kMessageBox = 0x4F;   // what could not be done: white on red
constexpr std::uint8_t kScrolledIn = 0x07;   // the row a scroll uncovers

constexpr std::uint8_t kShade = 0xB0;        // light shade, the desktop pattern
constexpr std::uint8_t kFullBlock = 0xDB;

// A rectangle of the screen, in the console's 1-based columns and rows.
struct Rect {
  int left, top, right, bottom;
};

// The register window's rectangle; nothing changes it.
constexpr Rect win{4, 4, 73, 20};
