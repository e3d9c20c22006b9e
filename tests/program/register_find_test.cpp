// Finding a tenant by last name: the "Find record" box, the match, the window afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/record.h"
#include "program/4_commands/record_commands.h"
#include "tenants.h"

using namespace harness;
using tenants::Pad;
using tenants::Range;

namespace {

class RegisterFind : public tenants::OnDesktop {};

// Runs FindRecord on `text` typed and ended with `end`; checks that it read every key.
void Find(const std::string& text, std::uint16_t end = keys::kEnter) {
  std::vector<Step> steps = Typed(text);
  steps.push_back(Key(end));
  UseScript(Script(steps));
  FindRecord(program);
  EXPECT_TRUE(ScriptDone());
}

std::vector<int> WithBlanks(std::vector<int> shown) {
  shown.resize(13, 0);
  return shown;
}

TEST_F(RegisterFind, TheFifthOfNineStandsOnRowOneWithItsSuccessors) {
  tenants::AddTenants(9);
  tenants::ShowRegister();
  tenants::Move(4);  // finding the current tenant redraws the window too
  Find("Фамилия05");
  EXPECT_EQ(reg.dist, tenants::Nth(5));
  EXPECT_EQ(reg.curRec, 1);
  EXPECT_EQ(reg.maxRec, 9);
  EXPECT_REGISTER_ROWS(WithBlanks(Range(5, 9)), 1);
}

TEST_F(RegisterFind, TheLastOfTwentyStandsAloneAndMovingUpScrollsTheOthersIn) {
  tenants::AddTenants(20);
  tenants::ShowRegister();
  Find("Фамилия20", keys::kEsc);
  EXPECT_EQ(reg.dist, tenants::Nth(20));
  EXPECT_REGISTER_ROWS(WithBlanks({20}), 1);
  const auto found = Snapshot();
  MoveTo(reg, 2);
  EXPECT_EQ(DiffSnapshot(found), "");
  MoveTo(reg, 1);
  EXPECT_EQ(reg.curRec, 1);
  EXPECT_EQ(reg.dist, tenants::Nth(19));
  EXPECT_REGISTER_ROWS(WithBlanks({19, 20}), 1);
}

TEST_F(RegisterFind, TheFirstOfTwoWithTheSameNameIsFoundEvenWhenTheSecondIsCurrent) {
  tenants::AddTenant({"Сидоров", "Антон", "", ""});
  tenants::AddTenant(tenants::Numbered(2));
  tenants::AddTenant({"Сидоров", "Борис", "", ""});
  tenants::ShowRegister();
  tenants::Move(2);
  Find("Сидоров");
  EXPECT_EQ(reg.dist, reg.fdist);
  EXPECT_EQ(reg.curRec, 1);
  EXPECT_EQ(RowText(7, 6, 30), Pad("Сидоров", 13) + " Антон      ");
  EXPECT_EQ(RowText(9, 6, 30), Pad("Сидоров", 13) + " Борис      ");
}

TEST_F(RegisterFind, AMissLeavesScreenAndStateExactlyAsTheyWere) {
  const std::vector<std::pair<std::string, std::uint16_t>> misses = {
      {"фамилия05", keys::kEnter},      // one letter differs in case
      {"Фамилия0", keys::kEnter},       // a prefix
      {"Фамилия05 ", keys::kEnter},     // a trailing blank
      {"Фамилия05ABCD", keys::kEnter},  // longer than a last name can be
      {"", keys::kEnter},               // nothing typed: no search at all
      {"", keys::kEsc},
  };
  for (const auto& [text, end] : misses) {
    SCOPED_TRACE(text);
    SetUp();
    tenants::AddTenants(9);
    tenants::AddTenant({"", "Пустой", "", ""});  // nothing typed does not find an empty name
    tenants::ShowRegister();
    tenants::Move(3);
    CVarsel* current = reg.dist;
    const auto before = Snapshot();
    Find(text, end);
    EXPECT_EQ(reg.dist, current);
    EXPECT_EQ(reg.curRec, 4);
    EXPECT_EQ(reg.maxRec, 10);
    // row 24 names the last name no tenant has; with nothing typed nothing was looked for
    EXPECT_EQ(DiffSnapshot(before, 24), "");
    const std::string told = "Не найден: " + text;
    EXPECT_EQ(Row24Note(), text.empty() ? "" : told.substr(0, told.find_last_not_of(' ') + 1));
  }
}

TEST_F(RegisterFind, AnEmptyRegisterShowsNoBox) {
  const auto before = Snapshot();
  UseScript(Script());
  FindRecord(program);
  EXPECT_EQ(DiffSnapshot(before), "");
  EXPECT_EQ(reg.dist, nullptr);
}

TEST_F(RegisterFind, TheBoxAndTwentyCharactersTypedPastTheBlueField) {
  tenants::AddTenants(3);
  tenants::ShowRegister();
  std::string rule;
  for (int i = 0; i < 37; ++i) rule += "═";
  std::string bottomLine;
  for (int i = 0; i < 49; ++i) bottomLine += "═";
  std::vector<Step> steps = Typed("ABCDEFGHIJKLMNOPQRSTUV");
  steps.push_back(Check([&] {
    EXPECT_SCREEN(15, 7,
                  {"╔═Find record" + rule + "╗",
                   "║" + Pad("", 49) + "║  ",
                   "║ Enter title:  ABCDEFGHIJKLMNOPQRST" + Pad("", 14) + "║  ",
                   "║" + Pad("", 49) + "║  ",
                   "╚" + bottomLine + "╝  ",
                   Pad("", 53)},
                  {std::string(51, 'w'),
                   "w" + std::string(49, 'w') + "wss",
                   "wwktttttttttttt" + std::string(21, 'f') + std::string(14, 'w') + "wss",
                   "w" + std::string(49, 'w') + "wss",
                   std::string(51, 'w') + "ss",
                   "m" + std::string(52, 's')},
                  {{'w', 0x7F}, {'k', 0x7C}, {'t', 0x70}, {'f', 0x1F}, {'s', 0x08}, {'m', 0x5F}});
  }));
  steps.push_back(Key(keys::kEnter));
  const auto before = Snapshot();
  UseScript(Script(steps));
  FindRecord(program);
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(DiffSnapshot(before, 24), "") << "no tenant is called so";
  EXPECT_EQ(Row24Note(), "Не найден: ABCDEFGHIJKLMNOPQRST");
}

TEST_F(RegisterFind, TheFindKeyOpensTheBox) {
  tenants::AddTenants(3);
  std::vector<Step> steps = {Key(keys::F(7))};
  std::vector<Step> name = Typed("Фамилия02");
  steps.insert(steps.end(), name.begin(), name.end());
  steps.push_back(Key(keys::kEnter));
  steps.push_back(Check([] {
    EXPECT_EQ(reg.dist, tenants::Nth(2));
    EXPECT_REGISTER_ROWS(WithBlanks({2, 3}), 1);
  }));
  steps.push_back(Key(keys::Alt('x')));
  RunProgram(Script(steps));
}

}  // namespace
