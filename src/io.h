// io.h: the screen helpers (cells at the cursor, "~" markup, scrolling, keys, cursor) and the line editor.
#pragma once

#include "common.h"

char readchar();
void writechar(char ch, char attr, char vp);
void cprint(int x, int y, const char* str);
void scroll(int dir);
int getKey();
void cursor(int cs);

char* getstring(int x, int y, char* s, int len);
