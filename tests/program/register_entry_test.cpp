// Adding a tenant: the row typed in place, the "More info" box, the derived fields.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "base/cp866.h"
#include "harness.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/record.h"
#include "program/4_commands/record_commands.h"
#include "tenants.h"

using namespace harness;
using tenants::kRegisterLegend;
using tenants::Pad;
using tenants::Range;
using tenants::Tenant;

namespace {

// Drives the entry of a tenant with scripted keystrokes and checks the screen, the counters and
// the stored record. The helpers below turn a tenant, the y/n answers and the tariffs into Steps,
// and a Check put between two keys looks at the program in the middle of the entry. Add installs a
// script, calls AddRecord and requires that the keys were used up. The order of the steps is the
// order of the prompts: four row fields, three answers, then one tariff for each yes. The tests
// share the globals reg and program, so those that loop over cases call SetUp again for each one.
const Tenant kIvanov = {"Иванов", "Пётр", "Сергеевич", "ул. Ленина, 5, кв. 12"};

class RegisterEntry : public tenants::OnDesktop {};

void Append(std::vector<Step>& steps, const std::vector<Step>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
}

// The keys of the four row fields, each ended with Enter.
std::vector<Step> RowKeys(const Tenant& t) {
  std::vector<Step> steps;
  // The order is that of the fields on the row. An empty field adds no character keys, only its
  // Enter.
  for (const std::string* field : {&t.lastName, &t.firstName, &t.name, &t.addr}) {
    Append(steps, Typed(*field));
    steps.push_back(Key(keys::kEnter));
  }
  return steps;
}

// The keys of the answers (one letter each) and of the tariffs, each ended with Enter.
std::vector<Step> InfoKeys(const std::string& answers, const std::vector<std::string>& tariffs) {
  std::vector<Step> steps;
  for (char a : answers) {
    // The cast keeps a char with the high bit set from turning negative on its way into the key
    // code.
    steps.push_back(Key(keys::Char(static_cast<unsigned char>(a))));
    steps.push_back(Key(keys::kEnter));
  }
  // The tariffs must match the yes answers in number and order: "yny" takes two, gas first and
  // then light.
  for (const std::string& t : tariffs) {
    Append(steps, Typed(t));
    steps.push_back(Key(keys::kEnter));
  }
  return steps;
}

std::vector<Step> EntryKeys(const Tenant& t, const std::string& answers,
                            const std::vector<std::string>& tariffs) {
  // The "More info" box opens only after the address is ended, so the row keys come first.
  std::vector<Step> steps = RowKeys(t);
  Append(steps, InfoKeys(answers, tariffs));
  return steps;
}

void ExpectText(const char* field, const std::string& utf8) {
  // The record holds CP866 bytes, so they are converted before being compared with the UTF-8
  // literal. The length stops at the terminator or after 25 bytes.
  EXPECT_EQ(cp866::toUtf8(std::string(field, strnlen(field, 25))), utf8);
}

// Runs AddRecord on the keys and checks that it read them all.
void Add(Script script) {
  // The script has to be in place before AddRecord starts to read keys.
  UseScript(std::move(script));
  AddRecord(program);
  EXPECT_TRUE(ScriptDone()) << "the entry ended before the end of the script";
}

// The box after the answers y, y, y and the tariffs 100, 25, 7, in an otherwise empty
// window: columns 17 to 72, rows 7 to 16.
const std::vector<std::string> kBoxText = {
    "╔═More info" + std::string() + [] {
      // The title "╔═More info" takes 11 cells, so 42 more and the corner make the 54 cells of the
      // frame. The last two cells of the 56 compared lie to the right of it.
      std::string s;
      for (int i = 0; i < 42; ++i) s += "═";
      return s;
    }() + "╗  ",
    "║" + Pad("", 52) + "║  ",
    "║ " + Pad("Предоставляемые услуги:", 51) + "║  ",
    "║ Газ(Y/N):  y   Вода(Y/N):  y  Свет(Y/N):  y" + Pad("", 8) + "║  ",
    "║" + Pad("", 52) + "║  ",
    "║ " + Pad("Тарифы на услуги:", 51) + "║  ",
    "║ Газ:  100      Вода:  25      Свет:  7   " + Pad("", 10) + "║  ",
    "║" + Pad("", 52) + "║  ",
    [] {
      std::string s = "╚";
      for (int i = 0; i < 52; ++i) s += "═";
      return s + "╝  ";
    }(),
    Pad("", 56),
};
// One letter for each cell of kBoxText. The shadow is two cells wide on the right and one row high
// below, shifted from the box: the top right "mm" and the bottom left "m" are still window colour.
// The 'k' in the two heading rows is their first letter, at column 19.
const std::vector<std::string> kBoxAttrs = {
    std::string(54, 'i') + "mm",
    "i" + std::string(52, 'o') + "iss",
    "io" + std::string("k") + std::string(50, 'o') + "iss",
    "i" + std::string(52, 'o') + "iss",
    "i" + std::string(52, 'o') + "iss",
    "io" + std::string("k") + std::string(50, 'o') + "iss",
    "i" + std::string(52, 'o') + "iss",
    "i" + std::string(52, 'o') + "iss",
    std::string(54, 'i') + "ss",
    "m" + std::string(55, 's'),
};
// In each attribute byte the high digit is the background and the low one the text colour: 0x3F is
// white on cyan, 0x08 dark grey on black.
const Legend kBoxLegend = {{'i', 0x3F}, {'o', 0x30}, {'k', 0x3C}, {'s', 0x08}, {'m', 0x5F}};

TEST_F(RegisterEntry, FirstTenantOfAnEmptyRegisterThroughTheInsertKey) {
  FreshProgram();
  std::vector<Step> steps = {Key(keys::kInsert)};
  Append(steps, Typed("Иванов"));
  // Runs while the last name is still being typed: the new record is already linked, counted and
  // current before its first Enter.
  steps.push_back(Check([] {
    EXPECT_EQ(reg.maxRec, 1);
    EXPECT_EQ(reg.curRec, 1);
    EXPECT_TRUE(console::cursorState().visible);
    EXPECT_EQ(RowText(4, 4, 36), "╔═Информация о квартиросъемщиках═");
    // typed in black on magenta, the colour the empty window leaves
    EXPECT_SCREEN(5, 7, {" Иванов  "}, {"mhhhhhhmm"}, {{'m', 0x5F}, {'h', 0x50}});
    for (int row = 8; row <= 19; ++row)
      EXPECT_SCREEN(6, row, {tenants::EmptyRow()}, {std::string(66, 'm')}, kRegisterLegend);
  }));
  steps.push_back(Key(keys::kEnter));
  Append(steps, Typed("Пётр"));
  steps.push_back(Key(keys::kEnter));
  Append(steps, Typed("Сергеевич"));
  steps.push_back(Key(keys::kEnter));
  Append(steps, Typed("ул. Ленина, 5, кв. 12"));
  steps.push_back(Key(keys::kEnter));
  Append(steps, InfoKeys("yyy", {"100", "25"}));
  // The last tariff is typed without its Enter, so that the next check still finds the box open.
  Append(steps, Typed("7"));
  steps.push_back(Check([] { EXPECT_SCREEN(17, 7, kBoxText, kBoxAttrs, kBoxLegend); }));
  steps.push_back(Key(keys::kEnter));
  // After the last Enter the box is gone, the cursor is hidden and the row has taken the colour of
  // the current one.
  steps.push_back(Check([] {
    EXPECT_EQ(reg.curRec, 1);
    EXPECT_EQ(reg.maxRec, 1);
    EXPECT_FALSE(console::cursorState().visible);
    EXPECT_SCREEN(6, 7, {tenants::RowOf(kIvanov)}, {std::string(66, 'c')}, kRegisterLegend);
    for (int row = 8; row <= 19; ++row)
      EXPECT_SCREEN(6, row, {tenants::EmptyRow()}, {std::string(66, 'm')}, kRegisterLegend);
    ExpectText(reg.dist->zLastName, "Иванов");
    ExpectText(reg.dist->zAddr, "ул. Ленина, 5, кв. 12");
    EXPECT_EQ(reg.dist->zUsl.gaz, TRUE);
    EXPECT_EQ(reg.dist->zUsl.water, TRUE);
    EXPECT_EQ(reg.dist->zUsl.light, TRUE);
    // One letter for each service received, in the order gas, water, light.
    EXPECT_STREQ(reg.dist->zUVal, "GWL");
    EXPECT_STREQ(reg.dist->zTar.gaz, "100");
    EXPECT_STREQ(reg.dist->zTar.water, "25");
    EXPECT_STREQ(reg.dist->zTar.light, "7");
    // The sum of the three tariffs: 100 + 25 + 7 = 132.
    EXPECT_EQ(reg.dist->zMonthInfo, 132);
  }));
  // The script runs the whole main loop here, so it has to end with the key that leaves it.
  steps.push_back(Key(keys::Alt('x')));
  RunProgram(Script(steps));
}

TEST_F(RegisterEntry, ThirdTenantTakesRowThreeWithoutScrolling) {
  tenants::AddTenants(2);
  tenants::ShowRegister();
  // From the first tenant one step down: the second is current when the entry starts.
  tenants::Move(1);
  const Tenant petrov = {"Петров", "Иван", "Иванович", "пр. Мира, 1"};
  std::vector<Step> steps = RowKeys(petrov);
  // "Петров" is six keys, so index 6 lies between its last letter and the Enter. A last name of
  // another length would need another index.
  steps.insert(steps.begin() + 6, Check([] {
                 // the former current row lost its highlight
                 EXPECT_SCREEN(6, 7,
                               {tenants::RowOf(tenants::Numbered(1)),
                                tenants::RowOf(tenants::Numbered(2))},
                               {std::string(66, 'r'), std::string(66, 'r')},
                               kRegisterLegend);
                 // Tenant 3 stands on screen row 7 + 3 - 1 = 9. Only the six typed cells have the
                 // row colour, the seventh is still that of the empty window.
                 EXPECT_SCREEN(6, 9, {"Петров "}, {"rrrrrrm"}, kRegisterLegend);
                 EXPECT_EQ(reg.curRec, 3);
               }));
  Append(steps, InfoKeys("nnn", {}));
  Add(Script(steps));
  EXPECT_EQ(reg.curRec, 3);
  EXPECT_EQ(reg.maxRec, 3);
  EXPECT_EQ(reg.dist, tenants::Nth(3));
  EXPECT_SCREEN(6, 7,
                {tenants::RowOf(tenants::Numbered(1)), tenants::RowOf(tenants::Numbered(2)),
                 tenants::RowOf(petrov), tenants::EmptyRow()},
                {std::string(66, 'r'), std::string(66, 'r'), std::string(66, 'c'),
                 std::string(66, 'm')},
                kRegisterLegend);
}

// The window shows 13 tenants, on screen rows 7 to 19. With all of them taken, the new one has to
// push the first out: 2 to 13 move up and the thirteenth row is free for typing.
TEST_F(RegisterEntry, FourteenthTenantRedrawsTheWindowWithItOnTheLastRow) {
  tenants::AddTenants(13);
  tenants::ShowRegister();
  tenants::Move(12);
  // This check comes before any key, so it sees the window as redrawn for the entry. The 0 added
  // to the list is the blank row, and the 0 passed to the macro says that no row is highlighted.
  std::vector<Step> steps = {Check([] {
    EXPECT_EQ(reg.curRec, 13);
    std::vector<int> shown = Range(2, 13);
    shown.push_back(0);
    EXPECT_REGISTER_ROWS(shown, 0);
  })};
  Append(steps, EntryKeys(tenants::Numbered(14), "nnn", {}));
  Add(Script(steps));
  // curRec is the row in the window and not the number in the list: tenant 14 stands on row 13.
  EXPECT_EQ(reg.curRec, 13);
  EXPECT_EQ(reg.maxRec, 14);
  EXPECT_REGISTER_ROWS(Range(2, 14), 13);
}

// One set of answers with what it should store. The tariffs hold only the values that are asked
// for, so their number equals the number of yes answers.
struct AnswerCase {
  const char* answers;
  BOOL gaz, water, light;
  const char* letters;
  std::vector<std::string> tariffs;
  const char* tariffRow;  // screen row 13, columns 19 to 59, while the last tariff is typed
  int sum;
};

TEST_F(RegisterEntry, AnswersSetTheFlagsAndLettersAndAskOnlyTheTariffsReceived) {
  // With "nyy" the gas tariff is skipped: 3 goes to water and 4 to light, the letters are "WL",
  // the sum is 7, and the 15 cells of the gas column stay blank. "Nyn" shows that a capital letter
  // is taken too.
  const std::vector<AnswerCase> cases = {
      {"nyy", FALSE, TRUE, TRUE, "WL", {"3", "4"}, "               Вода:  3       Свет:  4   ", 7},
      {"yny", TRUE, FALSE, TRUE, "GL", {"3", "4"}, "Газ:  3                       Свет:  4   ", 7},
      {"ynn", TRUE, FALSE, FALSE, "G", {"3"}, "Газ:  3                                  ", 3},
      {"Nyn", FALSE, TRUE, FALSE, "W", {"3"}, "               Вода:  3                  ", 3},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.answers);
    // Each case needs an empty register again, since reg.dist must be the tenant just entered.
    SetUp();
    std::vector<Step> steps = EntryKeys(kIvanov, c.answers, c.tariffs);
    // Goes in before the final Enter, while the box is still on the screen.
    steps.insert(steps.end() - 1, Check([&c] {
                   EXPECT_EQ(RowText(12, 19, 36), "Тарифы на услуги: ");
                   EXPECT_EQ(RowText(13, 19, 59), c.tariffRow);
                 }));
    Add(Script(steps));
    EXPECT_EQ(reg.dist->zUsl.gaz, c.gaz);
    EXPECT_EQ(reg.dist->zUsl.water, c.water);
    EXPECT_EQ(reg.dist->zUsl.light, c.light);
    EXPECT_STREQ(reg.dist->zUVal, c.letters);
    EXPECT_EQ(reg.dist->zMonthInfo, c.sum);
  }
}

TEST_F(RegisterEntry, AllNoAsksNoTariffAndSumsZero) {
  // The third answer is the last key, so the entry must end there without waiting for a tariff.
  Add(Script(EntryKeys(kIvanov, "nnn", {})));
  EXPECT_EQ(reg.dist->zUsl.gaz, FALSE);
  EXPECT_EQ(reg.dist->zUsl.water, FALSE);
  EXPECT_EQ(reg.dist->zUsl.light, FALSE);
  EXPECT_STREQ(reg.dist->zUVal, "");
  EXPECT_STREQ(reg.dist->zTar.gaz, "");
  EXPECT_EQ(reg.dist->zMonthInfo, 0);
}

TEST_F(RegisterEntry, WrongAnswersAreAskedAgainAtTheSamePlace) {
  std::vector<Step> steps = RowKeys(kIvanov);
  // Two refusals: a letter that is neither y nor n, then Enter with nothing new typed.
  Append(steps, {Key(keys::Char('x')), Key(keys::kEnter), Key(keys::kEnter)});
  // The answer cell is column 30. It still shows the refused letter, and the question has not
  // moved on to water.
  steps.push_back(Check([] { EXPECT_EQ(RowText(10, 29, 31), " x "); }));
  Append(steps, InfoKeys("Ynn", {"5"}));
  Add(Script(steps));
  EXPECT_EQ(reg.dist->zUsl.gaz, TRUE);
  EXPECT_EQ(reg.dist->zMonthInfo, 5);
}

TEST_F(RegisterEntry, MonthlySumIsTheSumOfTheTariffs) {
  struct Case {
    std::vector<std::string> tariffs;
    int sum;
  };
  // 29997 is the largest sum three tariffs of four digits can give. "007" counts as 7 and an empty
  // tariff as 0.
  const std::vector<Case> cases = {
      {{"100", "25", "7"}, 132}, {{"9999", "9999", "9999"}, 29997}, {{"007", "", "0"}, 7}, {{"", "", ""}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sum);
    SetUp();
    Add(Script(EntryKeys(kIvanov, "yyy", c.tariffs)));
    EXPECT_EQ(reg.dist->zMonthInfo, c.sum);
    // The text is kept beside the number it counts for: "007" stays "007" in the record.
    EXPECT_EQ(std::string(reg.dist->zTar.gaz), c.tariffs[0]) << "stored as typed";
    EXPECT_EQ(std::string(reg.dist->zTar.light), c.tariffs[2]);
  }
}

// A tariff is at most 4 digits (IsTariffText, as import and check take it). Anything else is
// asked again in the same place with the field emptied on screen and in the record, so that
// Enter alone then gives an empty tariff, which counts 0; row 24 says why until the next key.
TEST_F(RegisterEntry, ATariffThatIsNotDigitsIsAskedAgainInTheSamePlaceEmptied) {
  // None of these is longer than 4 characters, so it is the characters that get them refused.
  // "12a" shows that leading digits are not enough, " 42" and "+8" that a blank or a sign in front
  // is not skipped.
  for (const std::string refused : {"12a", "-5", "abc", " 42", "+8", "45.5", "12,5"}) {
    for (const std::string& then : {std::string("12"), std::string()}) {
      SCOPED_TRACE(refused + " then \"" + then + "\"");
      SetUp();
      std::vector<Step> steps = EntryKeys(kIvanov, "ynn", {refused});
      // EntryKeys ended the refused text with Enter, so this check runs after the refusal and
      // before the next key, while the note is still on row 24.
      steps.push_back(Check([] {
        EXPECT_EQ(RowText(13, 25, 29), "     ") << "the field is emptied on screen";
        EXPECT_STREQ(reg.dist->zTar.gaz, "") << "and in the record";
        EXPECT_EQ(Row24Note(), "Тариф: целое число, не больше 4 цифр");
      }));
      Append(steps, Typed(then));
      steps.push_back(Key(keys::kEnter));
      Add(Script(steps));
      EXPECT_EQ(std::string(reg.dist->zTar.gaz), then);
      EXPECT_EQ(reg.dist->zMonthInfo, then.empty() ? 0 : 12);
      // The record to compare with is built without the keyboard: a blank one that receives gas
      // and gets the accepted text.
      const TenantRecord typedAtOnce = [&] {
        TenantRecord r = BlankRecord();
        ReceiveService(r, Service::kGas);
        PutText(r.zTar.gaz, then);
        return r;
      }();
      // Compares the bytes behind the terminator too, where the rest of a longer refused text such
      // as "45.5" could remain unseen by a string comparison.
      EXPECT_EQ(std::memcmp(&reg.dist->zTar, &typedAtOnce.zTar, sizeof typedAtOnce.zTar), 0)
          << "the bytes are those of the tariff typed at once";
    }
  }
}

TEST_F(RegisterEntry, RowFieldsLeftEmptyDrawAsBlanks) {
  Add(Script(EntryKeys({"", "", "", ""}, "nnn", {})));
  EXPECT_STREQ(reg.dist->zLastName, "");
  EXPECT_STREQ(reg.dist->zAddr, "");
  EXPECT_SCREEN(6, 7, {tenants::EmptyRow()}, {std::string(66, 'c')}, kRegisterLegend);
}

TEST_F(RegisterEntry, TheBoxLeavesTheCellsUnderItAsTheyWere) {
  tenants::AddTenants(9);
  tenants::ShowRegister();
  tenants::Move(4);
  // The record is appended, placed on row 10 and cleared by hand, because SetRecordData is called
  // directly below and fills the current record.
  ASSERT_TRUE(AppendRecord(reg));
  reg.curRec = 10;
  ClearRecordData(reg);
  std::vector<std::uint8_t> before;
  std::vector<Step> steps = RowKeys(kIvanov);
  // Taken after the address is typed and before its Enter, the last moment before the box covers
  // the window.
  steps.insert(steps.end() - 1, Check([&before] { before = Snapshot(); }));
  Append(steps, InfoKeys("yyy", {"1", "2", "3"}));
  UseScript(Script(steps));
  SetRecordData(program);
  EXPECT_TRUE(ScriptDone());
  const std::vector<std::uint8_t> now = Snapshot();
  // The box with its shadow covers columns 17 to 72 and rows 7 to 16; the loops go a little beyond
  // it on each side. The row just typed, screen row 16, lies under the shadow.
  for (int row = 5; row <= 17; ++row)
    for (int col = 15; col <= 73; ++col) {
      // A cell is two bytes, character and attribute, in rows of 80: cell (17, 7) starts at (6 *
      // 80 + 16) * 2 = 992.
      const std::size_t i = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
      ASSERT_TRUE(now[i] == before[i] && now[i + 1] == before[i + 1])
          << "cell (" << col << ", " << row << ")\n" << DiffSnapshot(before);
    }
  text_info ti;
  gettextinfo(&ti);
  // The text window is the full screen again, while the text attribute stays at the box's 0x30.
  EXPECT_EQ(ti.winleft, 1);
  EXPECT_EQ(ti.winbottom, 25);
  EXPECT_EQ(ti.attribute, 0x30);
}

// A full register says so in a white-on-red box; after Esc everything is as it was.
TEST_F(RegisterEntry, NoRoomForAnotherTenantSaysSoAndLeavesEverythingAsItWas) {
  tenants::AddTenants(3);
  tenants::AddBlankTenants(kMaxTenants - 3);
  tenants::ShowRegister();
  tenants::Move(2);
  const auto before = Snapshot();
  CVarsel* current = reg.dist;
  // "═" is several bytes in UTF-8, so the string constructor that repeats one char cannot build
  // the line.
  auto rep = [](const std::string& piece, int n) {
    std::string out;
    while (n-- > 0) out += piece;
    return out;
  };
  const std::string blank = "║" + std::string(40, ' ') + "║";
  UseScript(Script(Check([&] {
                     EXPECT_SCREEN(20, 10,
                                   {"╔═Ошибка" + rep("═", 33) + "╗", blank,
                                    "║  Реестр заполнен: в нём 32767 жильцов  ║",
                                    "║        Новый жилец не добавлен         ║", blank,
                                    "╚" + rep("═", 40) + "╝"},
                                   std::vector<std::string>(6, std::string(42, 'e')),
                                   {{'e', 0x4F}});
                     EXPECT_EQ(console::cellAt(62, 11).attr, 0x08) << "the shadow";
                     EXPECT_EQ(console::cellAt(21, 16).attr, 0x08);
                   }),
                   Key(keys::kEnter), Key(keys::kEsc)));
  // The script holds Enter and then Esc. Had Enter closed the box, Esc would be left over and
  // ScriptDone would fail.
  AddRecord(program);
  EXPECT_TRUE(ScriptDone()) << "Esc, and nothing else, closes the box";
  EXPECT_EQ(reg.maxRec, kMaxTenants);
  EXPECT_EQ(reg.dist, current);
  EXPECT_EQ(reg.curRec, 3);
  EXPECT_EQ(DiffSnapshot(before), "");
}

// A find puts its tenant on row 1 and deletes keep a scrolled window's position; a new
// tenant of a list that fits the window then brings the window back to the first tenant.
TEST_F(RegisterEntry, AScrolledWindowIsRedrawnFromTheFirstTenant) {
  struct Case {
    const char* name;
    std::function<void()> scroll;
    int count;
  };
  // The find leaves tenant 5 on row 1. In the other case tenant 20 is on row 13 and eight deletes
  // from the end bring the current row to 13 - 8 = 5, with tenant 8 still on top.
  const std::vector<Case> cases = {
      {"after a find",
       [] {
         tenants::AddTenants(9);
         tenants::ShowRegister();
         std::vector<Step> find = Typed("Фамилия05");
         find.push_back(Key(keys::kEnter));
         UseScript(Script(find));
         FindRecord(program);
         ASSERT_EQ(reg.curRec, 1);
       },
       9},
      {"after deletes",
       [] {
         tenants::AddTenants(20);
         tenants::ShowRegister();
         tenants::Move(19);
         for (int i = 0; i < 8; ++i) DeleteRecord(program);
         ASSERT_EQ(reg.curRec, 5);
       },
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.scroll();
    std::vector<int> shown;
    for (CVarsel* r = reg.fdist; r != nullptr; r = r->next)
      shown.push_back(std::stoi(cp866::toUtf8(r->zLastName).substr(14)));
    ASSERT_EQ(static_cast<int>(shown.size()), c.count);
    shown.push_back(99);
    Add(Script(EntryKeys(tenants::Numbered(99), "nnn", {})));
    // The new tenant's row equals its place in the list, 10 or 13, which holds only if the window
    // starts at the first tenant.
    EXPECT_EQ(reg.curRec, c.count + 1);
    EXPECT_REGISTER_ROWS(shown, c.count + 1);
  }
}

}  // namespace
