// The menu model and the drop-down loop.
#include "menu.h"

#include <cstring>
#include <iterator>
#include <new>

#include "console/console.h"
#include "events.h"
#include "input_keys.h"
#include "io.h"
#include "row24.h"
#include "window.h"

CMenu* fmenu = nullptr;
CMenu* menu = nullptr;

// All labels of a table have one length, so every label fills its box's interior exactly.
Items fdata[] = {
    {" ~N~ew            ", events::kNew, 0, nullptr, nullptr},
    {" ~O~pen...      F3", events::kOpen, 0, nullptr, nullptr},
    {" ~S~ave         F2", events::kSave, 0, nullptr, nullptr},
    {" S~a~ve As...     ", events::kSaveAs, 0, nullptr, nullptr},
    {" ~C~lose    Alt-F3", events::kClose, 0, nullptr, nullptr},
    {" ~D~ebug        F8", events::kDebug, 0, nullptr, nullptr},
    {" ~Q~uit      Alt-X", events::kQuit, 0, nullptr, nullptr},
};
Items edata[] = {
    {" ~A~dd       Ins", events::kAdd, 0, nullptr, nullptr},
    {" ~D~elete    Del", events::kDelete, 0, nullptr, nullptr},
    {" ~I~nfo       F4", events::kInfo, 0, nullptr, nullptr},
    {" ~S~chet      F5", events::kSchet, 0, nullptr, nullptr},
    {" ~F~ind       F7", events::kFind, 0, nullptr, nullptr},
};
Items hdata[] = {
    {" ~A~bout       ", events::kAbout, 0, nullptr, nullptr},
};

SavedArea scr;

int menuAllocationFails = 0;

namespace {

CMenu* NewMenu() {
  if (menuAllocationFails > 0 && --menuAllocationFails == 0) return nullptr;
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

Items* LastItem(Items* item) {
  while (item->next != nullptr) item = item->next;
  return item;
}

CMenu* LastMenu() {
  CMenu* m = fmenu;
  while (m->next != nullptr) m = m->next;
  return m;
}

struct Area {
  int left, top, right, bottom;
};

// The area under the current menu when open: its name on the bar, the box and the shadow.
Area MenuArea() {
  return {menu->mPosition, 1, menu->mPosition + menu->mWidth + 2, menu->mHight + 1};
}

}  // namespace

// Builds File, Man and Help. Without memory for all three none is kept and fmenu stays null.
void CreateMenu() {
  struct Bar {  // a menu as the bar shows it and the table of its items
    const char* name;
    int position;
    Items* table;
    std::size_t count;
  };
  const Bar bar[] = {{" ~F~ile", 1, fdata, std::size(fdata)},
                     {" ~M~an", 8, edata, std::size(edata)},
                     {" ~H~elp", 15, hdata, std::size(hdata)}};
  fmenu = menu = nullptr;
  for (const Bar& s : bar) {
    CMenu* m = NewMenu();
    if (m == nullptr) {
      DeleteMenu();
      return;
    }
    if (fmenu == nullptr) {
      fmenu = m;
    } else {
      menu->next = m;
      m->prev = menu;
    }
    menu = m;
    FillMenu(m, s.name, s.position, s.table, s.count);
  }
  menu = fmenu;
}

void DeleteMenu() {
  CMenu* m = fmenu;
  while (m != nullptr) {
    CMenu* following = m->next;
    delete m;
    m = following;
  }
  fmenu = menu = nullptr;
}

// Draws the current item in place; highlighted, it is also the event a choice would raise.
void UpdateItem(BOOL inv) {
  textcolor(0);
  if (inv == TRUE) {
    textbackground(10);
    event = menu->items->message;
  } else {
    textbackground(15);
  }
  cprint(menu->mPosition + 1, menu->items->iNumber + 3, menu->items->iName);
}

// TRUE opens the current menu with its first item highlighted; FALSE puts back what was
// under it, the bar name's colours included.
void UpdateMenu(BOOL inv) {
  menu->items = menu->fitem;
  textbackground(15);
  const Area a = MenuArea();
  if (inv == TRUE) {
    scr = SaveArea(a.left, a.top, a.right, a.bottom);
    textattr(kText);
    DrawBox("", menu->mPosition, 2, menu->mPosition + menu->mWidth, menu->mHight, TRUE);
    textcolor(0);
    textbackground(10);
    cprint(menu->mPosition, 1, menu->menuname);
    UpdateItem(TRUE);
    for (Items* item = menu->fitem->next; item != nullptr; item = item->next) {
      menu->items = item;
      textcolor(0);
      textbackground(15);
      UpdateItem(FALSE);
    }
  } else if (inv == FALSE) {
    RestoreArea(scr);
  }
  menu->items = menu->fitem;
}

// The modal loop of an open menu: arrows move between items and menus, Enter chooses, Esc
// leaves. Returns the chosen item's code, 0 after Esc.
int DrawMenu() {
  if (fmenu == nullptr) return event;
  const WaitingFor choosing(Waiting::Menu);
  UpdateMenu(TRUE);
  int code = 0;
  do {
    code = getKey();
    switch (code) {
      case events::kUp:
        UpdateItem(FALSE);
        menu->items = menu->items->prev != nullptr ? menu->items->prev : LastItem(menu->fitem);
        UpdateItem(TRUE);
        break;
      case events::kDown:
        UpdateItem(FALSE);
        menu->items = menu->items->next != nullptr ? menu->items->next : menu->fitem;
        UpdateItem(TRUE);
        break;
      case events::kLeft:
        UpdateMenu(FALSE);
        menu = menu->prev != nullptr ? menu->prev : LastMenu();
        UpdateMenu(TRUE);
        break;
      case events::kRight:
        UpdateMenu(FALSE);
        menu = menu->next != nullptr ? menu->next : fmenu;
        UpdateMenu(TRUE);
        break;
      case events::kEsc:
        event = 0;
        WriteRow24();
        break;
      default:
        WriteRow24();
        break;
    }
  } while (code != events::kEsc && code != events::kEnter);
  UpdateMenu(FALSE);
  return event;
}

int MenuNumber() {
  int n = 1;
  for (CMenu* m = fmenu; m != nullptr; m = m->next, ++n)
    if (m == menu) return n;
  return 0;
}
