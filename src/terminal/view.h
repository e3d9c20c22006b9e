// view.h: where the 80 x 25 screen sits in a terminal of a given size, and which model row
// each line of the terminal shows; pure, so a test can ask it without a terminal.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "console/model.h"

namespace terminal::device {

// The screen position of the model's view and which model row each of its lines shows.
struct View {
  int top = 0, left = 0;
  int rows = 0, cols = 0;
  std::array<int, console::kRows> source{};  // 1-based model row of each view row
  bool small = false;                        // the size notice shows
};

// The row the program may spare and the cells it writes there, from column 1, while the row
// carries nothing. Row 0: the program spares none.
struct FillerRow {
  int row = 0;
  std::vector<console::Cell> cells;
};

// The notice of the size needed, wrapped at word breaks to the width there is.
std::vector<std::string> sizeNotice(int cols, int lines, const FillerRow& filler);

// The view of the model as it stands in a terminal of cols x lines. One line short of the
// screen, the filler row is left out while it holds the filler; while it holds anything else
// (the debug line), it is shown and the row below it gives way.
View viewOf(int cols, int lines, const FillerRow& filler);

}  // namespace terminal::device
