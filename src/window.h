// window.h: the screen's furniture (desktop, status line, boxes, shadows), the menu bar,
// the register window frame and the About box, with the screen save areas they own.
#pragma once

#include <cstdint>

#include "common.h"

// The register window's rectangle; nothing changes it.
extern int left, top, right, bottom;

extern std::uint8_t screen[4096];  // the screen as found at start
extern std::uint8_t winscr[4096];  // the desktop under the register window and its shadow
extern std::uint8_t oldscr[256];   // row 1 under the menu bar

void InitWindow(BOOL flag);
void InitStatusBar(BOOL flag);
void DrawBox(const char* caption, int left, int top, int right, int bottom, BOOL shadow);
void DrawShadow(int left, int top, int right, int bottom);
void InitMenuBar(BOOL flag);
void DrawWindow(const char* s);
void Helper();

// The caption every caller gives the register window, in code page 866.
const char* RegisterCaption();

// The status line's text with its "~" marks, as drawn from column 1 of row 25.
const char* StatusText();
