// The tenant list: the blank record, append, unlink and freeing the list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "harness.h"
#include "record.h"
#include "tenants.h"
#include "register/record_image.h"

using namespace harness;

namespace {

class RegisterList : public ::testing::Test {
 protected:
  void SetUp() override { FreshProgram(); }
  void TearDown() override { FreshProgram(); }
};

std::vector<std::uint8_t> ImageOf(const CVarsel& r) {
  std::vector<std::uint8_t> image(kRecordSize);
  EncodeRecord(r, image.data());
  return image;
}

// The blank image, with `unwritten` in the bytes the clear leaves alone.
std::vector<std::uint8_t> BlankImage(std::uint8_t unwritten) {
  std::vector<std::uint8_t> image(kRecordSize, 0);
  auto blanks = [&](int from, int to) {
    for (int i = from; i <= to; ++i) image[static_cast<std::size_t>(i)] = ' ';
  };
  for (int name : {0, 13, 26}) {
    blanks(name + 1, name + 9);
    image[static_cast<std::size_t>(name + 11)] = unwritten;
    image[static_cast<std::size_t>(name + 12)] = unwritten;
  }
  blanks(40, 63);
  blanks(71, 74);
  blanks(76, 79);
  blanks(81, 84);
  blanks(86, 89);
  return image;
}

// Every link of the list agrees with its neighbour's, and the list has `count` records.
void ExpectConsistentList(int count) {
  int n = 0;
  const CVarsel* prev = nullptr;
  for (const CVarsel* r = reg.fdist; r != nullptr; prev = r, r = r->next) {
    EXPECT_EQ(r->prev, prev);
    ++n;
  }
  EXPECT_EQ(n, count);
  EXPECT_EQ(reg.maxRec, count);
}

TEST_F(RegisterList, NewRecordIsBlankWithZerosWhereTheClearDoesNotWrite) {
  ASSERT_TRUE(AppendRecord());
  ClearRecordData();
  EXPECT_EQ(ImageOf(*reg.dist), BlankImage(0));
}

TEST_F(RegisterList, ClearLeavesBytesElevenAndTwelveOfEachNameAndTheLinks) {
  tenants::AddTenants(3);
  CVarsel* second = tenants::Nth(2);
  reg.dist = second;
  std::memset(second->zLastName, 'x', 13);
  std::memset(second->zFirstName, 'x', 13);
  std::memset(second->zName, 'x', 13);
  std::memset(second->zAddr, 'x', 25);
  std::memset(second->zTar.gaz, 'x', 5);
  std::memset(second->zTar.water, 'x', 5);
  std::memset(second->zTar.light, 'x', 5);
  std::memset(second->zUVal, 'x', 5);
  second->zUsl = {TRUE, TRUE, TRUE};
  second->zMonthInfo = 77;
  ClearRecordData();
  EXPECT_EQ(ImageOf(*second), BlankImage('x'));
  EXPECT_EQ(second->prev, tenants::Nth(1));
  EXPECT_EQ(second->next, tenants::Nth(3));
}

TEST_F(RegisterList, AppendToAnEmptyListMakesTheFirstAndCurrentRecord) {
  ASSERT_TRUE(AppendRecord());
  EXPECT_EQ(reg.fdist, reg.dist);
  EXPECT_EQ(reg.dist->next, nullptr);
  EXPECT_EQ(reg.dist->prev, nullptr);
  EXPECT_EQ(reg.maxRec, 1);
}

TEST_F(RegisterList, AppendToThreeMakesTheCurrentFourthBehindTheThird) {
  tenants::AddTenants(3);
  CVarsel* first = reg.fdist;
  CVarsel* third = tenants::Nth(3);
  reg.dist = first;
  ASSERT_TRUE(AppendRecord());
  EXPECT_EQ(reg.fdist, first);
  EXPECT_EQ(reg.dist->prev, third);
  EXPECT_EQ(third->next, reg.dist);
  EXPECT_EQ(reg.dist->next, nullptr);
  ExpectConsistentList(4);
}

TEST_F(RegisterList, AppendRefusesAtTheLargestCountTheFileCanHold) {
  reg.maxRec = kMaxTenants - 1;
  ASSERT_TRUE(AppendRecord());
  CVarsel* only = reg.fdist;
  EXPECT_FALSE(AppendRecord());
  EXPECT_EQ(reg.maxRec, kMaxTenants);
  EXPECT_EQ(reg.dist, only);
  EXPECT_EQ(only->next, nullptr);
  reg.maxRec = 1;
}

struct UnlinkCase {
  const char* name;
  int count, current, row;
  int nextCurrent, nextRow, nextFirst;  // 0: none
};

TEST_F(RegisterList, UnlinkNamesTheNewCurrentRecordAndItsRow) {
  const UnlinkCase cases[] = {
      {"middle", 9, 5, 5, 6, 5, 1},
      {"only", 1, 1, 7, 0, 7, 0},
      {"last on row 1", 20, 20, 1, 19, 1, 1},
      {"last on row 13", 20, 20, 13, 19, 12, 1},
      {"first on row 1", 3, 1, 1, 2, 1, 2},
  };
  for (const UnlinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram();
    tenants::AddTenants(c.count);
    reg.dist = tenants::Nth(c.current);
    reg.curRec = c.row;
    CVarsel* expectCurrent = c.nextCurrent == 0 ? nullptr : tenants::Nth(c.nextCurrent);
    CVarsel* expectFirst = c.nextFirst == 0 ? nullptr : tenants::Nth(c.nextFirst);
    int oldRec = reg.curRec;
    EXPECT_EQ(UnlinkRecord(oldRec), expectCurrent);
    EXPECT_EQ(oldRec, c.nextRow);
    EXPECT_EQ(reg.curRec, c.row) << "the caller sets the row";
    EXPECT_EQ(reg.dist, nullptr);
    EXPECT_EQ(reg.fdist, expectFirst);
    ExpectConsistentList(c.count - 1);
  }
}

TEST_F(RegisterList, FreeingTheListKeepsTheCounters) {
  DeleteSpisok();
  EXPECT_EQ(reg.fdist, nullptr);
  tenants::AddTenants(5);
  reg.curRec = 3;
  DeleteSpisok();
  EXPECT_EQ(reg.fdist, nullptr);
  EXPECT_EQ(reg.dist, nullptr);
  EXPECT_EQ(reg.maxRec, 5);
  EXPECT_EQ(reg.curRec, 3);
  reg.maxRec = 0;
}

}  // namespace
