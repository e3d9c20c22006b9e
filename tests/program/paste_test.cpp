// Pastes: typed into the field they arrive at, through the row they started in, and nothing
// anywhere else.
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "base/cp866.h"
#include "harness.h"
#include "program/2_windows/loop.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/menu.h"
#include "program/3_lists/record.h"
#include "tenants.h"

using namespace harness;
namespace fs = std::filesystem;

namespace {

// Every test runs in a fresh directory, so that a file written by mistake is seen.
class Pastes : public ::testing::Test {
 protected:
  void SetUp() override { FreshProgram(); }
  void TearDown() override { FreshProgram(); }
  bool dirEmpty() const { return fs::is_empty(temp.path()); }
  files::TempDir temp{files::TempDir::kEnter};
  const std::string& dir = temp.path();
};

std::string Text(const char* field, std::size_t size) {
  return cp866::toUtf8(std::string(field, strnlen(field, size)));
}

template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return Text(field, N);
}

std::vector<Step> Answers(const std::string& letters) {
  std::vector<Step> steps;
  for (char a : letters) {
    steps.push_back(Key(keys::Char(static_cast<unsigned char>(a))));
    steps.push_back(Key(keys::kEnter));
  }
  return steps;
}

TEST_F(Pastes, ARowCopiedFromASpreadsheetFillsTheFourFieldsAndTheRestIsDropped) {
  // four cells and a line end, then cells beyond the row: the row's end drops them, so the
  // first question of the "More info" box still waits for its answer
  RunWhole(Script(keys::kInsert, Paste("Иванов\tПётр\tСергеевич\tул. Ленина, 5\r\ny\t120\n"),
                    Check([] {
                      EXPECT_EQ(Text(reg.dist->zLastName), "Иванов");
                      EXPECT_EQ(Text(reg.dist->zFirstName), "Пётр");
                      EXPECT_EQ(Text(reg.dist->zName), "Сергеевич");
                      EXPECT_EQ(Text(reg.dist->zAddr), "ул. Ленина, 5");
                      EXPECT_TRUE(console::cursorState().visible) << "a question waits";
                      EXPECT_EQ(reg.dist->zUsl.gaz, FALSE);
                    }),
                    Answers("nnn"), Check([] {
                      EXPECT_EQ(reg.maxRec, 1);
                      EXPECT_EQ(RowText(7, 6, 71),
                                tenants::RowOf({"Иванов", "Пётр", "Сергеевич", "ул. Ленина, 5"}));
                    }),
                    keys::Alt('x')));
}

TEST_F(Pastes, APasteEndingInsideTheRowLeavesTheFieldOpenForTyping) {
  RunWhole(Script(keys::kInsert, Paste("Петров\tИв"), Typed("ан"), keys::kEnter,
                    Paste("Ильич"), keys::kEnter, Typed("Мира 1"), keys::kEnter, Answers("nnn"),
                    Check([] {
                      EXPECT_EQ(Text(reg.dist->zLastName), "Петров");
                      EXPECT_EQ(Text(reg.dist->zFirstName), "Иван");
                      EXPECT_EQ(Text(reg.dist->zName), "Ильич");
                      EXPECT_EQ(Text(reg.dist->zAddr), "Мира 1");
                    }),
                    keys::Alt('x')));
}

TEST_F(Pastes, AFieldTakesThePastedCharactersUpToItsLimitAndNoControlCodes) {
  // a bell, a backspace, an Esc sequence and an Alt key in the paste are dropped; the field
  // keeps its twelve characters, the rest of the text is ignored as typing past it would be
  RunWhole(Script(keys::kInsert, Paste("Ab\x07\x08" "c\x1b[3~\x1bxdefghijklmnopq"), Check([] {
                      EXPECT_EQ(Text(reg.dist->zLastName), "Abcdefghijkl");
                      EXPECT_TRUE(console::cursorState().visible) << "no line end: still typing";
                    }),
                    keys::kEnter, keys::kEnter, keys::kEnter, keys::kEnter, Answers("nnn"),
                    keys::Alt('x')));
}

TEST_F(Pastes, AnswersAndTariffsOfTheMoreInfoBoxTakeAPaste) {
  std::vector<Step> row(4, Key(keys::kEnter));
  RunWhole(Script(keys::kInsert, row, Paste("y"), keys::kEnter, Paste("y\ty"), Answers("n"),
                    Paste("123456"), keys::kEnter, Paste("7\r8"), Check([] {
                      EXPECT_EQ(reg.dist->zUsl.gaz, TRUE);
                      EXPECT_EQ(reg.dist->zUsl.water, TRUE) << "the Tab ended the answer";
                      EXPECT_EQ(reg.dist->zUsl.light, FALSE) << "the rest after it was dropped";
                      EXPECT_EQ(Text(reg.dist->zTar.gaz), "1234");
                      EXPECT_EQ(Text(reg.dist->zTar.water), "7");
                      EXPECT_EQ(reg.dist->zMonthInfo, 1234 + 7);
                      EXPECT_FALSE(console::cursorState().visible) << "the entry has ended";
                    }),
                    keys::Alt('x')));
}

TEST_F(Pastes, TheFindBoxTakesAPasteAndItsLineEndStartsTheSearch) {
  // the "j" after the line end would close the register if it were typed
  RunWhole(Script(tenants::ShownRegister(20), keys::F(7),
                    Paste(tenants::Numbered(15).lastName + "\r\nj"), Check([] {
                      EXPECT_EQ(reg.maxRec, 20);
                      EXPECT_EQ(reg.curRec, 1);
                      EXPECT_EQ(reg.dist, tenants::Nth(15));
                    }),
                    keys::Alt('x')));
}

TEST_F(Pastes, TheFileNameBoxTakesAPaste) {
  RunWhole(Script(tenants::ShownRegister(2), keys::F(2), Paste("reg.dat\n-S"), Check([this] {
                      EXPECT_STREQ(reg.fname, "reg.dat");
                      EXPECT_TRUE(fs::exists(dir + "/reg.dat"));
                      EXPECT_EQ(reg.maxRec, 2) << "the S after the line end was dropped";
                    }),
                    keys::Alt('x')));
}

// Outside a text field a paste does nothing: its characters would be commands there (S
// deletes, j closes, "-" quits, Delete's sequence deletes, R adds, Enter chooses an item).
TEST_F(Pastes, ANameOrCommandsPastedOutsideAFieldDoNothing) {
  const std::string commands = "Sj-\x1b[3~R ?\r\n=\x1b" "x\x07";
  struct Place {
    const char* what;
    std::vector<Step> open, close;
  };
  const std::vector<Place> places = {
      {"the main loop", {}, {}},
      {"an open menu", {Key(keys::Alt('f'))}, {Key(keys::kEsc)}},
      {"the card", {Key(keys::F(4))}, {Key(keys::kEsc)}},
      {"the About box", {Key(keys::F(1))}, {Key(keys::kEsc)}},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.what);
    FreshProgram();
    auto before = std::make_shared<std::vector<std::uint8_t>>();
    RunWhole(Script(tenants::ShownRegister(3), keys::kDown, p.open, Check([before] { *before = Snapshot(); }),
                      Paste(commands), Paste("Иванов"), Check([before] {
                        EXPECT_EQ(DiffSnapshot(*before), "");
                        EXPECT_EQ(reg.maxRec, 3);
                        EXPECT_EQ(reg.curRec, 2);
                        EXPECT_EQ(loop.debug, FALSE);
                      }),
                      p.close, Check([this] {
                        EXPECT_EQ(reg.maxRec, 3) << "the program still runs";
                        // before the quit, which keeps the unsaved tenants in a recovery copy:
                        // a pasted close or quit would have written that copy already
                        EXPECT_TRUE(dirEmpty()) << "no file was written";
                      }),
                      keys::Alt('x')));
    fs::remove(dir + "/tenants.sav");
  }
}

}  // namespace
