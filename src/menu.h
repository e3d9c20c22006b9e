// menu.h: the menu model (menus and their items), the three item tables and the drop-down loop.
#pragma once

#include <cstdint>

#include "common.h"
#include "window.h"

struct Items {
  char iName[25];
  std::int16_t message;
  std::int16_t iNumber;
  Items* next;
  Items* prev;
};

struct CMenu {
  char menuname[10];
  std::int16_t mPosition;
  std::int16_t mHight;
  std::int16_t mWidth;
  Items* fitem;
  Items* items;
  CMenu* next;
  CMenu* prev;
};

extern CMenu* fmenu;
extern CMenu* menu;
// The item tables of File, Man and Help, linked in place by CreateMenu.
extern Items fdata[];
extern Items edata[];
extern Items hdata[];
extern SavedArea scr;  // the screen under the open drop-down

// For tests of a start without memory: when set to n > 0, the n-th menu allocation from
// then on fails (it counts down to 0).
extern int menuAllocationFails;

// Builds the three menus; when the free store cannot give all three, none is kept and
// fmenu stays null. DeleteMenu frees them and leaves fmenu and menu null.
void CreateMenu();
void DeleteMenu();
void UpdateItem(BOOL inv);
void UpdateMenu(BOOL inv);
int DrawMenu();

// The current menu's 1-based place in the menu list, 0 while there is none: the debug line
// shows it as the menu's identifier.
int MenuNumber();
