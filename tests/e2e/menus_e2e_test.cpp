// The menus in a terminal: Alt keys as xterm sends them (Latin and Cyrillic layouts), F10,
// and an item chosen in the menu running its command in the same pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vt.h"

using vt::repeat;
using vt::Session;

namespace {

const std::string kF10 = "\x1b[21~", kDown = "\x1b[B", kRight = "\x1bOC";

// xterm-256 indices: the desktop and bar (d), text and hot letters on light grey (t, k) and on
// green (g, r), the drop-down's frame (f) and the shadow (s).
const vt::Legend kLegend = {{'d', {19, 248}}, {'t', {16, 248}}, {'k', {203, 248}},
                            {'g', {16, 34}},  {'r', {203, 34}}, {'f', {240, 248}},
                            {'s', {240, 16}}};

std::string n(int count, char c) { return std::string(static_cast<std::size_t>(count), c); }

// A label with "~" marks as shown: its text and the trailing blank, and its attribute letters
// with `plain` for the text and `hot` for the marked letter.
std::string shown(const std::string& label) {
  std::string out;
  for (char c : label)
    if (c != '~') out += c;
  return out + " ";
}
std::string letters(const std::string& label, char plain, char hot) {
  std::string out;
  bool marked = false;
  for (char c : label) {
    if (c == '~') {
      marked = !marked;
      continue;
    }
    out += marked ? hot : plain;
  }
  return out + plain;
}

// Which drop-down is open, by the frame's top-left corner under its name; "" when none is.
std::string openMenu(const Session& s) {
  if (s.cell(1, 2).text == "╔" && s.cell(2, 1).bg == 34) return "File";
  if (s.cell(8, 2).text == "╔" && s.cell(9, 1).bg == 34) return "Man";
  if (s.cell(15, 2).text == "╔" && s.cell(16, 1).bg == 34) return "Help";
  return "";
}

bool desktopBack(const Session& s) {
  return openMenu(s).empty() && s.rowText(2) == repeat("░", 80) &&
         s.rowText(3) == repeat("░", 80) && s.cell(2, 1).bg == 248;
}

TEST(MenusE2e, AltFAsEscapeThenFOpensTheFileMenuWithItsFrameItemsAndShadow) {
  Session s;
  ASSERT_TRUE(s.waitFor([&] { return started(s); }));
  s.send("\x1b" "f");
  ASSERT_TRUE(s.waitFor([&] { return openMenu(s) == "File"; })) << s.rowText(2);

  const std::vector<std::string> items = {" ~N~ew            ", " ~O~pen...      F3",
                                          " ~S~ave         F2", " S~a~ve As...     ",
                                          " ~C~lose    Alt-F3", " ~D~ebug        F8",
                                          " ~Q~uit      Alt-X"};
  std::vector<std::string> text = {
      shown(" ~F~ile") + " " + shown(" ~M~an") + "  " + shown(" ~H~elp") + n(60, ' '),
      "╔" + repeat("═", 17) + "╗" + repeat("░", 61)};
  std::vector<std::string> attrs = {
      letters(" ~F~ile", 'g', 'r') + "d" + letters(" ~M~an", 't', 'k') + "dd" +
          letters(" ~H~elp", 't', 'k') + n(60, 'd'),
      n(19, 'f') + n(61, 'd')};
  for (std::size_t i = 0; i < items.size(); ++i) {
    text.push_back("║" + shown(items[i]) + "║" + repeat("░", 61));
    attrs.push_back("f" + letters(items[i], i == 0 ? 'g' : 't', i == 0 ? 'r' : 'k') + "fss" +
                    n(59, 'd'));
  }
  text.push_back("╚" + repeat("═", 17) + "╝" + repeat("░", 61));
  attrs.push_back(n(19, 'f') + "ss" + n(59, 'd'));
  text.push_back(repeat("░", 80));
  attrs.push_back("d" + n(20, 's') + n(59, 'd'));
  EXPECT_TRUE(vt::screenIs(s, 1, text, attrs, kLegend));

  s.send(kRight);  // the next menu opens and every cell under the File menu comes back
  ASSERT_TRUE(s.waitFor([&] { return openMenu(s) == "Man"; }));
  EXPECT_EQ(textAt(s, 1, 3, 7), repeat("░", 7));
  EXPECT_EQ(textAt(s, 8, 3, 17), "║" + shown(" ~A~dd       Ins") + "║");
  s.send("\x1b");
  EXPECT_TRUE(s.waitFor([&] { return desktopBack(s); })) << s.rowText(2);
}

TEST(MenusE2e, OpenChosenInTheFileMenuShowsTheFileNameBoxInTheSamePass) {
  Session s;
  ASSERT_TRUE(s.waitFor([&] { return started(s); }));
  s.send("\x1b" "f" + kDown + "\r");
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s, 30, 9); }));
  EXPECT_TRUE(openMenu(s).empty());
  EXPECT_EQ(textAt(s, 1, 2, 80), repeat("░", 80)) << "the menu is gone";
  EXPECT_EQ(textAt(s, 15, 7, 36), "╔═Open a file" + repeat("═", 22) + "╗");
  EXPECT_EQ(textAt(s, 15, 9, 36), "║ File name:" + n(23, ' ') + "║");
  EXPECT_EQ(s.cell(17, 9).fg, 203) << "the hot letter F";
  EXPECT_EQ(s.cell(30, 9).bg, 19) << "the blue field";
  EXPECT_EQ(s.cell(48, 9).bg, 19);
  EXPECT_EQ(s.cell(49, 9).bg, 248);
  s.send("nosuch\r");  // a file that is not there: the desktop stays
  ASSERT_TRUE(s.waitFor([&] { return !s.cursorVisible(); }));
  EXPECT_TRUE(s.waitFor([&] { return s.rowText(7) == repeat("░", 80); })) << s.rowText(7);
}

TEST(MenusE2e, AddChosenInTheManMenuStartsTheRowEditor) {
  Session s;
  ASSERT_TRUE(s.waitFor([&] { return started(s); }));
  s.send("\x1bm\r");
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s, 5, 7); })) << s.rowText(7);
  EXPECT_EQ(textAt(s, 4, 4, 32), "╔═Информация о квартиросъемщиках");
  EXPECT_TRUE(openMenu(s).empty());
}

TEST(MenusE2e, F10OpensTheMenuShownLast) {
  struct Case {
    const char* before;  // keys that leave a menu shown last, then closed
    const char* opened;
  };
  for (const Case& c : {Case{"", "File"}, Case{"\x1bh", "Help"}, Case{"\x1bm", "Man"}}) {
    SCOPED_TRACE(c.opened);
    Session s;
    ASSERT_TRUE(s.waitFor([&] { return started(s); }));
    if (*c.before != '\0') {
      s.send(c.before);
      ASSERT_TRUE(s.waitFor([&] { return openMenu(s) == c.opened; }));
      s.send("\x1b");
      ASSERT_TRUE(s.waitFor([&] { return desktopBack(s); })) << s.rowText(2);
    }
    s.send(kF10);
    EXPECT_TRUE(s.waitFor([&] { return openMenu(s) == c.opened; })) << s.rowText(2);
  }
}

TEST(MenusE2e, AltWithACyrillicLayoutOpensTheMenuOfThatKey) {
  struct Case {
    const char* keys;
    const char* opened;
  };
  // а, ь and р lie on the F, M and H keys; capital А too.
  for (const Case& c : {Case{"\x1bа", "File"}, Case{"\x1bА", "File"}, Case{"\x1bь", "Man"},
                        Case{"\x1bр", "Help"}}) {
    SCOPED_TRACE(c.opened);
    Session s;
    ASSERT_TRUE(s.waitFor([&] { return started(s); }));
    s.send(c.keys);
    EXPECT_TRUE(s.waitFor([&] { return openMenu(s) == c.opened; })) << s.rowText(1);
  }
}

}  // namespace
