// The main loop: the start screen, the row-24 lines, the toggle, suspend and the quit
// commands.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "console/console.h"
#include "harness.h"
#include "program/2_windows/loop.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/record.h"
#include "program/3_lists/row24.h"

using namespace harness;
using keys::Char;

namespace {

const Legend kLegend = {{'d', 0x71}, {'t', 0x70}, {'k', 0x7C}, {'b', 0x07}};

class MainLoop : public ::testing::Test {
 protected:
  void SetUp() override { FreshProgram(); }
};

TEST_F(MainLoop, StartScreenIsDesktopStatusLineAndFiller) {
  RunProgram(Script(Check([] {
    for (int row = 2; row <= 23; ++row)
      EXPECT_SCREEN(1, row, {Repeat("░", 80)}, {std::string(80, 'd')}, kLegend);
    // the filler line covers columns 1 to 79; column 80 keeps the desktop cell
    EXPECT_SCREEN(1, 24, {Repeat("░", 80)}, {std::string(80, 'd')}, kLegend);
    EXPECT_SCREEN(1, 25,
                  {"F1 Help  F2 Save  F3 Open  F4 Info  F5 Schet  F7 Find  F8 Debug  Alt-X Quit    "},
                  {"kktttttttkktttttttkktttttttkktttttttkkttttttttkktttttttkkttttttttkkkkkttttttdddd"},
                  kLegend);
    EXPECT_EQ(console::cellAt(76, 25).ch, 0) << "the status text's trailing cell is a NUL";
    EXPECT_FALSE(console::cursorState().visible);
  }), keys::Alt('x')));
}

TEST_F(MainLoop, DebugToggleShowsTheDebugLineAndTheFillerCoversIt) {
  for (std::uint16_t toggle : {keys::F(8), Char('B'), keys::Ctrl('f')}) {
    SCOPED_TRACE(toggle);
    FreshProgram();
    RunProgram(Script(toggle, Check([] {
                        EXPECT_EQ(loop.debug, TRUE);
                        EXPECT_EQ(RowText(24, 1, 16), "fname=  nofiles;");
                        EXPECT_SCREEN(1, 24, {"fname=  nofiles;        "}, {std::string(24, 'd')}, kLegend);
                      }),
                      toggle, Check([] {
                        EXPECT_EQ(loop.debug, FALSE);
                        EXPECT_EQ(RowText(24), Repeat("░", 80));
                      }),
                      keys::Alt('x')));
  }
}

// A terminal one line short leaves row 24 out while it holds the cells the program hands it
// as the filler: they must be what the filler line draws, and the debug line must differ.
TEST_F(MainLoop, FillerCellsAreWhatTheFillerLineDrawsAndNotTheDebugLine) {
  const auto holdsFiller = [] {
    const std::vector<console::Cell> filler = FillerCells();
    for (std::size_t i = 0; i < filler.size(); ++i)
      if (console::cellAt(static_cast<int>(i) + 1, kRow24) != filler[i]) return false;
    return !filler.empty();
  };
  RunProgram(Script(Check([&] { EXPECT_TRUE(holdsFiller()); }), keys::F(8),
                    Check([&] { EXPECT_FALSE(holdsFiller()); }), keys::F(8),
                    Check([&] { EXPECT_TRUE(holdsFiller()); }), keys::Alt('x')));
}

TEST_F(MainLoop, DebugLineFieldsRightAfterStart) {
  RunProgram(Script(keys::F(8), Check([] {
    // menu item, event and menu number follow after tabs that fill to 8-column stops
    const std::string line = RowText(24);
    EXPECT_NE(line.find("== 0000;"), std::string::npos) << line;
    EXPECT_NE(line.find("curRec=0"), std::string::npos) << line;
    EXPECT_EQ(line.substr(16, 8), "        ") << "the tab after fname fills to column 25";
  }), keys::Alt('x')));
}

// A file name may hold any typed code: shown in the debug line, control codes are pictures,
// so a line feed cannot scroll the screen on every idle pass.
TEST_F(MainLoop, ControlCodesInTheFileNameShowAsPicturesInTheDebugLine) {
  std::strcpy(reg.fname, "a\n\n\tb\r");
  RunProgram(Script(keys::F(8), Check([] {}), Check([] {
    EXPECT_EQ(RowText(24, 1, 16), "fname=   a◙◙○b♪;");
    EXPECT_EQ(RowText(25, 1, 7), "F1 Help");
    EXPECT_EQ(RowText(1, 1, 5), " File");
    EXPECT_EQ(RowText(23), Repeat("░", 80));
  }), keys::Alt('x')));
}

TEST_F(MainLoop, QuitKeysGiveBackTheScreenFoundAtStart) {
  for (std::uint16_t quit : {keys::Alt('x'), Char('-'), keys::Ctrl('g')}) {
    SCOPED_TRACE(quit);
    FreshProgram();
    console::reset();
    gotoxy(3, 3);
    cputs("shell text");
    const auto before = Snapshot();
    EXPECT_EQ(RunProgram(Script(quit)), 0);
    EXPECT_EQ(DiffSnapshot(before), "");
    EXPECT_TRUE(console::cursorState().visible);
  }
}

TEST_F(MainLoop, KeysWithoutEventsRaiseNothing) {
  RunProgram(Script(Check([] {}), Char('d'), Char('h'), Char('p'), Char('r'), Check([] {
    EXPECT_EQ(loop.debug, FALSE);
    EXPECT_EQ(RowText(24), Repeat("░", 80));
    EXPECT_EQ(RowText(5), Repeat("░", 80));
  }), keys::Alt('x')));
}

// Keys whose code is a command's code run it as its main key does: Ctrl-C and Ctrl-@ (byte 0,
// as Ctrl-Space sends it) have F2's, the semicolon F1's.
TEST_F(MainLoop, ControlAndCharacterTwinsRunTheCommandOfTheirCode) {
  files::TempDir temp{files::TempDir::kEnter};
  for (const std::uint16_t save : {keys::Ctrl('c'), std::uint16_t{0x0300}}) {
    SCOPED_TRACE(save);
    FreshProgram();
    RunWhole(Script(keys::kInsert, keys::kEnter, keys::kEnter, keys::kEnter, keys::kEnter,
                    Char('n'), keys::kEnter, Char('n'), keys::kEnter, Char('n'), keys::kEnter, save,
                    Check([] { EXPECT_EQ(RowText(7, 15, 27), "╔═Open a file"); }),
                    Typed("twin.dat"), keys::kEnter, keys::Alt('x')));
    EXPECT_EQ(std::filesystem::file_size("twin.dat"), 98u);
    std::filesystem::remove("twin.dat");
  }
  FreshProgram();
  RunWhole(Script(Char(';'), Check([] { EXPECT_EQ(RowText(5, 17, 27), "О программе"); }),
                  keys::kEsc, keys::Alt('x')));
}

// The device's side of a suspend, counted with the pass's event: the test process itself
// never stops.
int suspends = 0;
int suspendEvent = 0;
void CountSuspend() {
  ++suspends;
  suspendEvent = loop.event;
}

class Suspend : public MainLoop {
 protected:
  void SetUp() override {
    MainLoop::SetUp();
    console::setSuspendHook(CountSuspend);
  }
  void TearDown() override { console::setSuspendHook(nullptr); }

  void Fresh() {
    FreshProgram();
    suspends = suspendEvent = 0;
  }
};

// Ctrl-Z runs no command: the register, the globals and the screen stay as they were, with
// the debug line on or off.
TEST_F(Suspend, CtrlZAtTheDesktopAsksTheDeviceOnceAndChangesNothingElse) {
  for (const BOOL debugLine : {FALSE, TRUE}) {
    SCOPED_TRACE(debugLine);
    Fresh();
    std::vector<std::uint8_t> before;
    Script script;
    if (debugLine == TRUE) script.add(keys::F(8));
    script.add(Check([&] { before = Snapshot(); }));
    script.add(keys::Ctrl('z'));
    script.add(Check([&] {
      EXPECT_EQ(suspends, 1);
      EXPECT_EQ(suspendEvent, 26);
      EXPECT_EQ(loop.debug, debugLine);
      EXPECT_EQ(reg.maxRec, 0);
      EXPECT_EQ(reg.fdist, nullptr);
      EXPECT_STREQ(reg.fname, "nofiles");
      EXPECT_EQ(DiffSnapshot(before), "");
    }));
    script.add(keys::Alt('x'));
    RunWhole(script);
  }
}

// Elsewhere Ctrl-Z keeps what it does there: nothing in a menu, the card or the About box,
// and its character in a field.
TEST_F(Suspend, CtrlZInAMenuABoxOrAFieldIsNoSuspend) {
  files::TempDir temp{files::TempDir::kEnter};  // quitting with the tenant typed keeps it in a recovery copy there
  struct Case {
    const char* where;
    Script keys;
  };
  const std::vector<Case> cases = {
      {"menu", Script(keys::Alt('f'), keys::Ctrl('z'), keys::kEsc)},
      {"about box", Script(keys::F(1), keys::Ctrl('z'), keys::kEsc)},
      {"last-name field, then the card",
       Script(keys::kInsert, keys::Ctrl('z'), Check([] {
                EXPECT_EQ(console::cellAt(6, 7).ch, 0x1A);
                EXPECT_EQ(RowText(7, 6, 6), "→");
              }),
              keys::kEnter, keys::kEnter, keys::kEnter, keys::kEnter, Char('n'), keys::kEnter,
              Char('n'), keys::kEnter, Char('n'), keys::kEnter, Check([] {
                ASSERT_NE(reg.fdist, nullptr);
                EXPECT_EQ(std::string(reg.fdist->zLastName), "\x1a");
              }),
              keys::F(4), keys::Ctrl('z'), keys::kEsc)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Fresh();
    Script script = c.keys;
    script.add(keys::Alt('x'));
    RunWhole(script);
    EXPECT_EQ(suspends, 0);
  }
}

}  // namespace
