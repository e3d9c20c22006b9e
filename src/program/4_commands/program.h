// program.h: the program's state as one value: the register, the saved screen areas, the
// menus, the loop's state, the waits under way, a paste and the wait for another
// program's save. The commands are handed it; what they call below is handed the parts it
// needs.
#pragma once

#include <cstdint>

#include "program/2_windows/loop.h"
#include "program/3_lists/menu.h"
#include "program/3_lists/record.h"
#include "program/2_windows/window.h"
#include "program/1_screen/waiting.h"

// A paste is typed only into the field, or the row, that it arrived at; once that has
// ended, the rest of it is dropped.
struct PasteUnderWay {
  bool live = false;
  unsigned into = 0;  // the serial of that field or row
};

// The wait for another program's save: the set the terminal sleeps on beside the keyboard,
// given once at the start, an epoll set that holds the watch descriptor of the register's
// storage, whichever it is now (their_saves).
struct Watch {
  int fd = -1;
  bool failed = false;          // no epoll set to be had
  int member = -1;              // the storage's descriptor in the set
  std::uint64_t memberOf = 0;   // the storage it is of (Register::storages)
  bool told = false;            // a word came for the register
};

struct Program {
  Register reg;
  SavedScreens saved;
  Menus menus;
  Loop loop;
  Waits waits;          // what the program waits for now
  PasteUnderWay paste;  // a paste under way
  Watch watch;          // the wait for another program's save to the register
};

// Frees what the program holds (the tenant list, the menus, the register's storage and its
// locks) and puts a program as at start in its place. The process starts with one; a run of
// the loop after another starts from here.
void NewProgram(Program& p);
