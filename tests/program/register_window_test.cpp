// Moving through the register window: the highlight, scrolling at both edges.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "console/console.h"
#include "harness.h"
#include "record.h"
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

class RegisterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProgram();
    tenants::StartDesktop();
  }
  void TearDown() override { FreshProgram(); }
  void Show(int n) {
    tenants::AddTenants(n);
    tenants::ShowRegister();
  }
};

TEST_F(RegisterWindow, MovingPastEitherEndDrawsNothing) {
  Show(3);
  const auto before = Snapshot();
  MoveTo(1);
  EXPECT_EQ(DiffSnapshot(before), "");
  EXPECT_EQ(dist, fdist);
  tenants::Move(2);
  const auto atEnd = Snapshot();
  MoveTo(2);
  EXPECT_EQ(DiffSnapshot(atEnd), "");
  EXPECT_EQ(dist, tenants::Nth(3));
  EXPECT_EQ(curRec, 3);
}

TEST_F(RegisterWindow, OtherDirectionsDoNothing) {
  Show(3);
  tenants::Move(1);
  const auto before = Snapshot();
  for (int direction : {0, 3, -1}) MoveTo(direction);
  EXPECT_EQ(DiffSnapshot(before), "");
  EXPECT_EQ(dist, tenants::Nth(2));
  EXPECT_EQ(curRec, 2);
}

TEST_F(RegisterWindow, DownInsideTheWindowRedrawsOnlyTheTwoRows) {
  Show(9);
  tenants::Move(4);
  const auto before = Snapshot();
  MoveTo(2);
  EXPECT_EQ(curRec, 6);
  EXPECT_EQ(dist, tenants::Nth(6));
  EXPECT_REGISTER_ROWS(Range(1, 9), 6);
  EXPECT_EQ(ChangedRows(before), (std::set<int>{11, 12}));
}

TEST_F(RegisterWindow, DownFromTheLastRowScrollsTheRowsUp) {
  Show(20);
  tenants::Move(12);
  EXPECT_REGISTER_ROWS(Range(1, 13), 13);
  MoveTo(2);
  EXPECT_EQ(curRec, 13);
  EXPECT_EQ(dist, tenants::Nth(14));
  EXPECT_REGISTER_ROWS(Range(2, 14), 13);
  tenants::Move(6);
  EXPECT_REGISTER_ROWS(Range(8, 20), 13);
}

TEST_F(RegisterWindow, UpFromTheFirstRowScrollsTheRowsDown) {
  Show(20);
  tenants::Move(19);
  tenants::Move(-12);
  EXPECT_EQ(curRec, 1);
  EXPECT_REGISTER_ROWS(Range(8, 20), 1);
  MoveTo(1);
  EXPECT_EQ(curRec, 1);
  EXPECT_EQ(dist, tenants::Nth(7));
  EXPECT_REGISTER_ROWS(Range(7, 19), 1);
  tenants::Move(-6);
  EXPECT_REGISTER_ROWS(Range(1, 13), 1);
  EXPECT_EQ(dist, fdist);
}

// A name holding a bell code draws its row one cell short, so the row's last cell keeps what
// was there before: after a scroll, the blank the scroll left in light grey on black.
TEST_F(RegisterWindow, TheScrollBlanksTheUncoveredRowBeforeTheRedraw) {
  Show(15);
  std::strcpy(tenants::Nth(14)->zLastName, "\a");
  std::strcpy(tenants::Nth(1)->zLastName, "\a");
  tenants::Move(13);
  EXPECT_EQ(console::cellAt(71, 19), (console::Cell{' ', 0x07}));
  EXPECT_EQ(console::cellAt(70, 19).attr, 0x0B);
  tenants::Move(-13);
  EXPECT_EQ(dist, fdist);
  EXPECT_EQ(console::cellAt(71, 7), (console::Cell{' ', 0x07}));
  EXPECT_EQ(console::cellAt(70, 7).attr, 0x0B);
}

}  // namespace
