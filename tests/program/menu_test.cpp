// The menu model, the menu bar and the drop-down loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "harness.h"
#include "program/1_screen/io.h"
#include "program/2_windows/loop.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/menu.h"
#include "program/4_commands/menu_loop.h"
#include "program/2_windows/window.h"

using namespace harness;
using keys::Char;

namespace {

// d desktop, t/k normal text and hot letter, g/h highlighted text and hot letter,
// f menu frame, s shadow.
const Legend kLegend = {{'d', 0x71}, {'t', 0x70}, {'k', 0x7C}, {'g', 0x20},
                        {'h', 0x2C}, {'f', 0x78}, {'s', 0x08}};

// One string a row in both lists: the characters, and for each cell the letter of its attribute in
// kLegend.
struct Picture {
  std::vector<std::string> text, attrs;
};

// Each open menu with its first item highlighted, from its left edge to one column right of
// its saved area and down to one row under it, over the empty desktop.
const Picture kFileOpen = {
    {" File   Man    Help   ",
     "╔═════════════════╗░░░",
     "║ New             ║░░░",
     "║ Open...      F3 ║░░░",
     "║ Save         F2 ║░░░",
     "║ Save As...      ║░░░",
     "║ Close    Alt-F3 ║░░░",
     "║ Debug        F8 ║░░░",
     "║ Quit      Alt-X ║░░░",
     "╚═════════════════╝░░░",
     "░░░░░░░░░░░░░░░░░░░░░░",
     "░░░░░░░░░░░░░░░░░░░░░░"},
    {"ghggggdtktttddtkttttdd",
     "fffffffffffffffffffddd",
     "fghgggggggggggggggfssd",
     "ftktttttttttttttttfssd",
     "ftktttttttttttttttfssd",
     "fttkttttttttttttttfssd",
     "ftktttttttttttttttfssd",
     "ftktttttttttttttttfssd",
     "ftktttttttttttttttfssd",
     "fffffffffffffffffffssd",
     "dssssssssssssssssssssd",
     "dddddddddddddddddddddd"}};

// The picture begins at column 8, where Man stands in the bar. The shadow changes only attributes:
// its cells keep the desktop's ░, start one row below the frame's top and one column in from its
// left edge.
const Picture kManOpen = {
    {" Man    Help        ",
     "╔═══════════════╗░░░",
     "║ Add       Ins ║░░░",
     "║ Delete    Del ║░░░",
     "║ Info       F4 ║░░░",
     "║ Schet      F5 ║░░░",
     "║ Find       F7 ║░░░",
     "╚═══════════════╝░░░",
     "░░░░░░░░░░░░░░░░░░░░",
     "░░░░░░░░░░░░░░░░░░░░"},
    {"ghgggddtkttttddddddd",
     "fffffffffffffffffddd",
     "fghgggggggggggggfssd",
     "ftktttttttttttttfssd",
     "ftktttttttttttttfssd",
     "ftktttttttttttttfssd",
     "ftktttttttttttttfssd",
     "fffffffffffffffffssd",
     "dssssssssssssssssssd",
     "dddddddddddddddddddd"}};

// The only menu with a single item, so Up and Down both come back to the same row.
const Picture kHelpOpen = {
    {" Help              ",
     "╔══════════════╗░░░",
     "║ About        ║░░░",
     "╚══════════════╝░░░",
     "░░░░░░░░░░░░░░░░░░░",
     "░░░░░░░░░░░░░░░░░░░"},
    {"ghggggddddddddddddd",
     "ffffffffffffffffddd",
     "fghggggggggggggfssd",
     "ffffffffffffffffssd",
     "dsssssssssssssssssd",
     "ddddddddddddddddddd"}};

// Places count from 1. The menus must exist already, and n must not exceed their number, as the
// walk does not test for the end of the chain.
CMenu* NthMenu(int n) {
  CMenu* m = menus.fmenu;
  for (int i = 1; i < n; ++i) m = m->next;
  return m;
}

// The desktop, the status line and the menu bar, as the program shows them at start.
void StartScreen() {
  // StartUp draws the screen and builds the menus without entering the main loop, so the tests can
  // call the drop-down loop directly.
  FreshProgram();
  StartUp(program);
}

// Runs the drop-down loop on the menu given by its place in the bar.
int OpenMenu(int n, Script script) {
  // DrawMenu opens whatever menus.menu points at, so the choice has to be made before the call.
  // The script must end in Enter or Esc, the keys that leave the loop.
  menus.menu = NthMenu(n);
  UseScript(std::move(script));
  return DrawMenu(program);
}

// The rows of the open menu whose item shows highlighted (its first cell is 0x20).
std::vector<int> HighlightedRows() {
  // All highlighted rows are collected, so a highlight left behind on the old item, or none at
  // all, fails a comparison with a single row.
  std::vector<int> rows;
  for (Items* i = menus.menu->fitem; i != nullptr; i = i->next) {
    // Row 1 is the bar and row 2 the top of the frame, so item number 0 stands in row 3.
    const int row = i->iNumber + 3;
    if (console::cellAt(menus.menu->mPosition + 1, row).attr == 0x20) rows.push_back(row);
  }
  return rows;
}

// Every cell outside the rectangle is as in the snapshot.
std::string DiffOutside(const std::vector<std::uint8_t>& before, int l, int t, int r, int b) {
  std::string out;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      if (col >= l && col <= r && row >= t && row <= b) continue;
      // A snapshot holds two bytes a cell, character then attribute, row by row. Column 1 of row 2
      // is therefore at ((2 - 1) * 80 + 0) * 2 = 160.
      const std::size_t i = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
      const console::Cell c = console::cellAt(col, row);
      if (c.ch != before[i] || c.attr != before[i + 1])
        out += "(" + std::to_string(col) + ", " + std::to_string(row) + ") ";
    }
  return out;
}

// The open menu's saved area, where it may differ from the screen before it opened.
std::string DiffOutsideOpenMenu(const std::vector<std::uint8_t>& before) {
  // The area takes in the name on the bar, the box and its shadow. For File that is columns 1 to 1
  // + 18 + 2 = 21 and rows 1 to 10 + 1 = 11.
  return DiffOutside(before, menus.menu->mPosition, 1, menus.menu->mPosition + menus.menu->mWidth + 2,
                     menus.menu->mHight + 1);
}

// Checks the chain of menus, each menu's items and the size of the area saved under it, without
// reading a key.
TEST(MenuModel, BuiltFromTheTables) {
  struct Expected {
    const char* name;
    int position, width, hight;
    // The items are not separate allocations: a menu's chain runs through a table held in menus,
    // and fitem must point at that table's first entry.
    Items* table;
    std::vector<std::pair<const char*, int>> items;
    int savedBytes;
  };
  // Names carry ~ marks around the hot letter, and the width counts both marks. The height is the
  // screen row of the frame's bottom, the number of items plus 3. Saved bytes are columns times
  // rows times 2: File 21 * 11 * 2 = 462, Man 19 * 9 * 2 = 342, Help 18 * 5 * 2 = 180.
  const Expected expected[3] = {
      {" ~F~ile", 1, 18, 10, menus.fdata.data(),
       {{" ~N~ew            ", 1}, {" ~O~pen...      F3", 2}, {" ~S~ave         F2", 3},
        {" S~a~ve As...     ", 4}, {" ~C~lose    Alt-F3", 5}, {" ~D~ebug        F8", 6},
        {" ~Q~uit      Alt-X", 7}},
       462},
      {" ~M~an", 8, 16, 8, menus.edata.data(),
       {{" ~A~dd       Ins", 16}, {" ~D~elete    Del", 17}, {" ~I~nfo       F4", 18},
        {" ~S~chet      F5", 19}, {" ~F~ind       F7", 20}},
       342},
      {" ~H~elp", 15, 15, 4, menus.hdata.data(), {{" ~A~bout       ", 32}}, 180},
  };
  FreshProgram();
  CreateMenu(menus);
  ASSERT_NE(menus.fmenu, nullptr);
  EXPECT_EQ(menus.menu, menus.fmenu);
  EXPECT_EQ(menus.fmenu->prev, nullptr);
  CMenu* m = menus.fmenu;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->menuname, e.name);
    EXPECT_EQ(m->mPosition, e.position);
    EXPECT_EQ(m->mWidth, e.width);
    EXPECT_EQ(m->mHight, e.hight);
    menus.menu = m;  // the area under the open menu, its name on the bar, the box and the shadow
    // TRUE opens the menu and saves what lies under it, so the size is read before FALSE closes it
    // again. Every menu saves into the same menus.scr, which is why one is closed before the next
    // opens.
    UpdateMenu(menus, loop, TRUE);
    EXPECT_EQ(menus.scr.cells.size(), static_cast<std::size_t>(e.savedBytes));
    UpdateMenu(menus, loop, FALSE);
    EXPECT_EQ(m->fitem, e.table);
    // items is the highlighted entry and starts out at the first.
    EXPECT_EQ(m->items, m->fitem);
    for (std::size_t i = 0; i < e.items.size(); ++i) {
      const Items& item = e.table[i];
      EXPECT_STREQ(item.iName, e.items[i].first);
      // Padding every label to the menu's width lets the highlight cover the whole row and lines
      // up the key names at the right.
      EXPECT_EQ(std::strlen(item.iName), static_cast<std::size_t>(e.width));
      EXPECT_EQ(item.message, e.items[i].second);
      EXPECT_EQ(item.iNumber, static_cast<int>(i));
      // The chain has open ends: null before the first item and after the last. Wrapping around is
      // therefore the work of the loop that moves the highlight, not of these links.
      EXPECT_EQ(item.prev, i == 0 ? nullptr : &e.table[i - 1]);
      EXPECT_EQ(item.next, i + 1 == e.items.size() ? nullptr : &e.table[i + 1]);
    }
    if (m->next != nullptr) {
      EXPECT_EQ(m->next->prev, m);
    }
    m = m->next;
  }
  // The walk has to end exactly after the third menu.
  EXPECT_EQ(m, nullptr) << "three menus";
  DeleteMenu(menus);
  // Both pointers are cleared on deletion; MenuNumber and DrawMenu rely on null to know that there
  // are no menus.
  EXPECT_EQ(menus.fmenu, nullptr);
  EXPECT_EQ(menus.menu, nullptr);
}

TEST(MenuModel, MenuNumberIsThePlaceInTheBar) {
  FreshProgram();
  // Zero stands for no menus at all, before they are built and again after they are deleted;
  // places in the bar start at 1.
  EXPECT_EQ(MenuNumber(menus), 0);
  CreateMenu(menus);
  for (int n = 1; n <= 3; ++n) {
    menus.menu = NthMenu(n);
    EXPECT_EQ(MenuNumber(menus), n);
  }
  DeleteMenu(menus);
  EXPECT_EQ(MenuNumber(menus), 0);
}

TEST(MenuModel, WithoutMemoryTheProgramGivesTheScreenBackAndFails) {
  // the first, second and third allocation failing; the sanitizer sees any menu left behind
  for (int failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE(failing);
    FreshProgram();
    // Text is put on the screen first, so that giving the screen back can be told from merely
    // clearing it.
    gotoxy(2, 1);
    cputs("shell");
    const auto before = Snapshot();
    menus.allocationFails = failing;
    // The script is empty because a failed start must return 1 before it waits for any key.
    EXPECT_EQ(RunProgram(Script()), 1);
    // The count is used up by the failure, so no later allocation fails because of it.
    EXPECT_EQ(menus.allocationFails, 0);
    EXPECT_EQ(menus.fmenu, nullptr);
    EXPECT_EQ(menus.menu, nullptr);
    ASSERT_NE(StartFailure(loop), nullptr);
    EXPECT_NE(std::string(StartFailure(loop)).find("memory"), std::string::npos);
    EXPECT_EQ(DiffSnapshot(before), "");
    EXPECT_TRUE(console::cursorState().visible);
  }
  // A normal run after the failures shows that neither the exit code nor the failure message is
  // carried over.
  FreshProgram();
  EXPECT_EQ(RunProgram(Script(keys::Alt('x'))), 0);
  EXPECT_EQ(StartFailure(loop), nullptr);
}

TEST(MenuBar, RowOneShowsTheThreeNames) {
  StartScreen();
  // The names begin at columns 1, 8 and 15. Each is coloured one cell further than its text, so
  // File's attributes cover columns 1 to 6, Man's 8 to 12 and Help's 15 to 20; the rest keeps the
  // desktop's attribute.
  EXPECT_SCREEN(1, 1, {" File   Man    Help" + std::string(61, ' ')},
                {"tktttt" "d" "tkttt" "dd" "tktttt" + std::string(60, 'd')}, kLegend);
  for (int col : {6, 12, 20}) EXPECT_EQ(console::cellAt(col, 1).ch, 0) << "cprint's trailing cell";
}

TEST(MenuBar, RemovingItGivesBackRowOne) {
  FreshProgram();
  // An attribute that the bar does not use makes the comparison cover colours as well as
  // characters.
  textattr(0x1E);
  gotoxy(1, 1);
  cputs("the row found at start");
  const auto before = Snapshot();
  InitMenuBar(saved, menus, TRUE);
  // Without proof that the bar covered the row, the comparison after its removal would also pass
  // if nothing had ever been drawn.
  ASSERT_NE(RowText(1, 1, 22), "the row found at start");
  InitMenuBar(saved, menus, FALSE);
  EXPECT_EQ(DiffSnapshot(before), "");
  // Taking the bar away deletes the menus with it.
  EXPECT_EQ(menus.fmenu, nullptr);
}

TEST(DropDown, EachMenuOpensAsItsPicture) {
  const Picture* pictures[3] = {&kFileOpen, &kManOpen, &kHelpOpen};
  const int firstCodes[3] = {1, 16, 32};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    StartScreen();
    const auto before = Snapshot();
    const Picture& p = *pictures[n - 1];
    // The check runs inside DrawMenu, at the moment the loop asks for its next key, so it sees the
    // menu while it is open.
    auto opened = Check([&] {
      EXPECT_SCREEN(menus.menu->mPosition, 1, p.text, p.attrs, kLegend);
      // The event already holds the highlighted item's code before anything is chosen; Esc has to
      // set it back to 0, or the code would be taken for a command.
      EXPECT_EQ(loop.event, firstCodes[n - 1]);
      EXPECT_EQ(DiffOutsideOpenMenu(before), "");
    });
    const int result = OpenMenu(n, Script(opened, keys::kEsc));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(loop.event, 0);
    EXPECT_EQ(DiffSnapshot(before), "") << "closing restores the whole saved area";
    // Closing keeps the menu current but puts its highlight back on the first item, so the next
    // opening starts there.
    EXPECT_EQ(menus.menu, NthMenu(n));
    EXPECT_EQ(menus.menu->items, menus.menu->fitem);
  }
}

TEST(DropDown, UpAndDownMoveTheHighlightAndWrapAround) {
  struct Case {
    const char* what;
    int menu;
    std::vector<std::uint16_t> keys;
    int row, code;
  };
  // Rows are the item's number plus 3. Up from File's first item wraps to number 6, row 9, code 7;
  // seven Downs go once round its seven items to row 3, code 1. Capitals P and H act as arrows
  // because their character codes, 0x50 and 0x48, equal the scan codes of Down and Up.
  const Case cases[] = {
      {"File: Down", 1, {keys::kDown}, 4, 2},
      {"File: Up at the first", 1, {keys::kUp}, 9, 7},
      {"File: Down at the last", 1, {keys::kUp, keys::kDown}, 3, 1},
      {"File: seven Downs", 1, std::vector<std::uint16_t>(7, keys::kDown), 3, 1},
      {"File: Up twice", 1, {keys::kUp, keys::kUp}, 8, 6},
      {"Man: Up at the first", 2, {keys::kUp}, 7, 20},
      {"Man: Down at the last", 2, {keys::kUp, keys::kDown}, 3, 16},
      {"Man: Down thrice", 2, {keys::kDown, keys::kDown, keys::kDown}, 6, 19},
      {"Help: Up", 3, {keys::kUp}, 3, 32},
      {"Help: Down", 3, {keys::kDown}, 3, 32},
      {"capital P is Down", 1, {Char('P')}, 4, 2},
      {"capital H is Up", 1, {Char('H')}, 9, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartScreen();
    Script script;
    for (std::uint16_t k : c.keys) script.add(k);
    script.add(Check([&] {
      EXPECT_EQ(HighlightedRows(), std::vector<int>{c.row});
      EXPECT_EQ(loop.event, c.code);
      EXPECT_EQ(menus.menu, NthMenu(c.menu));
    }));
    script.add(keys::kEnter);
    // Enter returns the code of the item the highlight reached, and the highlight is back at the
    // first item afterwards.
    EXPECT_EQ(OpenMenu(c.menu, std::move(script)), c.code);
    EXPECT_EQ(menus.menu->items, menus.menu->fitem);
  }
}

TEST(DropDown, LeftAndRightOpenTheNeighbourAndWrapAround) {
  struct Case {
    const char* what;
    int from;
    std::uint16_t key;
    int to, code;
  };
  // The code expected is the first item's in the menu arrived at: 1, 16 or 32. Capitals M and K
  // carry the scan codes of Right and Left, 0x4D and 0x4B.
  const Case cases[] = {
      {"Right on File", 1, keys::kRight, 2, 16}, {"Right on Man", 2, keys::kRight, 3, 32},
      {"Right on Help", 3, keys::kRight, 1, 1},  {"Left on File", 1, keys::kLeft, 3, 32},
      {"Left on Help", 3, keys::kLeft, 2, 16},   {"capital M is Right", 1, Char('M'), 2, 16},
      {"capital K is Left", 1, Char('K'), 3, 32},
  };
  const Picture* pictures[3] = {&kFileOpen, &kManOpen, &kHelpOpen};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartScreen();
    const auto before = Snapshot();
    // the highlight moved first, so the neighbour must open on its first item regardless
    auto opened = Check([&] {
      EXPECT_EQ(menus.menu, NthMenu(c.to));
      const Picture& p = *pictures[c.to - 1];
      EXPECT_SCREEN(menus.menu->mPosition, 1, p.text, p.attrs, kLegend);
      EXPECT_EQ(loop.event, c.code);
      EXPECT_EQ(DiffOutsideOpenMenu(before), "") << "the menu left is closed";
    });
    // On File, for example, Up goes to Quit, Right then opens Man on Add, and Enter returns 16 and
    // not the code of an item further down.
    const int result = OpenMenu(c.from, Script(keys::kUp, c.key, opened, keys::kEnter));
    EXPECT_EQ(result, c.code);
    EXPECT_EQ(DiffSnapshot(before), "");
    // The menu that was left also has its highlight reset, not only the one that was closed last.
    EXPECT_EQ(NthMenu(c.from)->items, NthMenu(c.from)->fitem);
  }
}

TEST(DropDown, WanderingAmongMenusLeavesOnlyTheOpenOne) {
  StartScreen();
  const auto before = Snapshot();
  Script script;
  // The walk goes File, Man, Help, File, Help, Man, File, with the highlight moved on the way. It
  // is compared after every key, since a menu restored in the wrong order would leave cells behind
  // outside the open one.
  for (std::uint16_t k : {keys::kRight, keys::kDown, keys::kRight, keys::kRight, keys::kUp,
                          keys::kLeft, keys::kLeft, keys::kLeft, keys::kDown, keys::kDown}) {
    script.add(k);
    script.add(Check([&] { EXPECT_EQ(DiffOutsideOpenMenu(before), ""); }));
  }
  script.add(keys::kEsc);
  EXPECT_EQ(OpenMenu(1, std::move(script)), 0);
  // The last menu change came back to File, and Esc leaves that menu current.
  EXPECT_EQ(menus.menu, NthMenu(1));
  EXPECT_EQ(DiffSnapshot(before), "");
}

TEST(DropDown, EnterChoosesTheHighlightedItemAndEscNothing) {
  struct Case {
    const char* what;
    int menu;
    std::vector<std::uint16_t> keys;
    int result;
    // False only where the script goes on after the choice: the Esc behind Enter must stay unread
    // for whoever reads next.
    bool allRead = true;
  };
  const Case cases[] = {
      {"File, Enter at once", 1, {keys::kEnter}, 1},
      {"Man, Enter at once", 2, {keys::kEnter}, 16},
      {"Help, Enter at once", 3, {keys::kEnter}, 32},
      {"File, Down Down Enter", 1, {keys::kDown, keys::kDown, keys::kEnter}, 3},
      {"Man, Left Enter", 2, {keys::kLeft, keys::kEnter}, 1},
      {"File, Esc at once", 1, {keys::kEsc}, 0},
      {"Man, Esc after moving", 2, {keys::kDown, keys::kRight, keys::kEsc}, 0},
      {"keys after Enter are left alone", 1, {keys::kEnter, keys::kEsc}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartScreen();
    // A value that no item has shows that the loop sets the event itself, to 0 as well when Esc
    // chooses nothing.
    loop.event = 99;
    Script script;
    for (std::uint16_t k : c.keys) script.add(k);
    EXPECT_EQ(OpenMenu(c.menu, std::move(script)), c.result);
    EXPECT_EQ(loop.event, c.result);
    EXPECT_EQ(ScriptDone(), c.allRead);
  }
}

TEST(DropDown, AKeyWaitingWhenTheMenuOpensIsHandled) {
  StartScreen();
  UseScript(Script());
  // The script is empty, so this key is the only one that can end the loop; if opening a menu
  // threw waiting keys away, there would be none left.
  console::pushKey(keys::kEsc);
  menus.menu = NthMenu(2);
  EXPECT_EQ(DrawMenu(program), 0);

  StartScreen();
  menus.menu = NthMenu(1);
  // The queued Down is read ahead of the script, so the check already finds the second item, row
  // 4, and Enter returns its code 2.
  UseScript(Script(Check([] { EXPECT_EQ(HighlightedRows(), std::vector<int>{4}); }),
                   keys::kEnter));
  console::pushKey(keys::kDown);
  EXPECT_EQ(DrawMenu(program), 2);
}

TEST(DropDown, HotLettersAndOtherKeysChooseNothing) {
  StartScreen();
  const auto before = Snapshot();
  Script script;
  // Hot letters are only coloured: neither case of N picks New. Keys that run commands at the
  // desktop, such as F1 and Alt-X, do nothing here either. Capitals H, K, M and P are not in the
  // list because they move like arrows.
  for (std::uint16_t k : {Char('N'), Char('n'), Char('Q'), Char('o'), Char(' '), keys::F(1),
                          keys::Alt('x'), keys::kTab, keys::kHome, keys::kPgDn, Char('D')})
    script.add(k);
  script.add(Check([&] {
    EXPECT_SCREEN(1, 1, kFileOpen.text, kFileOpen.attrs, kLegend);
    // Still the first item's code, so none of the keys moved the highlight or raised an event of
    // its own.
    EXPECT_EQ(loop.event, 1);
    EXPECT_EQ(DiffOutsideOpenMenu(before), "");
  }));
  script.add(keys::kEsc);
  EXPECT_EQ(OpenMenu(1, std::move(script)), 0);
}

TEST(DropDown, WithoutMenusNothingIsDrawnAndNoKeyRead) {
  FreshProgram();
  const auto before = Snapshot();
  console::pushKey(keys::kEnter);
  loop.event = 42;
  // With no menu to open the event comes back as it was, here 42, and not as 0, which would mean
  // that Esc had been pressed.
  EXPECT_EQ(DrawMenu(program), 42);
  EXPECT_EQ(DiffSnapshot(before), "");
  EXPECT_EQ(console::keysQueued(), 1);
}

// Row 24 shows the debug line with this item (marks as stored), event and menu number.
Step ShowsDebugLine(const std::string& item, const char* code, const char* number) {
  // The step runs long after this function has returned, so the arguments are captured by copy;
  // references would dangle.
  return Check([=] {
    const std::string line = RowText(24);
    const std::string fields = item + " == " + code + ";";
    const std::size_t at = line.find(fields);
    ASSERT_NE(at, std::string::npos) << "row 24: " << line;
    // The gap after the event is a tab filled with blanks, whose width depends on the text before
    // it, so the number is looked for at the next cell that is not blank. Four digits and the
    // semicolon make the five characters compared.
    const std::size_t next = line.find_first_not_of(' ', at + fields.size());
    ASSERT_NE(next, std::string::npos) << "row 24: " << line;
    EXPECT_EQ(line.substr(next, 5), std::string(number) + ";") << "row 24: " << line;
  });
}

TEST(DropDown, DebugLineShowsTheHighlightedItemAndItsCode) {
  // The line prints labels with their ~ marks and padding, so the expected text must be the stored
  // one, blanks included.
  const std::string nw = " ~N~ew" + std::string(12, ' ');
  const std::string about = " ~A~bout" + std::string(7, ' ');
  FreshProgram();
  // F8 comes first because the debug line is off at start. After Esc the item and the menu number
  // stay and only the event falls to 0000.
  RunProgram(Script(keys::F(8), keys::Alt('f'), ShowsDebugLine(nw, "0001", "0001"), keys::kDown,
                    ShowsDebugLine(" ~O~pen...      F3", "0002", "0001"), keys::kRight,
                    ShowsDebugLine(" ~A~dd       Ins", "0016", "0002"), keys::kRight,
                    ShowsDebugLine(about, "0032", "0003"), keys::kEsc,
                    ShowsDebugLine(about, "0000", "0003"), keys::Alt('x')));
}

// Goes through the main loop, which turns a key into an event, picks the menu and then runs the
// drop-down loop on it.
TEST(MainLoopMenus, MenuKeysOpenTheirMenus) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> before;
    std::uint16_t key;
    int menu;
  };
  // The characters work because their codes equal the scan codes of the Alt keys: ! is 0x21 as
  // Alt-F, 2 is 0x32 as Alt-M, # is 0x23 as Alt-H, and D is 0x44 as F10. F10 opens the current
  // menu: File after start, otherwise the one last open. Two Lefts from File go to Help and then
  // Man, hence 2.
  const Case cases[] = {
      {"Alt-F", {}, keys::Alt('f'), 1},
      {"exclamation mark", {}, Char('!'), 1},
      {"Alt-M", {}, keys::Alt('m'), 2},
      {"digit 2", {}, Char('2'), 2},
      {"Alt-H", {}, keys::Alt('h'), 3},
      {"number sign", {}, Char('#'), 3},
      {"F10 after start", {}, keys::F(10), 1},
      {"capital D after start", {}, Char('D'), 1},
      {"F10 after the Help menu", {keys::Alt('h'), keys::kEsc}, keys::F(10), 3},
      {"F10 after Left from File", {keys::Alt('f'), keys::kLeft, keys::kLeft, keys::kEsc},
       keys::F(10), 2},
  };
  const Picture* pictures[3] = {&kFileOpen, &kManOpen, &kHelpOpen};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshProgram();
    Script script;
    for (std::uint16_t k : c.before) script.add(k);
    script.add(c.key);
    script.add(Check([&] {
      EXPECT_EQ(menus.menu, NthMenu(c.menu));
      const Picture& p = *pictures[c.menu - 1];
      EXPECT_SCREEN(menus.menu->mPosition, 1, p.text, p.attrs, kLegend);
    }));
    script.add(keys::kEsc);
    // Back in the main loop the event is 0, so a menu left with Esc starts no command.
    script.add(Check([] { EXPECT_EQ(loop.event, 0); }));
    script.add(keys::Alt('x'));
    EXPECT_EQ(RunProgram(std::move(script)), 0);
  }
}

TEST(MainLoopMenus, HelpAboutOpensTheAboutBoxInTheSamePass) {
  FreshProgram();
  std::vector<std::uint8_t> before;
  // The snapshot is taken by the script's first step because the start screen is drawn only once
  // the program runs.
  RunProgram(Script(Check([&] { before = Snapshot(); }), keys::Alt('h'), keys::kEnter,
                    Check([] {
                      // The event is still the chosen item's code while the box is open, so the
                      // command ran in the pass that opened the menu and needed no further key.
                      EXPECT_EQ(loop.event, 32);
                      EXPECT_EQ(RowText(5, 17, 27), "О программе");
                      EXPECT_EQ(console::cellAt(15, 2).ch, 0xB0) << "the Help menu is closed";
                    }),
                    keys::kEsc, Check([&] { EXPECT_EQ(DiffSnapshot(before), ""); }),
                    keys::Alt('x')));
}

}  // namespace
