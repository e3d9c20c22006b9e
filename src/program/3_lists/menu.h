// menu.h: the menus (the bar's three menus and their item tables), the menu bar and the
// drop-downs as drawn.
#pragma once

#include <cstdint>

#include "program/1_screen/common.h"
#include "program/1_screen/events.h"
#include "program/2_windows/window.h"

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

// The menus: the list of the bar's menus, the one shown last, their item tables and the
// screen under an open drop-down.
struct Menus {
  CMenu* fmenu = nullptr;  // first menu
  CMenu* menu = nullptr;   // the current menu
  // The item tables of File, Man and Help, linked in place by CreateMenu. All labels of a
  // table have one length, so every label fills its box's interior exactly.
  Items fdata[7] = {
      {" ~N~ew            ", events::kNew, 0, nullptr, nullptr},
      {" ~O~pen...      F3", events::kOpen, 0, nullptr, nullptr},
      {" ~S~ave         F2", events::kSave, 0, nullptr, nullptr},
      {" S~a~ve As...     ", events::kSaveAs, 0, nullptr, nullptr},
      {" ~C~lose    Alt-F3", events::kClose, 0, nullptr, nullptr},
      {" ~D~ebug        F8", events::kDebug, 0, nullptr, nullptr},
      {" ~Q~uit      Alt-X", events::kQuit, 0, nullptr, nullptr},
  };
  Items edata[5] = {
      {" ~A~dd       Ins", events::kAdd, 0, nullptr, nullptr},
      {" ~D~elete    Del", events::kDelete, 0, nullptr, nullptr},
      {" ~I~nfo       F4", events::kInfo, 0, nullptr, nullptr},
      {" ~S~chet      F5", events::kSchet, 0, nullptr, nullptr},
      {" ~F~ind       F7", events::kFind, 0, nullptr, nullptr},
  };
  Items hdata[1] = {
      {" ~A~bout       ", events::kAbout, 0, nullptr, nullptr},
  };
  SavedArea scr;  // the screen under the open drop-down
  // For tests of a start without memory: when set to n > 0, the n-th menu allocation from
  // then on fails (it counts down to 0).
  int allocationFails = 0;
};

// The program's menus (program.h makes them).
extern Menus& menus;

// Builds the three menus; when the free store cannot give all three, none is kept and
// fmenu stays null. DeleteMenu frees them and leaves fmenu and menu null.
void CreateMenu();
void DeleteMenu();
// TRUE: keeps row 1, builds the menus and draws the bar; FALSE: frees them, gives row 1 back.
void InitMenuBar(BOOL flag);
void UpdateItem(BOOL inv);
void UpdateMenu(BOOL inv);

// The current menu's 1-based place in the menu list, 0 while there is none: the debug line
// shows it as the menu's identifier.
int MenuNumber();
