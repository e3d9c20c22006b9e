// row24.h: the row-24 line (the debug line or the filler) and the two globals the main loop
// and the menus share with it: the pass's event code and which line is shown.
#pragma once

#include <vector>

#include "common.h"
#include "console/model.h"

extern int event;   // the event code of the current pass
extern BOOL debug;  // which row-24 line is shown

// Writes the row-24 line: the debug line or the filler line.
void WriteRow24();

// The row the line is written on, and the filler's cells from column 1: a terminal one line
// short of the screen may leave the row out while it holds just these.
constexpr int kRow24 = 24;
std::vector<console::Cell> FillerCells();
