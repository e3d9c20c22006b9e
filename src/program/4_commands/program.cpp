// The program's one state, and the names each module reaches its part by.
#include "program/4_commands/program.h"

namespace {

Program program;

}  // namespace

// Bound before any code runs: a reference to a member of a static is a constant.
Register& reg = program.reg;
SavedScreens& saved = program.saved;
Menus& menus = program.menus;
Loop& loop = program.loop;

void NewProgram() {
  DeleteMenu();
  DeleteSpisok();
  ForgetFile(reg.noted);
  program = Program();
}

Program& TheProgram() { return program; }
