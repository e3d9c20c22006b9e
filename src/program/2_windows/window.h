// window.h: the screen's furniture (desktop, status line, boxes, shadows, the area saved
// under a box, the message box), the register window frame and the About box, with the
// screen save areas they own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program/1_screen/common.h"

struct Waits;

// The screen areas the program keeps to give back: what it found at start, and what the
// register window and the menu bar cover.
struct SavedScreens {
  std::uint8_t screen[4096];  // the screen as found at start
  std::uint8_t winscr[4096];  // the desktop under the register window and its shadow
  std::uint8_t oldscr[256];   // row 1 under the menu bar
};

void InitWindow(SavedScreens& saved, BOOL flag);
void InitStatusBar(BOOL flag);
void DrawBox(const char* caption, int left, int top, int right, int bottom, BOOL shadow);
void DrawShadow(int left, int top, int right, int bottom);
void DrawWindow(const char* s);

// A rectangle of the screen with the cells it held, kept while a box covers it. The buffer
// is sized from the rectangle, clipped to the screen.
struct SavedArea {
  int left = 1, top = 1, right = 0, bottom = 0;
  std::vector<std::uint8_t> cells;
};
SavedArea SaveArea(int left, int top, int right, int bottom);
// Gives the cells back; an area saved empty restores nothing.
void RestoreArea(const SavedArea& area);

// A white-on-red box captioned `caption` with `lines` centred on the screen, until Esc;
// then the screen under it comes back exactly, with the caller's window and attribute.
// Lines are code page 866, at most 66 cells shown of each, written cell by cell, so a
// control byte in a file name shows as its glyph.
void MessageBox(Waits& waits, const std::string& caption, const std::vector<std::string>& lines);

// The same box asking a question: TRUE for Y, FALSE for N, in either case; nothing else
// answers it (Esc neither: the answer is never taken by a stray key or click).
BOOL AskBox(Waits& waits, const std::string& caption, const std::vector<std::string>& lines);

// The caption every caller gives the register window, in code page 866.
const char* RegisterCaption();
// The captions of the boxes that tell an error and ask or warn, in code page 866.
const std::string& ErrorCaption();
const std::string& WarningCaption();

// The status line's text with its "~" marks, as drawn from column 1 of row 25.
const char* StatusText();
