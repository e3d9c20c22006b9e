// io.h: the screen helpers (cells at the cursor, "~" markup, scrolling, keys, cursor) and the line editor.
#pragma once

#include <cstdint>

#include "program/1_screen/common.h"

struct Waits;

char readchar();
void writechar(char ch, char attr, char vp);
void cprint(int x, int y, const char* str);
void scroll(int dir, int lines = 1);
int getKey();
// getKey that also gives the whole key code (0 without a key): keys whose scan code equals a
// character's code can be told from that character.
int getKey(std::uint16_t& code);
void cursor(int cs);

char* getstring(Waits& waits, int x, int y, char* s, int len);
// The same over a field that shows the text it holds: Enter or Esc without typing keeps it,
// and the first character typed replaces it, its `len` cells cleared first.
char* correctstring(Waits& waits, int x, int y, char* s, int len);
