// Mouse reports read through the view: the terminal's cell is the screen's cell where the
// screen is centred or shown without its row 24, and nothing outside the screen.
#include <gtest/gtest.h>

#include <string>

#include "vt.h"

using vt::Session;

namespace {

std::string click(int col, int row) {
  const std::string at = std::to_string(col) + ";" + std::to_string(row);
  return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

// The File menu's first item, at screen cell (3, 3), shown at terminal cell (3 + dx, 3 + dy).
bool fileMenuOpen(const Session& s, int dx = 0, int dy = 0) {
  return vt::textAt(s, 3 + dx, 3 + dy, 4) == "New ";
}

TEST(MouseView, InALargerTerminalClicksAreReadInTheCentredScreenAndTheMarginIsIgnored) {
  Session s(vt::ofSize(100, 31));  // the screen from column 11 and row 4
  ASSERT_TRUE(s.waitUntil([&] { return s.rowText(28).find("F1 Help") == 10; }));
  s.send(click(13, 4));  // File on the menu bar
  ASSERT_TRUE(s.waitFor([&] { return fileMenuOpen(s, 10, 3); })) << s.rowText(6);
  s.send(click(5, 4) + click(95, 20) + click(50, 2) + click(50, 31));  // the margins
  s.settle(200);
  EXPECT_TRUE(fileMenuOpen(s, 10, 3)) << "a click outside the screen closed the menu";
  s.send(click(50, 20));  // inside the screen, outside the menu: it closes
  EXPECT_TRUE(s.waitFor([&] { return !fileMenuOpen(s, 10, 3); }));
}

TEST(MouseView, At80x24TheLastRowIsTheStatusLine) {
  Session s(vt::ofSize(80, 24));
  ASSERT_TRUE(s.waitUntil([&] { return s.rowText(24).rfind("F1 Help", 0) == 0; }));
  s.send(click(70, 24));  // Alt-X Quit
  const vt::Exit e = s.waitExit();
  ASSERT_TRUE(e.ended) << "the click was not read as the status line's";
  EXPECT_EQ(e.status, 0);
}

TEST(MouseView, WhileTheSizeNoticeShowsClicksAreIgnored) {
  Session s(vt::ofSize(70, 20));
  ASSERT_TRUE(
      s.waitUntil([&] { return s.rowText(20).find("tenants needs") != std::string::npos; }));
  s.send(click(3, 1));
  s.settle(200);
  EXPECT_FALSE(fileMenuOpen(s));
  s.resize(80, 25);
  ASSERT_TRUE(s.waitFor([&] { return vt::started(s); }));
  EXPECT_FALSE(fileMenuOpen(s)) << "the click was kept for later";
}

}  // namespace
