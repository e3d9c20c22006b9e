// row24.h: the row-24 line: the debug line or the filler.
#pragma once

#include <vector>

#include "console/model.h"

// Writes the row-24 line: the debug line or the filler line.
void WriteRow24();

// The row the line is written on, and the filler's cells from column 1: a terminal one line
// short of the screen may leave the row out while it holds just these.
constexpr int kRow24 = 24;
std::vector<console::Cell> FillerCells();
