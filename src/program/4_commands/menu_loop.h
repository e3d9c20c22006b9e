// menu_loop.h: the open drop-down's own loop, which writes the row-24 line as the main loop does.
#pragma once

struct Program;

// The modal loop of an open menu: arrows move between items and menus, Enter chooses, Esc
// leaves. Returns the chosen item's code, 0 after Esc.
int DrawMenu(Program& p);
