// loop.h: the main loop's state that the menus and the row-24 line share with it: the pass's
// event code and which row-24 line is shown.
#pragma once

#include <string>

#include "program/1_screen/common.h"

struct Loop {
  int event = 0;       // the event code of the current pass
  BOOL debug = FALSE;  // which row-24 line is shown
  std::string note;    // shown on row 24 in place of that line until a key or a click; CP866
  const char* startFailure = nullptr;  // why the loop could not start; null when it started
};
