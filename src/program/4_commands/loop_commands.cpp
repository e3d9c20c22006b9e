// The commands of the loop itself: the menus opened, the stop for the shell, the row-24
// line's choice and the end.
#include "program/4_commands/commands.h"

#include "console/console.h"
#include "program/2_windows/loop.h"
#include "program/3_lists/menu.h"
#include "program/4_commands/file_commands.h"
#include "program/4_commands/menu_loop.h"
#include "program/4_commands/program.h"

namespace {

CMenu* NthMenu(Menus& menus, int n) {
  CMenu* m = menus.fmenu;
  for (int i = 1; i < n && m != nullptr; ++i) m = m->next;
  return m;
}

// Opens the n-th menu; the chosen item's code replaces the event in this same pass.
void OpenMenu(Program& p, int n) {
  Menus& menus = p.menus;
  Loop& loop = p.loop;
  if (CMenu* chosen = NthMenu(menus, n)) menus.menu = chosen;
  loop.event = DrawMenu(p);
}

}  // namespace

void OpenFileMenu(Program& p) { OpenMenu(p, command_table::kFile); }
void OpenManMenu(Program& p) { OpenMenu(p, command_table::kMan); }
void OpenHelpMenu(Program& p) { OpenMenu(p, command_table::kHelp); }
void OpenLastMenu(Program& p) { p.loop.event = DrawMenu(p); }

void Suspend(Program&) { console::requestSuspend(); }

void ToggleDebug(Program& p) { p.loop.debug = p.loop.debug == FALSE ? TRUE : FALSE; }

void Quit(Program& p) {
  Loop& loop = p.loop;
  Close(p);
  loop.event = events::kEnd;
}
