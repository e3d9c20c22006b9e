// The "Open a file" box and the rules for the register file's name.
#include "program/3_lists/file_dialog.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "program/1_screen/common.h"
#include "console/console.h"
#include "program/1_screen/io.h"
#include "program/3_lists/record.h"
#include "base/cp866.h"
#include "program/2_windows/window.h"

// What getstring stops at and so never stores.
constexpr std::uint8_t kEndOfInputByte = 0xFF;

// The box saves 15,7-52,12 (the box and its shadow); the field is columns 30-48 of row 9.
void FileDialog(Register& reg, Waits& waits) {
  const int l = 15, t = 7, r = 50, b = 11;
  const SavedArea under = SaveArea(l, t, r + 2, b + 1);
  textcolor(15);
  textbackground(7);
  DrawBox("Open a file", l, t, r, b, TRUE);
  cprint(17, 9, "~F~ile name:");
  textcolor(15);
  textbackground(1);
  gotoxy(30, 9);
  cputs("                   ");
  // The name is typed into a copy that starts with a byte no key gives, so that a name typed
  // is told from none: only a name typed replaces a whole path kept for the name shown.
  char typed[sizeof reg.fname];
  std::memset(typed, kEndOfInputByte, sizeof typed);
  getstring(waits, 30, 9, typed, 12);
  if (static_cast<std::uint8_t>(typed[0]) != kEndOfInputByte) {
    std::memcpy(reg.fname, typed, strnlen(typed, sizeof typed) + 1);
    reg.path.clear();
  }
  RestoreArea(under);
}

std::string registerPath(Register& reg) {
  if (!reg.path.empty()) return reg.path;
  return cp866::toUtf8(std::string_view(reg.fname, strnlen(reg.fname, sizeof reg.fname)));
}

bool hasNoFile(Register& reg) {
  return reg.path.empty() && (reg.fname[0] == '\0' || std::strcmp(reg.fname, "nofiles") == 0);
}

bool controlInName(Register& reg) {
  for (std::size_t i = 0; i < sizeof reg.fname && reg.fname[i] != '\0'; ++i) {
    const auto b = static_cast<std::uint8_t>(reg.fname[i]);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}
