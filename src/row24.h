// row24.h: the row-24 line (the debug line or the filler) and the two globals the main loop
// and the menus share with it: the pass's event code and which line is shown.
#pragma once

#include "common.h"

extern int event;   // the event code of the current pass
extern BOOL debug;  // which row-24 line is shown

// Writes the row-24 line: the debug line or the filler line.
void WriteRow24();
