// Deleting the current tenant: the window keeps its scroll position around the record that
// takes the deleted one's place.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/record.h"
#include "program/4_commands/record_commands.h"
#include "tenants.h"
#include "program/2_windows/window.h"

using namespace harness;
using tenants::Range;

namespace {

// Each test builds a numbered register, puts the current tenant on a chosen row and deletes it,
// either by calling DeleteRecord directly or by sending the Delete key through the program's loop.
// The checks then compare the shared `reg` state (current record, its row, the count) with the
// rows on the screen, since the two must agree after a delete.
class RegisterDelete : public tenants::OnDesktop {};

// Shows tenant `last` of `count` on row 1, as a find leaves it.
void ShowFromRowOne(int count, int last) {
  tenants::AddTenants(count);
  DrawWindow(RegisterCaption());
  reg.dist = tenants::Nth(last);
  reg.curRec = 1;
  OutputRecord(reg, kCurrentRow);
}

// Pads the expected rows with zeros, which stand for blank rows: 12 tenants left in the 13-row
// window need one zero.
std::vector<int> WithBlanks(std::vector<int> shown, int blanks) {
  shown.insert(shown.end(), static_cast<std::size_t>(blanks), 0);
  return shown;
}

// `shown` and `current` use the tenants' numbers from before the delete, while `row` and `count`
// are the state after it.
struct DeleteCase {
  const char* name;
  std::function<void()> setup;
  std::vector<int> shown;  // the rows afterwards
  int current, row, count;
};

TEST_F(RegisterDelete, TheNextRecordTakesTheRowOrThePreviousOneAtTheEnd) {
  const std::vector<DeleteCase> cases = {
      {"nine, the fifth current",
       [] {
         tenants::AddTenants(9);
         tenants::ShowRegister();
         tenants::Move(4);
       },
       {1, 2, 3, 4, 6, 7, 8, 9}, 6, 5, 8},
      {"the first on row 1",
       [] {
         tenants::AddTenants(15);
         tenants::ShowRegister();
       },
       Range(2, 14), 2, 1, 14},
      {"the last, alone on row 1", [] { ShowFromRowOne(20, 20); }, {19}, 19, 1, 19},
      {"twenty, the last current on row 13",
       [] {
         tenants::AddTenants(20);
         tenants::ShowRegister();
         // Tenant 20 is now on row 13 with 8 at the top; the top stays, so 19 becomes current on
         // row 12.
         tenants::Move(19);
       },
       Range(8, 19), 19, 12, 19},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest sets the fixture up once per test, so each case repeats it to start from an empty
    // register; otherwise the counts would add up.
    SetUp();
    c.setup();
    // Taken before the delete, because positions shift afterwards: with tenant 5 of nine gone, the
    // sixth place holds tenant 7.
    CVarsel* expected = tenants::Nth(c.current);
    UseScript(Script());
    DeleteRecord(program);
    EXPECT_EQ(reg.dist, expected);
    EXPECT_EQ(reg.curRec, c.row);
    EXPECT_EQ(reg.maxRec, c.count);
    EXPECT_REGISTER_ROWS(WithBlanks(c.shown, 13 - static_cast<int>(c.shown.size())), c.row);
    EXPECT_EQ(RowText(4, 4, 36), "╔═Информация о квартиросъемщиках═");
  }
}

TEST_F(RegisterDelete, TheOnlyTenantLeavesTheEmptyWindow) {
  tenants::AddTenants(1);
  tenants::ShowRegister();
  reg.curRec = 1;
  DeleteRecord(program);
  EXPECT_EQ(reg.fdist, nullptr);
  EXPECT_EQ(reg.dist, nullptr);
  EXPECT_EQ(reg.maxRec, 0);
  EXPECT_EQ(reg.curRec, 1);
  EXPECT_REGISTER_ROWS({}, 0);
  EXPECT_EQ(RowText(5, 6, 13), "Фамилия ");
}

TEST_F(RegisterDelete, AnEmptyRegisterDrawsNothing) {
  const auto before = Snapshot();
  // A row other than 1 shows that the delete leaves even the row number alone when there is no
  // tenant.
  reg.curRec = 4;
  DeleteRecord(program);
  EXPECT_EQ(DiffSnapshot(before), "");
  EXPECT_EQ(reg.curRec, 4);
  EXPECT_EQ(reg.maxRec, 0);
}

TEST_F(RegisterDelete, TheDeleteKeyRemovesTheCurrentTenant) {
  tenants::AddTenants(3);
  tenants::ShowRegister();
  tenants::Move(1);
  // The pointer is kept from before the run, since tenant 3 is second in the list once tenant 2 is
  // deleted.
  CVarsel* third = tenants::Nth(3);
  RunProgram(Script(keys::kDelete, Check([third] {
                      EXPECT_EQ(reg.maxRec, 2);
                      EXPECT_EQ(reg.dist, third);
                      EXPECT_EQ(reg.curRec, 2);
                      EXPECT_REGISTER_ROWS({1, 3}, 2);
                    }),
                    keys::Alt('x')));
}

}  // namespace
