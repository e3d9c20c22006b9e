// The About box: its picture, Esc as the only way out, and the screen given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "harness.h"
#include "program/1_screen/io.h"
#include "program/4_commands/commands.h"
#include "program/5_loop/main_loop.h"
#include "program/2_windows/window.h"

using namespace harness;
using keys::Char;

namespace {

// c frame and caption, b black on cyan, u blue, r red, g light green, l light blue,
// y light cyan, s shadow, d desktop.
const Legend kLegend = {{'c', 0x3F}, {'b', 0x30}, {'u', 0x31}, {'r', 0x34}, {'g', 0x3A},
                        {'l', 0x39}, {'y', 0x3B}, {'s', 0x08}, {'d', 0x71}};

// The box on (15, 5)-(68, 19) and its shadow, over the empty desktop.
void ExpectAboutBox() {
  EXPECT_SCREEN(15, 5,
                {"╔═О программе════════════════════════════════════════╗░░",
                 "║                                                    ║░░",
                 "║       Жилищно-эксплуатационная контора Энска       ║░░",
                 "║                                                    ║░░",
                 "║           Программа написана по заданию:           ║░░",
                 "║                                                    ║░░",
                 "║      \"Учёт жильцов и расчёт квартплаты\"            ║░░",
                 "║                                                    ║░░",
                 "║    Составил: отдел автоматизации учёта             ║░░",
                 "║              жилищной конторы                      ║░░",
                 "║                                                    ║░░",
                 "║                                                    ║░░",
                 "║                     Энск, 1995                     ║░░",
                 "║                                                    ║░░",
                 "╚════════════════════════════════════════════════════╝░░",
                 "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░"},
                {"ccccccccccccccccccccccccccccccccccccccccccccccccccccccdd",
                 "cbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcss",
                 "cbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcss",
                 "cbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcss",
                 "cbbbbbbbbbbbuuuuuuuuuuuuuuuuuuuuuuuuuuuuuubbbbbbbbbbbcss",
                 "cbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcss",
                 "cbbbbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbbbbbbbbbbbbcss",
                 "cbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcss",
                 "cbbbbgggggggggglllllllllllllllllllllllllbbbbbbbbbbbbbcss",
                 "cbbbbbbbbbbbbbbyyyyyyyyyyyyyyyybbbbbbbbbbbbbbbbbbbbbbcss",
                 "cbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcss",
                 "cbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcss",
                 "cbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcss",
                 "cbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbcss",
                 "ccccccccccccccccccccccccccccccccccccccccccccccccccccccss",
                 "dsssssssssssssssssssssssssssssssssssssssssssssssssssssss"},
                kLegend);
}

// A screen in which every cell differs from its neighbours, so a cell put back in the wrong
// place or not at all shows.
void BusyScreen() {
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      gotoxy(col, row);
      writechar(static_cast<char>(0x21 + (col * 7 + row * 3) % 0xDE),
                static_cast<char>((col + row * 5) & 0x7F), 0);
    }
}

// Every cell outside (13, 3)-(71, 21) is as in the snapshot.
std::string DiffOutsideSavedArea(const std::vector<std::uint8_t>& before) {
  std::string out;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      if (col >= 13 && col <= 71 && row >= 3 && row <= 21) continue;
      const std::size_t i = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
      const console::Cell c = console::cellAt(col, row);
      if (c.ch != before[i] || c.attr != before[i + 1])
        out += "(" + std::to_string(col) + ", " + std::to_string(row) + ") ";
    }
  return out;
}

TEST(AboutBox, F1ShowsTheCreditsInTheirColoursAndPlaces) {
  FreshProgram();
  RunProgram(Script(keys::F(1), Check(ExpectAboutBox), keys::kEsc, keys::Alt('x')));
}

TEST(AboutBox, OnlyEscClosesItAndEveryCellComesBack) {
  FreshProgram();
  BusyScreen();
  window(1, 1, 80, 25);
  const auto before = Snapshot();
  std::vector<std::uint8_t> shown;
  Script script(Check([&] {
    shown = Snapshot();
    EXPECT_EQ(DiffOutsideSavedArea(before), "");
    // the shadow keeps the characters it falls on
    for (const auto& [col, row] : std::vector<std::pair<int, int>>{{16, 20}, {70, 20}, {69, 6}}) {
      const std::size_t i = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
      EXPECT_EQ(console::cellAt(col, row).ch, before[i]);
      EXPECT_EQ(console::cellAt(col, row).attr, 0x08);
    }
  }));
  for (std::uint16_t k : {keys::kEnter, keys::F(1), Char('a'), Char('Q'), Char(' '), keys::kUp,
                          keys::kDown, keys::kLeft, keys::kRight, keys::Alt('x'), keys::kTab,
                          keys::kBackspace})
    script.add(k);
  script.add(Check([&] { EXPECT_EQ(DiffSnapshot(shown), "") << "the box is unchanged"; }));
  script.add(keys::kEsc);
  UseScript(std::move(script));
  Helper(program);
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(DiffSnapshot(before), "");
  text_info ti;
  gettextinfo(&ti);
  EXPECT_EQ(ti.attribute, 0x30) << "the attribute is left as the credits left it";
}

TEST(AboutBox, ANarrowerWindowSeesTheSameBoxAndIsCurrentAgain) {
  FreshProgram();
  InitWindow(saved, TRUE);
  const auto before = Snapshot();
  window(5, 5, 40, 20);
  UseScript(Script(Check(ExpectAboutBox), keys::kEsc));
  Helper(program);
  text_info ti;
  gettextinfo(&ti);
  EXPECT_EQ(ti.winleft, 5);
  EXPECT_EQ(ti.wintop, 5);
  EXPECT_EQ(ti.winright, 40);
  EXPECT_EQ(ti.winbottom, 20);
  EXPECT_EQ(DiffSnapshot(before), "");
}

}  // namespace
