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

CMenu* NthMenu(int n) {
  CMenu* m = menus.fmenu;
  for (int i = 1; i < n && m != nullptr; ++i) m = m->next;
  return m;
}

// Opens the n-th menu; the chosen item's code replaces the event in this same pass.
void OpenMenu(int n) {
  if (CMenu* chosen = NthMenu(n)) menus.menu = chosen;
  loop.event = DrawMenu();
}

}  // namespace

void OpenFileMenu(Program&) { OpenMenu(command_table::kFile); }
void OpenManMenu(Program&) { OpenMenu(command_table::kMan); }
void OpenHelpMenu(Program&) { OpenMenu(command_table::kHelp); }
void OpenLastMenu(Program&) { loop.event = DrawMenu(); }

void Suspend(Program&) { console::requestSuspend(); }

void ToggleDebug(Program&) { loop.debug = loop.debug == FALSE ? TRUE : FALSE; }

void Quit(Program& p) {
  Close(p);
  loop.event = events::kEnd;
}
