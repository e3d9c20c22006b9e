// program.h: the program's state as one value: the register, the saved screen areas, the
// menus, the loop's state, the waits under way, a paste and the watch on the register's
// file. The commands are handed it; what they call below is handed the parts it needs.
#pragma once

#include <sys/types.h>

#include <string>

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

// What is watched and what the kernel said.
struct Watch {
  int fd = -1;
  bool failed = false;  // no inotify to be had: every file is looked at when a key is read
  int folderWd = -1, fileWd = -1;
  std::string noted;    // the noted path the watches were set for
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;     // the file's name in the folder watched
  bool silent = false;  // the file system tells nothing
  bool told = false;    // a word came for the register's file
};

struct Program {
  Register reg;
  SavedScreens saved;
  Menus menus;
  Loop loop;
  Waits waits;          // what the program waits for now
  PasteUnderWay paste;  // a paste under way
  Watch watch;          // the register's file watched for another program's save
};

// Frees what the program holds (the tenant list, the menus, the register file's lock) and
// puts a program as at start in its place. The process starts with one; a run of the loop
// after another starts from here.
void NewProgram(Program& p);
