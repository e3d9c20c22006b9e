// The program in a terminal: glyphs and colours of the start screen, the debug line, sizes.
#include <gtest/gtest.h>

#include "vt.h"

using vt::repeat;
using vt::Session;

namespace {

// xterm-256 indices of DOS blue, black and light red on light grey.
const vt::Legend kLegend = {{'d', {19, 248}}, {'t', {16, 248}}, {'k', {203, 248}}};

const std::string kStatusText =
    "F1 Help  F2 Save  F3 Open  F4 Info  F5 Schet  F7 Find  F8 Debug  Alt-X Quit     ";
const std::string kStatusAttrs =
    "kktttttttkktttttttkktttttttkktttttttkkttttttttkktttttttkkttttttttkkkkkttttttdddd";

bool startScreenShown(const Session& s, int statusRow = 25) {
  return s.rowText(statusRow) == kStatusText && s.rowText(2) == repeat("░", 80);
}

// Rows 2 to 24 of the start screen: the desktop pattern, the filler line on row 24.
::testing::AssertionResult desktopRows(const Session& s, int top, int count) {
  return vt::screenIs(
      s, top, std::vector<std::string>(static_cast<std::size_t>(count), repeat("░", 80)),
      std::vector<std::string>(static_cast<std::size_t>(count), std::string(80, 'd')), kLegend);
}

TEST(StartScreen, DesktopAndStatusLineInVgaColoursOnTheAlternateScreen) {
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return startScreenShown(s); })) << s.rowText(25);
  EXPECT_TRUE(desktopRows(s, 2, 23));
  EXPECT_TRUE(vt::screenIs(s, 25, {kStatusText}, {kStatusAttrs}, kLegend));
  const vt::CellView desktop = s.cell(40, 12);
  EXPECT_EQ(desktop.text, "░");
  EXPECT_EQ(desktop.fg, 19);
  EXPECT_EQ(desktop.bg, 248);
  EXPECT_FALSE(desktop.blink);
  EXPECT_FALSE(desktop.bold) << "the 256-colour palette needs no bold for bright colours";
  EXPECT_TRUE(s.altScreen());
  EXPECT_FALSE(s.cursorVisible());
}

TEST(StartScreen, CentredInALargerTerminalWithTheRestBlank) {
  Session s(vt::ofSize(100, 31));
  ASSERT_TRUE(s.waitUntil([&] {
    return s.rowText(28).substr(30) != std::string(70, ' ') && s.cell(11, 28).text == "F";
  })) << s.rowText(28);
  // 10 columns and 3 rows of margin on each side
  EXPECT_EQ(s.rowText(28), std::string(10, ' ') + kStatusText + std::string(10, ' '));
  EXPECT_EQ(s.rowText(5), std::string(10, ' ') + repeat("░", 80) + std::string(10, ' '));
  EXPECT_EQ(s.rowText(3), std::string(100, ' '));
  EXPECT_EQ(s.rowText(29), std::string(100, ' '));
  EXPECT_EQ(s.cell(5, 5).bg, -1) << "the margin keeps the terminal's own colours";
}

TEST(DebugLine, CapitalBShowsItOnRow24AndAgainHidesIt) {
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return startScreenShown(s); }));
  s.send("B");
  ASSERT_TRUE(s.waitUntil([&] { return s.rowText(24).rfind("fname=  nofiles;", 0) == 0; }))
      << s.rowText(24);
  EXPECT_EQ(s.cell(1, 24).fg, 19);
  EXPECT_EQ(s.cell(1, 24).bg, 248);
  s.send("B");
  EXPECT_TRUE(s.waitUntil([&] { return s.rowText(24) == repeat("░", 80); })) << s.rowText(24);
}

TEST(SmallTerminal, At80x24TheStatusLineTakesTheFillerRowAndTheDebugLineTheStatusRow) {
  Session s(vt::ofSize(80, 24));
  ASSERT_TRUE(s.waitUntil([&] { return startScreenShown(s, 24); })) << s.rowText(24);
  EXPECT_TRUE(desktopRows(s, 2, 22));
  EXPECT_TRUE(vt::screenIs(s, 24, {kStatusText}, {kStatusAttrs}, kLegend));
  s.send("B");
  ASSERT_TRUE(s.waitUntil([&] { return s.rowText(24).rfind("fname=  nofiles;", 0) == 0; }))
      << s.rowText(24);
  EXPECT_TRUE(desktopRows(s, 2, 22));
  s.send("B");
  EXPECT_TRUE(s.waitUntil([&] { return s.rowText(24) == kStatusText; })) << s.rowText(24);
}

TEST(SmallTerminal, TooSmallTellsTheSizeNeededAndIsExactOnceLargeEnough) {
  Session s(vt::ofSize(60, 20));
  // the notice wraps at a word break to the width there is, on the last lines
  ASSERT_TRUE(s.waitUntil([&] {
    return s.rowText(19) == "tenants needs a terminal of at least 80 x 24 (this one is 60" &&
           s.rowText(20).rfind("x 20) ", 0) == 0;
  })) << s.rowText(19) << "\n" << s.rowText(20);
  EXPECT_EQ(s.rowText(2), repeat("░", 60)) << "what fits is drawn";
  EXPECT_EQ(s.rowText(18), repeat("░", 60)) << "down to the notice";
  s.resize(80, 25);
  ASSERT_TRUE(s.waitUntil([&] { return startScreenShown(s); })) << s.rowText(25);
  EXPECT_TRUE(desktopRows(s, 2, 23));
  EXPECT_TRUE(vt::screenIs(s, 25, {kStatusText}, {kStatusAttrs}, kLegend));
  // and back down: the view follows every resize at once
  s.resize(90, 10);
  EXPECT_TRUE(s.waitUntil([&] {
    return s.rowText(10).rfind("tenants needs a terminal of at least 80 x 24 (this one is 90 x 10)",
                               0) == 0;
  })) << s.rowText(10);
}

}  // namespace

namespace {

TEST(Colours, EightColourTerminalUsesAnsiOrderAndBoldForBrightForegrounds) {
  vt::Options o;
  o.env = {{"TERM", "xterm"}};
  Session s(o);
  ASSERT_TRUE(s.waitUntil([&] { return startScreenShown(s); })) << s.rowText(25);
  const vt::CellView desktop = s.cell(40, 12);  // DOS blue on light grey
  EXPECT_EQ(desktop.fg, 4);
  EXPECT_EQ(desktop.bg, 7);
  EXPECT_FALSE(desktop.bold);
  const vt::CellView key = s.cell(1, 25);  // DOS light red: ANSI red, bold
  EXPECT_EQ(key.fg, 1);
  EXPECT_EQ(key.bg, 7);
  EXPECT_TRUE(key.bold);
  const vt::CellView text = s.cell(4, 25);  // black on light grey
  EXPECT_EQ(text.fg, 0);
  EXPECT_EQ(text.bg, 7);
}

}  // namespace
