// console.h: the text console operations the program draws and reads keys with, over the model.
#pragma once

#include <cstdint>

#include "console/model.h"

struct text_info {
  int winleft, wintop, winright, winbottom;  // absolute, 1-based
  std::uint8_t attribute;
  int curx, cury;  // window-relative
};

// Window and cursor.
void window(int left, int top, int right, int bottom);
void gotoxy(int x, int y);
int wherex();
int wherey();

// Output at the cursor in the current attribute, advancing and wrapping in the window.
int putch(int c);
int cputs(const char* s);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void clrscr();
void clreol();

// Attribute.
void textcolor(int c);
void textbackground(int c);
void textattr(int a);
void highvideo();
void gettextinfo(text_info* ti);

// Rectangles in absolute coordinates, two bytes a cell (character, attribute).
int gettext(int left, int top, int right, int bottom, void* buf);
int puttext(int left, int top, int right, int bottom, const void* buf);

// Keyboard: 16-bit codes, scan code x 256 + character code.
int getch();
int bioskey(int cmd);

namespace console {
// Job control: stops the program, the terminal given back to the shell, until it is
// continued, as the terminal's suspend key does when it is not in raw mode. The device
// carries it out before this returns; without one nothing happens.
void requestSuspend();
}  // namespace console

// Video services on page 0; rows and columns 0-based as the video BIOS numbers them.
void videoSetCursorShape(int start, int end);
void videoScroll(bool up, int lines, std::uint8_t attr, int top, int left, int bottom, int right);
std::uint16_t videoReadCell();  // character in the low byte, attribute in the high byte
void videoWriteCell(std::uint8_t ch, std::uint8_t attr, int count);

// Standard output: text at the cursor; cells keep their attributes; a tab fills to the
// next multiple of 8 columns.
int stdoutPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
