// The terminal's view of the 80 x 25 screen at each size: centred, one spare row left out of
// a terminal one line short as the program's filler row allows, or the size notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "terminal/view.h"

namespace {

using terminal::device::FillerRow;
using terminal::device::View;
using terminal::device::viewOf;

// A filler unlike the program's own, so nothing of the program's screen is assumed here.
const FillerRow kDashes{24, std::vector<console::Cell>(79, console::Cell{'-', 0x1E})};

void drawRow(int row, char ch, int attr) {
  textattr(attr);
  gotoxy(1, row);
  for (int col = 1; col < console::kCols; ++col) putch(static_cast<unsigned char>(ch));
}

std::vector<int> sources(const View& v) { return {v.source.begin(), v.source.begin() + v.rows}; }

std::vector<int> rowsWithout(int left) {
  std::vector<int> rows;
  for (int r = 1; r <= console::kRows; ++r)
    if (r != left) rows.push_back(r);
  return rows;
}

class TerminalView : public ::testing::Test {
 protected:
  void SetUp() override { console::reset(); }
};

TEST_F(TerminalView, LargeEnoughShowsEveryRowCentred) {
  const View v = viewOf(100, 31, kDashes);
  EXPECT_FALSE(v.small);
  EXPECT_EQ(v.top, 3);
  EXPECT_EQ(v.left, 10);
  EXPECT_EQ(v.cols, 80);
  EXPECT_EQ(sources(v), rowsWithout(0));
}

TEST_F(TerminalView, OneLineShortLeavesOutTheFillerRowOnlyWhileItHoldsTheFiller) {
  struct Case {
    char ch;
    int attr;
    int leftOut;
  };
  for (const Case& c : {
           Case{'-', 0x1E, 24},     // the filler: the row below takes its place
           Case{'-', 0x1F, 25},     // same text, other colour: the row is shown
           Case{'\xB0', 0x71, 25},  // the shade pattern is no filler unless given as one
           Case{'x', 0x1E, 25},
       }) {
    SCOPED_TRACE(std::string(1, c.ch) + " " + std::to_string(c.attr));
    drawRow(24, c.ch, c.attr);
    const View v = viewOf(86, 24, kDashes);
    EXPECT_FALSE(v.small);
    EXPECT_EQ(v.left, 3);
    EXPECT_EQ(v.rows, 24);
    EXPECT_EQ(sources(v), rowsWithout(c.leftOut));
  }
}

TEST_F(TerminalView, OneChangedCellOfTheFillerKeepsTheRow) {
  drawRow(24, '-', 0x1E);
  textattr(0x1E);
  gotoxy(79, 24);
  putch('+');
  EXPECT_EQ(sources(viewOf(80, 24, kDashes)), rowsWithout(25));
  // the column past the filler is not its business
  gotoxy(79, 24);
  putch('-');
  gotoxy(80, 24);
  putch('+');
  EXPECT_EQ(sources(viewOf(80, 24, kDashes)), rowsWithout(24));
}

TEST_F(TerminalView, WithoutAFillerRowOneLineShortIsTooSmall) {
  const View v = viewOf(80, 24, FillerRow{});
  EXPECT_TRUE(v.small);
  EXPECT_EQ(terminal::device::sizeNotice(80, 24, FillerRow{}),
            std::vector<std::string>{
                "tenants needs a terminal of at least 80 x 25 (this one is 80 x 24)"});
}

TEST_F(TerminalView, TooSmallDrawsWhatFitsAboveTheWrappedNotice) {
  const std::vector<std::string> notice = terminal::device::sizeNotice(60, 20, kDashes);
  EXPECT_EQ(notice, (std::vector<std::string>{
                        "tenants needs a terminal of at least 80 x 24 (this one is 60", "x 20)"}));
  const View v = viewOf(60, 20, kDashes);
  EXPECT_TRUE(v.small);
  EXPECT_EQ(v.rows, 18);
  EXPECT_EQ(v.cols, 60);
  EXPECT_EQ(viewOf(79, 30, kDashes).rows, 25) << "too narrow: all rows that fit, notice below";
}

}  // namespace
