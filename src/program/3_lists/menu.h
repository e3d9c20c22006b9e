// menu.h: the menus (the bar's three menus and their item tables), the menu bar and the
// drop-downs as drawn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "program/1_screen/common.h"
#include "program/1_screen/events.h"
#include "program/3_lists/command_table.h"
#include "program/2_windows/window.h"

struct SavedScreens;
struct Loop;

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

// A menu's items in their places, unlinked: each its label and its code.
template <command_table::Menu kMenu>
constexpr std::array<Items, command_table::ItemCount(kMenu)> MenuItems() {
  std::array<Items, command_table::ItemCount(kMenu)> items{};
  for (std::size_t p = 0; p < items.size(); ++p) {
    const command_table::Code code = command_table::ItemAt(kMenu, static_cast<int>(p));
    for (std::size_t i = 0; code.label[i] != '\0'; ++i) items[p].iName[i] = code.label[i];
    items[p].message = static_cast<std::int16_t>(code.code);
  }
  return items;
}

// The menus: the list of the bar's menus, the one shown last, their item tables and the
// screen under an open drop-down.
struct Menus {
  CMenu* fmenu = nullptr;  // first menu
  CMenu* menu = nullptr;   // the current menu
  // The item tables of File, Man and Help, as the command table gives them, linked in
  // place by CreateMenu.
  std::array<Items, command_table::ItemCount(command_table::kFile)> fdata =
      MenuItems<command_table::kFile>();
  std::array<Items, command_table::ItemCount(command_table::kMan)> edata =
      MenuItems<command_table::kMan>();
  std::array<Items, command_table::ItemCount(command_table::kHelp)> hdata =
      MenuItems<command_table::kHelp>();
  SavedArea scr;  // the screen under the open drop-down
  // For tests of a start without memory: when set to n > 0, the n-th menu allocation from
  // then on fails (it counts down to 0).
  int allocationFails = 0;
};

// Builds the three menus; when the free store cannot give all three, none is kept and
// fmenu stays null. DeleteMenu frees them and leaves fmenu and menu null.
void CreateMenu(Menus& menus);
void DeleteMenu(Menus& menus);
// TRUE: keeps row 1, builds the menus and draws the bar; FALSE: frees them, gives row 1 back.
void InitMenuBar(SavedScreens& saved, Menus& menus, BOOL flag);
void UpdateItem(Menus& menus, Loop& loop, BOOL inv);
void UpdateMenu(Menus& menus, Loop& loop, BOOL inv);

// The current menu's 1-based place in the menu list, 0 while there is none: the debug line
// shows it as the menu's identifier.
int MenuNumber(Menus& menus);
