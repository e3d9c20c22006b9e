// Moving through the register window: the highlight, scrolling at both edges.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "console/console.h"
#include "harness.h"
#include "program/3_lists/record.h"
#include "tenants.h"

using namespace harness;
using tenants::Range;

namespace {

// The screen rows on which some cell differs from the snapshot.
std::set<int> ChangedRows(const std::vector<std::uint8_t>& before) {
  const std::vector<std::uint8_t> now = Snapshot();
  std::set<int> rows;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != before[i]) rows.insert(static_cast<int>(i / 2 / 80) + 1);
  return rows;
}

class RegisterWindow : public tenants::OnDesktop {
 protected:
  void Show(int n) {
    tenants::AddTenants(n);
    tenants::ShowRegister();
  }
};

TEST_F(RegisterWindow, MovingPastEitherEndDrawsNothing) {
  Show(3);
  const auto before = Snapshot();
  MoveTo(reg, 1);
  EXPECT_EQ(DiffSnapshot(before), "");
  EXPECT_EQ(reg.dist, reg.fdist);
  tenants::Move(2);
  const auto atEnd = Snapshot();
  MoveTo(reg, 2);
  EXPECT_EQ(DiffSnapshot(atEnd), "");
  EXPECT_EQ(reg.dist, tenants::Nth(3));
  EXPECT_EQ(reg.curRec, 3);
}

TEST_F(RegisterWindow, OtherDirectionsDoNothing) {
  Show(3);
  tenants::Move(1);
  const auto before = Snapshot();
  for (int direction : {0, 3, -1}) MoveTo(reg, direction);
  EXPECT_EQ(DiffSnapshot(before), "");
  EXPECT_EQ(reg.dist, tenants::Nth(2));
  EXPECT_EQ(reg.curRec, 2);
}

TEST_F(RegisterWindow, DownInsideTheWindowRedrawsOnlyTheTwoRows) {
  Show(9);
  tenants::Move(4);
  const auto before = Snapshot();
  MoveTo(reg, 2);
  EXPECT_EQ(reg.curRec, 6);
  EXPECT_EQ(reg.dist, tenants::Nth(6));
  EXPECT_REGISTER_ROWS(Range(1, 9), 6);
  EXPECT_EQ(ChangedRows(before), (std::set<int>{11, 12}));
}

TEST_F(RegisterWindow, DownFromTheLastRowScrollsTheRowsUp) {
  Show(20);
  tenants::Move(12);
  EXPECT_REGISTER_ROWS(Range(1, 13), 13);
  MoveTo(reg, 2);
  EXPECT_EQ(reg.curRec, 13);
  EXPECT_EQ(reg.dist, tenants::Nth(14));
  EXPECT_REGISTER_ROWS(Range(2, 14), 13);
  tenants::Move(6);
  EXPECT_REGISTER_ROWS(Range(8, 20), 13);
}

TEST_F(RegisterWindow, UpFromTheFirstRowScrollsTheRowsDown) {
  Show(20);
  tenants::Move(19);
  tenants::Move(-12);
  EXPECT_EQ(reg.curRec, 1);
  EXPECT_REGISTER_ROWS(Range(8, 20), 1);
  MoveTo(reg, 1);
  EXPECT_EQ(reg.curRec, 1);
  EXPECT_EQ(reg.dist, tenants::Nth(7));
  EXPECT_REGISTER_ROWS(Range(7, 19), 1);
  tenants::Move(-6);
  EXPECT_REGISTER_ROWS(Range(1, 13), 1);
  EXPECT_EQ(reg.dist, reg.fdist);
}

// A loaded record may hold any bytes: control codes show as their pictures, one cell each,
// and the row keeps its 66 cells; nothing moves the cursor off the row or scrolls the screen.
TEST_F(RegisterWindow, ControlBytesInAFieldShowAsPicturesInTheirCells) {
  Show(15);
  const auto before = Snapshot();
  std::memcpy(tenants::Nth(1)->zLastName, "\a\b\n\r\x1b", 6);
  std::memset(tenants::Nth(1)->zAddr, '\n', 25);  // no NUL: its first 24 cells, to column 71
  reg.dist = tenants::Nth(1);
  reg.curRec = 1;
  OutputRecord(reg, 0x0B);
  EXPECT_EQ(RowText(7, 6, 11), "•◘◙♪← ");
  for (int col = 48; col <= 71; ++col) EXPECT_EQ(console::cellAt(col, 7).ch, 0x0A) << col;
  EXPECT_EQ(console::cellAt(72, 7), (console::Cell{0x20, 0x5F})) << "column 72 stays blank";
  for (int row = 1; row <= 25; ++row) {
    if (row == 7) continue;  // only the record's own row changes
    for (int col = 1; col <= 80; ++col) {
      const std::size_t i = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
      ASSERT_EQ(console::cellAt(col, row).ch, before[i]) << col << "," << row;
    }
  }
}

}  // namespace
