// The open drop-down's loop: arrows, Enter and Esc, and the row-24 line on every other key.
#include "program/4_commands/menu_loop.h"

#include "program/4_commands/program.h"
#include "program/1_screen/events.h"
#include "program/1_screen/io.h"
#include "program/2_windows/loop.h"
#include "program/3_lists/menu.h"
#include "program/3_lists/row24.h"
#include "program/1_screen/waiting.h"

namespace {

// Lets Up on the first item wrap to the last. `item` must not be null, since its `next` is read at
// once.
Items* LastItem(Items* item) {
  while (item->next != nullptr) item = item->next;
  return item;
}

// Needs at least one menu, which DrawMenu's early return ensures.
CMenu* LastMenu(Menus& menus) {
  CMenu* m = menus.fmenu;
  while (m->next != nullptr) m = m->next;
  return m;
}

}  // namespace

int DrawMenu(Program& p) {
  Menus& menus = p.menus;
  Loop& loop = p.loop;
  Waits& waits = p.waits;
  // With no menus there is nothing to choose, so the pending event passes through unchanged and no
  // key is read.
  if (menus.fmenu == nullptr) return loop.event;
  // While Waiting::Menu is the last mark, input_keys.cpp turns clicks and the wheel into the keys
  // handled below.
  const WaitingFor choosing(waits, Waiting::Menu);
  UpdateMenu(menus, loop, TRUE);
  int code = 0;
  do {
    code = getKey();
    switch (code) {
      case events::kUp:
        // UpdateItem is told no item, only `menus`, so the old one is updated before the pointer
        // moves and the new one after.
        UpdateItem(menus, loop, FALSE);
        menus.menu->items = menus.menu->items->prev != nullptr ? menus.menu->items->prev
                                                               : LastItem(menus.menu->fitem);
        UpdateItem(menus, loop, TRUE);
        break;
      case events::kDown:
        UpdateItem(menus, loop, FALSE);
        menus.menu->items = menus.menu->items->next != nullptr ? menus.menu->items->next
                                                               : menus.menu->fitem;
        UpdateItem(menus, loop, TRUE);
        break;
      case events::kLeft:
        UpdateMenu(menus, loop, FALSE);
        menus.menu = menus.menu->prev != nullptr ? menus.menu->prev : LastMenu(menus);
        UpdateMenu(menus, loop, TRUE);
        break;
      case events::kRight:
        UpdateMenu(menus, loop, FALSE);
        menus.menu = menus.menu->next != nullptr ? menus.menu->next : menus.fmenu;
        UpdateMenu(menus, loop, TRUE);
        break;
      case events::kEsc:
        // Only Esc sets the event here. Enter takes the default branch, so its result is whatever
        // the calls given `loop` left in `loop.event`.
        loop.event = 0;
        WriteRow24(p.reg, menus, loop);
        break;
      default:
        WriteRow24(p.reg, menus, loop);
        break;
    }
  } while (code != events::kEsc && code != events::kEnter);
  // Both ways out, Enter and Esc, pass through here.
  UpdateMenu(menus, loop, FALSE);
  return loop.event;
}
