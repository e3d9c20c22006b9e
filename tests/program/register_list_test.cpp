// The tenant list: the blank record, append, unlink and freeing the list.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "harness.h"
#include "program/3_lists/record.h"
#include "tenants.h"
#include "register/record_image.h"
#include "program/3_lists/list_bytes.h"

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
  ASSERT_TRUE(AppendRecord(reg));
  ClearRecordData(reg);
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
  ClearRecordData(reg);
  EXPECT_EQ(ImageOf(*second), BlankImage('x'));
  EXPECT_EQ(second->prev, tenants::Nth(1));
  EXPECT_EQ(second->next, tenants::Nth(3));
}

TEST_F(RegisterList, AppendToAnEmptyListMakesTheFirstAndCurrentRecord) {
  ASSERT_TRUE(AppendRecord(reg));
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
  ASSERT_TRUE(AppendRecord(reg));
  EXPECT_EQ(reg.fdist, first);
  EXPECT_EQ(reg.dist->prev, third);
  EXPECT_EQ(third->next, reg.dist);
  EXPECT_EQ(reg.dist->next, nullptr);
  ExpectConsistentList(4);
}

TEST_F(RegisterList, AppendRefusesAtTheLargestCountTheFileCanHold) {
  reg.maxRec = kMaxTenants - 1;
  ASSERT_TRUE(AppendRecord(reg));
  CVarsel* only = reg.fdist;
  EXPECT_FALSE(AppendRecord(reg));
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
    EXPECT_EQ(UnlinkRecord(reg, oldRec), expectCurrent);
    EXPECT_EQ(oldRec, c.nextRow);
    EXPECT_EQ(reg.curRec, c.row) << "the caller sets the row";
    EXPECT_EQ(reg.dist, nullptr);
    EXPECT_EQ(reg.fdist, expectFirst);
    ExpectConsistentList(c.count - 1);
  }
}

TEST_F(RegisterList, FreeingTheListKeepsTheCounters) {
  DeleteSpisok(reg);
  EXPECT_EQ(reg.fdist, nullptr);
  tenants::AddTenants(5);
  reg.curRec = 3;
  DeleteSpisok(reg);
  EXPECT_EQ(reg.fdist, nullptr);
  EXPECT_EQ(reg.dist, nullptr);
  EXPECT_EQ(reg.maxRec, 5);
  EXPECT_EQ(reg.curRec, 3);
  reg.maxRec = 0;
}

// A full register fills more than one of the blocks tenants are kept in: a read links every
// tenant in a place of its own, deletes give places back, adds take them again, and freeing
// the list gives every place back, as does a read of a file that ends before its count.
TEST_F(RegisterList, TenantsKeepTheirPlacesThroughReadDeleteAddAndFree) {
  const int before = RecordPlacesInUse();
  std::vector<int> numbers = tenants::Range(1, kMaxTenants);
  const std::string file = tenants::FileOf(numbers);
  ASSERT_TRUE(LoadRegister(reg, reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  EXPECT_EQ(RecordPlacesInUse(), before + kMaxTenants);
  std::set<const CVarsel*> places;
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next) places.insert(r);
  EXPECT_EQ(places.size(), static_cast<std::size_t>(kMaxTenants));

  // every third tenant deleted, then as many added at the end
  int deleted = 0;
  reg.dist = reg.fdist;
  for (int n = 1; reg.dist != nullptr; ++n) {
    if (n % 3 != 0) {
      reg.dist = reg.dist->next;
      continue;
    }
    int row = 1;
    CVarsel* next = reg.dist->next;
    UnlinkRecord(reg, row);
    reg.dist = next;
    ++deleted;
  }
  EXPECT_EQ(RecordPlacesInUse(), before + kMaxTenants - deleted);
  for (int i = 0; i < deleted; ++i) {
    reg.dist = nullptr;
    ASSERT_TRUE(AppendRecord(reg));
    ClearRecordData(reg);
  }
  ExpectConsistentList(kMaxTenants);
  EXPECT_EQ(RecordPlacesInUse(), before + kMaxTenants);
  // the tenants that stayed, in order, then the blank ones added
  const CVarsel* r = reg.fdist;
  int wrong = 0;
  for (int n : numbers) {
    if (n % 3 == 0) continue;
    const TenantRecord want = tenants::RecordOf(tenants::Numbered(n));
    if (std::memcmp(static_cast<const TenantRecord*>(r), &want, sizeof want) != 0) ++wrong;
    r = r->next;
  }
  for (; r != nullptr; r = r->next)
    if (ImageOf(*r) != BlankImage(0)) ++wrong;
  EXPECT_EQ(wrong, 0);

  DeleteSpisok(reg);
  reg.maxRec = 0;
  EXPECT_EQ(RecordPlacesInUse(), before);

  // a count of 32767 over three records: the places taken for the rest go back
  std::string shortFile = tenants::FileOf({1, 2, 3});
  shortFile[0] = static_cast<char>(kMaxTenants & 0xFF);
  shortFile[1] = static_cast<char>(kMaxTenants >> 8);
  EXPECT_FALSE(LoadRegister(reg, reinterpret_cast<const std::uint8_t*>(shortFile.data()), shortFile.size()));
  EXPECT_EQ(tenants::ListNumbers(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(RecordPlacesInUse(), before + 3);
}

// Tenants are made and freed on more than one thread (a merge frees the old list on one of
// its own while the clerk adds): no place is handed to two of them at once.
TEST_F(RegisterList, TenantsMadeAndFreedOnTwoThreadsAtOnceStayApart) {
  const int before = RecordPlacesInUse();
  auto churn = [](std::int32_t stamp, bool& apart) {
    std::vector<CVarsel*> held;
    for (int round = 0; round < 20; ++round) {
      for (int i = 0; i < 3000; ++i) {
        auto* r = new CVarsel{};
        r->origin = stamp + i;
        held.push_back(r);
      }
      for (std::size_t i = 0; i < held.size(); ++i)
        if (held[i]->origin != stamp + static_cast<std::int32_t>(i)) apart = false;
      // every other one freed first, so that the places come back out of order
      for (std::size_t i = 0; i < held.size(); i += 2) delete held[i];
      for (std::size_t i = 1; i < held.size(); i += 2) delete held[i];
      held.clear();
    }
  };
  bool apartThere = true, apartHere = true;
  std::thread other([&] { churn(1000000, apartThere); });
  churn(0, apartHere);
  other.join();
  EXPECT_TRUE(apartThere);
  EXPECT_TRUE(apartHere);
  EXPECT_EQ(RecordPlacesInUse(), before);
}

}  // namespace
