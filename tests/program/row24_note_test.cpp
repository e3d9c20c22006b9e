// The row-24 note: what a save, a receipt and a find that found nobody did, and why a Y/N
// answer was not taken, shown in place of the filler or the debug line until the next key
// or click, wherever the program waits for it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "harness.h"
#include "program/2_windows/loop.h"
#include "program/3_lists/record.h"
#include "program/4_commands/record_commands.h"
#include "base/cp866.h"
#include "program/3_lists/row24.h"
#include "tenants.h"
#include "program/2_windows/window.h"

using namespace harness;

namespace {

class Row24 : public harness::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    FreshProgram();
  }
  void TearDown() override {
    FreshProgram();
    InTempDir::TearDown();
  }
};

const char* const kLatin = "Ответ: латинская Y или N (переключите раскладку клавиатуры)";

std::string Filler() {
  std::string row;
  for (int i = 0; i < 79; ++i) row += "░";
  return row;
}

TEST(Row24Counted, TheWordForTenantsTakesTheFormItsCountTakesInRussian) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "0 квартиросъёмщиков"},   {1, "1 квартиросъёмщик"},       {2, "2 квартиросъёмщика"},
      {4, "4 квартиросъёмщика"},    {5, "5 квартиросъёмщиков"},     {11, "11 квартиросъёмщиков"},
      {12, "12 квартиросъёмщиков"}, {14, "14 квартиросъёмщиков"},   {21, "21 квартиросъёмщик"},
      {22, "22 квартиросъёмщика"},  {111, "111 квартиросъёмщиков"}, {32767, "32767 квартиросъёмщиков"},
      {101, "101 квартиросъёмщик"}, {1002, "1002 квартиросъёмщика"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(cp866::toUtf8(TenantsCounted(n)), text) << n;
}

TEST_F(Row24, ASaveAReceiptAndAMissAreToldUntilTheNextKeyOrClick) {
  files::WriteFile("reg.dat", tenants::FileOf({1, 2}));
  std::vector<std::uint8_t> before;
  std::string debugLine;
  Script script(keys::F(3), Typed("reg.dat"), keys::kEnter, Check([&] { before = Snapshot(); }), keys::F(2),
                Check([&] {
                  EXPECT_EQ(Row24Note(), "Записано: reg.dat, 2 квартиросъёмщика");
                  EXPECT_EQ(DiffSnapshot(before, 24), "") << "nothing else on the screen changes";
                }),
                keys::kDown, Check([] { EXPECT_EQ(RowText(24, 1, 79), Filler()) << "the next key ends it"; }),
                keys::kDelete, keys::F(2), Check([] { EXPECT_EQ(Row24Note(), "Записано: reg.dat, 1 квартиросъёмщик"); }),
                Click(40, 22), Check([] { EXPECT_EQ(RowText(24, 1, 79), Filler()) << "so does a click"; }));
  // while the debug line is on, the note takes its place, and then the whole line is back
  script.add(keys::F(8));
  script.add(Check([&] { debugLine = RowText(24); }));
  script.add(keys::F(5));
  script.add(Check([] { EXPECT_EQ(Row24Note(), "Квитанция: Фамилия0.txt"); }));
  script.add(keys::kUp);
  script.add(Check([&] { EXPECT_EQ(RowText(24), debugLine); }));
  script.add(keys::F(7));
  script.add(Typed("Петров"));
  script.add(keys::kEnter);
  script.add(Check([] { EXPECT_EQ(Row24Note(), "Не найден: Петров"); }));
  script.add(keys::kUp);
  script.add(Check([&] { EXPECT_EQ(RowText(24), debugLine); }));
  script.add(keys::Alt('x'));
  RunProgram(std::move(script));
}

// Save As tells its name; the note also shows over a register without a file that F2 names.
TEST_F(Row24, SaveAsAndAFirstSaveTellTheNameTyped) {
  RunProgram(Script(tenants::ShownRegister(3), keys::F(2), Typed("first.dat"), keys::kEnter,
                    Check([] { EXPECT_EQ(Row24Note(), "Записано: first.dat, 3 квартиросъёмщика"); }), keys::Ctrl('d'),
                    Typed("second.dat"), keys::kEnter,
                    Check([] { EXPECT_EQ(Row24Note(), "Записано: second.dat, 3 квартиросъёмщика"); }), keys::Alt('x')));
  EXPECT_EQ(files::ReadFile("first.dat"), files::ReadFile("second.dat"));
}

// The Russian layout's Y and N keys give н and т: the More info box refuses them as any other
// answer, and row 24 says why until the next key; the answer stays where it was typed.
TEST_F(Row24, ACyrillicAnswerInTheMoreInfoBoxIsRefusedWithTheReason) {
  tenants::StartDesktop();
  std::vector<Step> steps;
  for (int i = 0; i < 4; ++i) steps.push_back(Key(keys::kEnter));
  for (const Step& s : Typed("н")) steps.push_back(s);
  steps.push_back(Key(keys::kEnter));
  steps.push_back(Check([] {
    EXPECT_EQ(Row24Note(), kLatin);
    EXPECT_EQ(RowText(10, 29, 31), " н ") << "asked again in the same place";
  }));
  steps.push_back(Key(keys::kBackspace));
  steps.push_back(Check([] { EXPECT_EQ(RowText(24, 1, 79), Filler()); }));
  for (const char* answer : {"y", "n", "n"}) {
    for (const Step& s : Typed(answer)) steps.push_back(s);
    steps.push_back(Key(keys::kEnter));
  }
  steps.push_back(Key(keys::kEnter));  // the gas tariff: none
  UseScript(Script(steps));
  AddRecord(program);
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(reg.dist->zUsl.gaz, TRUE);
  EXPECT_EQ(reg.dist->zUsl.water, FALSE);
  // a letter that is no Cyrillic one is refused silently, as ever
  FreshProgram();
  tenants::StartDesktop();
  std::vector<Step> latin;
  for (int i = 0; i < 4; ++i) latin.push_back(Key(keys::kEnter));
  latin.push_back(Key(keys::Char('x')));
  latin.push_back(Key(keys::kEnter));
  latin.push_back(Check([] { EXPECT_EQ(RowText(24, 1, 79), Filler()); }));
  latin.push_back(Key(keys::kBackspace));
  for (const char* answer : {"n", "n", "n"}) {
    for (const Step& s : Typed(answer)) latin.push_back(s);
    latin.push_back(Key(keys::kEnter));
  }
  UseScript(Script(latin));
  AddRecord(program);
  EXPECT_TRUE(ScriptDone());
}

// The questions of the boxes (a journal's offer, an interrupted write) take one key: a
// Cyrillic letter is no answer, and row 24 says why until the next key.
TEST_F(Row24, ACyrillicLetterInABoxQuestionIsRefusedWithTheReason) {
  tenants::StartDesktop();
  std::vector<Step> steps = Typed("н");
  steps.push_back(Check([] {
    EXPECT_EQ(Row24Note(), kLatin);
    EXPECT_NE(ScreenText().find("Вопрос?"), std::string::npos) << "the box still asks";
  }));
  steps.push_back(Key(keys::Char('x')));
  steps.push_back(Check([] { EXPECT_EQ(RowText(24, 1, 79), Filler()) << "a Latin letter is refused silently"; }));
  for (const Step& s : Typed("т")) steps.push_back(s);
  steps.push_back(Check([] { EXPECT_EQ(Row24Note(), kLatin); }));
  steps.push_back(Key(keys::Char('n')));
  UseScript(Script(steps));
  EXPECT_EQ(AskBox(waits, WarningCaption(), {cp866::fromUtf8("Вопрос?")}), FALSE);
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(RowText(24, 1, 79), Filler()) << "the answer ended the note";
}

}  // namespace
