// program.h: the program's state as one value: the register, the saved screen areas, the
// menus and the loop's state.
#pragma once

#include "program/4_commands/documents.h"
#include "program/2_windows/loop.h"
#include "program/3_lists/menu.h"
#include "program/3_lists/record.h"
#include "program/2_windows/window.h"

struct Program {
  Register reg;
  SavedScreens saved;
  Menus menus;
  Loop loop;
};

// Frees what the program holds (the tenant list, the menus, the register file's lock) and
// puts a program as at start in its place. The process starts with one; a run of the loop
// after another starts from here.
void NewProgram();

// The process's program, until the commands are handed theirs.
Program& TheProgram();
