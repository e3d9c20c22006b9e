// The screen helpers and the screen's furniture: cprint's markup, scrolling the record rows,
// the cursor shapes, cells at the cursor, boxes with shadows and the desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "harness.h"
#include "program/1_screen/io.h"
#include "program/2_windows/window.h"

using namespace harness;
using console::cellAt;

namespace {

class ScreenHelpers : public ::testing::Test {
 protected:
  void SetUp() override { FreshProgram(); }
};

int CurrentAttr() {
  text_info ti;
  gettextinfo(&ti);
  return ti.attribute;
}

struct CprintCase {
  const char* text;
  std::vector<std::pair<char, int>> cells;  // character and foreground of each cell written
  int colourAfter;
};

TEST_F(ScreenHelpers, CprintMarkupAndItsTrailingCell) {
  const CprintCase cases[] = {
      {"~F~ile:", {{'F', 12}, {'i', 0}, {'l', 0}, {'e', 0}, {':', 0}, {0, 0}}, 0},
      {"a~~b", {{'a', 0}, {'~', 12}, {'b', 12}, {0, 12}}, 12},
      {"abc~", {{'a', 0}, {'b', 0}, {'c', 0}, {0, 12}}, 12},
      {"", {{0, 0}}, 0},
  };
  for (const CprintCase& c : cases) {
    SCOPED_TRACE(c.text);
    console::reset();
    textattr(0xF1);  // blink and blue on light grey: the blink bit is dropped
    cprint(3, 2, c.text);
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      const console::Cell cell = cellAt(3 + static_cast<int>(i), 2);
      EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(c.cells[i].first)) << "cell " << i;
      EXPECT_EQ(cell.attr, 0x70 | c.cells[i].second) << "cell " << i;
    }
    EXPECT_EQ(cellAt(3 + static_cast<int>(c.cells.size()), 2).attr, 0x07) << "nothing more";
    EXPECT_EQ(CurrentAttr(), 0x70 | c.colourAfter);
  }
}

TEST_F(ScreenHelpers, StatusLineColumns) {
  textattr(0x71);
  InitStatusBar(TRUE);
  EXPECT_SCREEN(1, 25, {"F1 Help  F2"}, {"kktttttttkk"}, {{'k', 0x7C}, {'t', 0x70}});
  EXPECT_EQ(RowText(25, 66, 75), "Alt-X Quit");
  EXPECT_EQ(cellAt(75, 25).ch, 't');
  EXPECT_EQ(cellAt(76, 25).ch, 0);
  EXPECT_EQ(cellAt(76, 25).attr, 0x70);
  for (int col = 77; col <= 80; ++col) EXPECT_EQ(cellAt(col, 25).attr, 0x71);
  EXPECT_EQ(CurrentAttr(), 0x70);
}

// Fills the record rows' rectangle, with one column either side, with row-numbered text.
void FillRecordArea() {
  for (int row = 6; row <= 20; ++row) {
    gotoxy(5, row);
    textattr(0x53);
    cputs(std::string(68, static_cast<char>('A' + row - 6)).c_str());
  }
}

TEST_F(ScreenHelpers, ScrollMovesTheRecordRowsOnly) {
  FillRecordArea();
  scroll(1);
  EXPECT_EQ(cellAt(6, 7).ch, 'C') << "row 8 moved to row 7";
  EXPECT_EQ(cellAt(71, 18).ch, 'N');
  EXPECT_EQ(RowText(19, 6, 71), std::string(66, ' '));
  EXPECT_EQ(cellAt(6, 19).attr, 0x07);
  EXPECT_EQ(cellAt(5, 7).ch, 'B') << "column 5 stays";
  EXPECT_EQ(cellAt(72, 19).ch, 'N') << "column 72 stays";
  EXPECT_EQ(cellAt(6, 6).ch, 'A') << "row 6 stays";
  EXPECT_EQ(cellAt(6, 20).ch, 'O') << "row 20 stays";

  FreshProgram();
  FillRecordArea();
  scroll(2);
  EXPECT_EQ(RowText(7, 6, 71), std::string(66, ' '));
  EXPECT_EQ(cellAt(6, 8).ch, 'B');
  EXPECT_EQ(cellAt(6, 19).ch, 'M');
  EXPECT_EQ(cellAt(6, 20).ch, 'O');

  for (int dir : {0, 3}) {
    const auto before = Snapshot();
    scroll(dir);
    EXPECT_EQ(DiffSnapshot(before), "") << "dir " << dir;
  }
}

TEST_F(ScreenHelpers, CursorShapes) {
  cursor(1);
  EXPECT_FALSE(console::cursorState().visible);
  cursor(2);
  EXPECT_TRUE(console::cursorState().visible);
  EXPECT_EQ(console::cursorState().start, 0x1E);
  cursor(7);
  EXPECT_EQ(console::cursorState().start, 0x1E) << "other values leave the shape";
  cursor(3);
  EXPECT_EQ(console::cursorState().start, 0x00);
  cursor(0);
  EXPECT_EQ(console::cursorState().start, 0x00);
}

TEST_F(ScreenHelpers, WritecharAtTheLastCellDoesNotScroll) {
  gotoxy(1, 1);
  cputs("top");
  gotoxy(80, 25);
  writechar('Q', 0x4F, 0);
  EXPECT_EQ(cellAt(80, 25).ch, 'Q');
  EXPECT_EQ(cellAt(80, 25).attr, 0x4F);
  EXPECT_EQ(RowText(1, 1, 3), "top");
  gotoxy(5, 5);
  EXPECT_EQ(static_cast<unsigned char>(readchar()), ' ');
}

TEST_F(ScreenHelpers, GetKeyGivesCharacterOrScanCodeAndNeverWaits) {
  EXPECT_EQ(getKey(), 0);
  console::pushKey(keys::kDown);
  EXPECT_EQ(getKey(), 80);
  console::pushKey(keys::Char('a'));
  EXPECT_EQ(getKey(), 97);
  console::pushKey(keys::Alt('x'));
  EXPECT_EQ(getKey(), 45);
  console::pushKey(0xA0 | 0x2200);  // a Cyrillic letter keeps its code page 866 byte
  EXPECT_EQ(getKey(), 0xA0);
}

const Legend kBox = {{'w', 0x7F}, {'g', 0x78}, {'s', 0x08}, {'d', 0x71}};

TEST_F(ScreenHelpers, OpenFileBoxOnWhiteOnLightGrey) {
  InitWindow(saved, TRUE);
  textattr(0x7F);
  DrawBox("Open a file", 15, 7, 50, 11, TRUE);
  auto rep = [](const std::string& piece, int n) {
    std::string out;
    while (n-- > 0) out += piece;
    return out;
  };
  // columns 14 to 55: the desktop left of the box, the box (15-50), its shadow (51-52)
  const std::string middle = "░║" + std::string(34, ' ') + "║░░░░░";
  const std::string middleAttr = "d" + std::string(36, 'w') + "ssddd";
  EXPECT_SCREEN(14, 7,
                {"░╔═Open a file" + rep("═", 22) + "╗░░░░░", middle, middle, middle,
                 "░╚" + rep("═", 34) + "╝░░░░░", rep("░", 42)},
                {"d" + std::string(36, 'w') + "ddddd", middleAttr, middleAttr, middleAttr,
                 middleAttr, "dd" + std::string(37, 's') + "ddd"},
                kBox);
  text_info ti;
  gettextinfo(&ti);
  EXPECT_EQ(ti.winleft, 1);
  EXPECT_EQ(ti.winbottom, 25);
  EXPECT_EQ(ti.attribute, 0x7F);
}

TEST_F(ScreenHelpers, BoxOnBlackOnLightGreyComesOutDarkGrey) {
  textattr(0x70);
  DrawBox("Open a file", 15, 7, 50, 11, TRUE);
  EXPECT_EQ(cellAt(15, 7).attr, 0x78);
  EXPECT_EQ(cellAt(17, 7).attr, 0x78);
  EXPECT_EQ(cellAt(30, 9).attr, 0x78);
  EXPECT_EQ(cellAt(16, 12).attr, 0x08);
}

TEST_F(ScreenHelpers, BoxWithEmptyCaptionHasAnUnbrokenTopLine) {
  textattr(0x70);
  DrawBox("", 1, 2, 19, 10, TRUE);
  EXPECT_EQ(RowText(2, 1, 19), "╔═════════════════╗");
}

TEST_F(ScreenHelpers, DesktopCoversEveryCellAndComesBack) {
  gotoxy(2, 2);
  cputs("found at start");
  const auto before = Snapshot();
  InitWindow(saved, TRUE);
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(cellAt(col, row).ch, 0xB0) << col << "," << row;
      ASSERT_EQ(cellAt(col, row).attr, 0x71) << col << "," << row;
    }
  EXPECT_EQ(saved.screen[2 * (80 + 1)], 'f') << "the screen found at start is kept";
  for (int i = 0; i < 72 * 18; ++i) {
    ASSERT_EQ(saved.winscr[2 * i], 0xB0);
    ASSERT_EQ(saved.winscr[2 * i + 1], 0x71);
  }
  InitWindow(saved, FALSE);
  EXPECT_EQ(DiffSnapshot(before), "");
  InitWindow(saved, static_cast<BOOL>(2));
  EXPECT_EQ(DiffSnapshot(before), "") << "other values do nothing";
}

TEST_F(ScreenHelpers, StatusBarOffPaintsColumnsOneTo79) {
  InitWindow(saved, TRUE);
  InitStatusBar(TRUE);
  gotoxy(80, 25);
  writechar('#', 0x4F, 0);
  InitStatusBar(FALSE);
  for (int col = 1; col <= 79; ++col) {
    ASSERT_EQ(cellAt(col, 25).ch, 0xB0);
    ASSERT_EQ(cellAt(col, 25).attr, 0x71);
  }
  EXPECT_EQ(cellAt(80, 25).ch, '#');
  EXPECT_EQ(cellAt(1, 1).ch, 0xB0) << "nothing scrolled";
}

// The area under a box is sized from its rectangle, clipped to the screen, and given back
// cell for cell.
TEST_F(ScreenHelpers, ASavedAreaIsClippedToTheScreenAndGivesItsCellsBack) {
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      gotoxy(col, row);
      writechar(static_cast<char>('A' + (col + row) % 26), static_cast<char>(row), 0);
    }
  const std::vector<std::uint8_t> before = Snapshot();
  const SavedArea inside = SaveArea(10, 5, 19, 7);
  EXPECT_EQ(inside.cells.size(), 10u * 3u * 2u);
  const SavedArea edge = SaveArea(75, 24, 82, 27);  // a shadow past the screen's corner
  EXPECT_EQ(edge.cells.size(), 6u * 2u * 2u);
  EXPECT_TRUE(SaveArea(81, 1, 90, 3).cells.empty());
  textattr(0x4F);
  clrscr();
  RestoreArea(inside);
  RestoreArea(edge);
  RestoreArea(SaveArea(81, 1, 90, 3));  // restores nothing
  const std::vector<std::uint8_t> now = Snapshot();
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      const bool saved = (col >= 10 && col <= 19 && row >= 5 && row <= 7) || (col >= 75 && row >= 24);
      const std::size_t i = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
      if (saved) {
        EXPECT_TRUE(now[i] == before[i] && now[i + 1] == before[i + 1]) << col << ", " << row;
      } else {
        EXPECT_EQ(cellAt(col, row).attr, 0x4F) << col << ", " << row;
      }
    }
}

}  // namespace
