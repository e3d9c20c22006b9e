// The menus, the menu bar and the drop-downs as drawn.
#include "program/3_lists/menu.h"

#include <cstring>
#include <iterator>
#include <new>

#include "console/console.h"
#include "program/1_screen/events.h"
#include "program/1_screen/io.h"
#include "program/2_windows/loop.h"
#include "program/2_windows/window.h"

namespace {

CMenu* NewMenu(Menus& menus) {
  if (menus.allocationFails > 0 && --menus.allocationFails == 0) return nullptr;
  return new (std::nothrow) CMenu();
}

// Links a table's entries in place as the menu's items and sizes the box after them.
void FillMenu(CMenu* m, const char* name, int position, Items* table, std::size_t count) {
  std::strcpy(m->menuname, name);
  m->mPosition = static_cast<std::int16_t>(position);
  m->mHight = 4;
  m->mWidth = static_cast<std::int16_t>(std::strlen(table[0].iName));
  m->fitem = m->items = &table[0];
  for (std::size_t i = 1; i < count; ++i) {
    Items* entry = &table[i];
    m->items->next = entry;
    entry->prev = m->items;
    entry->next = nullptr;
    entry->iNumber = static_cast<std::int16_t>(i);
    m->items = entry;
    const auto length = static_cast<std::int16_t>(std::strlen(entry->iName));
    if (length > m->mWidth) m->mWidth = length;
    ++m->mHight;
  }
  m->items = m->fitem;
}

// The area under the current menu when open: its name on the bar, the box and the shadow.
Rect MenuArea(Menus& menus) {
  const CMenu* m = menus.menu;
  return {m->mPosition, 1, m->mPosition + m->mWidth + 2, m->mHight + 1};
}

}  // namespace

// Builds File, Man and Help. Without memory for all three none is kept and fmenu stays null.
void CreateMenu(Menus& menus) {
  struct Bar {  // a menu as the bar shows it and the table of its items
    const char* name;
    int position;
    Items* table;
    std::size_t count;
  };
  const Bar bar[] = {{" ~F~ile", 1, menus.fdata.data(), menus.fdata.size()},
                     {" ~M~an", 8, menus.edata.data(), menus.edata.size()},
                     {" ~H~elp", 15, menus.hdata.data(), menus.hdata.size()}};
  menus.fmenu = menus.menu = nullptr;
  for (const Bar& s : bar) {
    CMenu* m = NewMenu(menus);
    if (m == nullptr) {
      DeleteMenu(menus);
      return;
    }
    if (menus.fmenu == nullptr) {
      menus.fmenu = m;
    } else {
      menus.menu->next = m;
      m->prev = menus.menu;
    }
    menus.menu = m;
    FillMenu(m, s.name, s.position, s.table, s.count);
  }
  menus.menu = menus.fmenu;
}

void InitMenuBar(SavedScreens& saved, Menus& menus, BOOL flag) {
  if (flag == TRUE) {
    gettext(1, 1, 80, 1, saved.oldscr);
    textattr(kDesktop);
    gotoxy(1, 1);
    clreol();
    CreateMenu(menus);
    for (CMenu* m = menus.fmenu; m != nullptr; m = m->next) cprint(m->mPosition, 1, m->menuname);
    menus.menu = menus.fmenu;
  } else if (flag == FALSE) {
    DeleteMenu(menus);
    puttext(1, 1, 80, 1, saved.oldscr);
  }
}

void DeleteMenu(Menus& menus) {
  CMenu* m = menus.fmenu;
  while (m != nullptr) {
    CMenu* following = m->next;
    delete m;
    m = following;
  }
  menus.fmenu = menus.menu = nullptr;
}

// Draws the current item in place; highlighted, it is also the event a choice would raise.
void UpdateItem(Menus& menus, Loop& loop, BOOL inv) {
  textcolor(0);
  if (inv == TRUE) {
    textbackground(10);
    loop.event = menus.menu->items->message;
  } else {
    textbackground(15);
  }
  cprint(menus.menu->mPosition + 1, menus.menu->items->iNumber + 3, menus.menu->items->iName);
}

// TRUE opens the current menu with its first item highlighted; FALSE puts back what was
// under it, the bar name's colours included.
void UpdateMenu(Menus& menus, Loop& loop, BOOL inv) {
  menus.menu->items = menus.menu->fitem;
  textbackground(15);
  const Rect a = MenuArea(menus);
  if (inv == TRUE) {
    menus.scr = SaveArea(a.left, a.top, a.right, a.bottom);
    textattr(kText);
    DrawBox("", menus.menu->mPosition, 2, menus.menu->mPosition + menus.menu->mWidth,
            menus.menu->mHight, TRUE);
    textcolor(0);
    textbackground(10);
    cprint(menus.menu->mPosition, 1, menus.menu->menuname);
    UpdateItem(menus, loop, TRUE);
    for (Items* item = menus.menu->fitem->next; item != nullptr; item = item->next) {
      menus.menu->items = item;
      textcolor(0);
      textbackground(15);
      UpdateItem(menus, loop, FALSE);
    }
  } else if (inv == FALSE) {
    RestoreArea(menus.scr);
  }
  menus.menu->items = menus.menu->fitem;
}

int MenuNumber(Menus& menus) {
  int n = 1;
  for (CMenu* m = menus.fmenu; m != nullptr; m = m->next, ++n)
    if (m == menus.menu) return n;
  return 0;
}
