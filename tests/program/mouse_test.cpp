// The mouse as keys: a click does what the keys for it would do where it lands, and nothing
// where only typing is taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "harness.h"
#include "program/2_windows/loop.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/menu.h"
#include "program/3_lists/record.h"
#include "tenants.h"

using namespace harness;

namespace {

// In a directory of its own: a click that ran a wrong command could write a receipt.
class Mouse : public ::testing::Test {
 protected:
  void SetUp() override { FreshProgram(); }
  void TearDown() override {
    // Each quit keeps the run's unsaved tenants in a recovery copy (tenants.sav, .s01,
    // ...); nothing else may be there.
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
      EXPECT_EQ(entry.path().filename().string().rfind("tenants.s", 0), 0u)
          << entry.path() << ": no other file was written";
    FreshProgram();
  }
  files::TempDir temp{files::TempDir::kEnter};
};

// The current tenant is the n-th of the list, on window row `row`.
Step ExpectCurrent(int n, int row) {
  return Check([n, row] {
    EXPECT_EQ(reg.dist, tenants::Nth(n));
    EXPECT_EQ(reg.curRec, row);
  });
}

// A menu is open (the loop reads its keys) with this menu and item current.
Step ExpectMenu(int number, int item) {
  return Check([number, item] {
    EXPECT_EQ(MenuNumber(menus), number);
    ASSERT_NE(menus.menu, nullptr);
    EXPECT_EQ(menus.menu->items->iNumber, item);
    EXPECT_EQ(RowText(2, menus.menu->mPosition, menus.menu->mPosition), "╔") << "the box is drawn";
  });
}

TEST_F(Mouse, AClickOnAMenuTitleOpensItsMenu) {
  struct Title {
    int col, number;
  };
  for (const Title t : {Title{1, 1}, Title{3, 1}, Title{6, 1}, Title{8, 2}, Title{11, 2},
                        Title{15, 3}, Title{20, 3}}) {
    SCOPED_TRACE(t.col);
    FreshProgram();
    RunWhole(Script(Click(t.col, 1), ExpectMenu(t.number, 0), keys::kEsc, keys::Alt('x')));
  }
}

TEST_F(Mouse, AClickBesideTheTitlesOrWithAnotherButtonDoesNothing) {
  for (const Step& click : {Click(7, 1), Click(21, 1), Click(60, 1),
                            Terminal("\x1b[<2;3;1M\x1b[<2;3;1m"), Terminal("\x1b[<1;3;1M"),
                            Terminal("\x1b[<0;3;1m"), Terminal("\x1b[<32;3;1M"),
                            Terminal("\x1b[<35;9;1M")}) {
    FreshProgram();
    auto before = std::make_shared<std::vector<std::uint8_t>>();
    RunWhole(Script(Check([before] { *before = Snapshot(); }), click, Check([before] {
                      EXPECT_EQ(DiffSnapshot(*before), "");
                    }),
                    keys::Alt('x')));
  }
}

TEST_F(Mouse, WithAMenuOpenAClickMovesToAnotherMenuChoosesAnItemOrCloses) {
  // File (1) to Help (3) is two Rights; Help to Man one Left
  RunWhole(Script(keys::Alt('f'), Click(16, 1), ExpectMenu(3, 0), Click(9, 1), ExpectMenu(2, 0),
                  keys::kEsc, keys::Alt('x')));
  // Debug is the sixth item of File: five Downs and Enter run it; the menu is closed
  FreshProgram();
  RunWhole(Script(keys::Alt('f'), keys::kDown, keys::kDown, Click(5, 8), Check([] {
                    EXPECT_EQ(loop.debug, TRUE);
                    EXPECT_EQ(RowText(2, 1, 1), "░") << "the menu is closed";
                  }),
                  keys::Alt('f'), keys::kDown, keys::kDown, keys::kDown, Click(17, 3), Check([] {
                    EXPECT_EQ(reg.maxRec, 1) << "New ran: a tenant is being typed";
                  }),
                  std::vector<Step>(4, Key(keys::kEnter)), Typed("n"), keys::kEnter, Typed("n"),
                  keys::kEnter, Typed("n"), keys::kEnter, keys::kDelete, keys::Alt('x')));
  // a click outside the box, on the box's frame and on the open menu's own title close it
  for (const Step& away : {Click(40, 12), Click(8, 2), Click(9, 1), Click(5, 25)}) {
    FreshProgram();
    RunWhole(Script(keys::Alt('m'), away, Check([] {
                      EXPECT_EQ(RowText(2, 8, 8), "░") << "the menu is closed";
                      EXPECT_EQ(loop.event, 0);
                      EXPECT_EQ(reg.maxRec, 0);
                    }),
                    keys::Alt('x')));
  }
}

TEST_F(Mouse, AClickOnARegisterRowMakesItsTenantCurrent) {
  // rows 1 to 13 of the window are screen rows 7 to 19; the row's cells run from column 5 to 72
  RunWhole(Script(tenants::ShownRegister(20), Click(30, 11), ExpectCurrent(5, 5), Click(5, 19),
                  ExpectCurrent(13, 13), Click(72, 7), ExpectCurrent(1, 1), keys::kDown,
                  keys::kDown, Click(40, 8), ExpectCurrent(2, 2), keys::Alt('x')));
  // after a scroll the rows show other tenants: the keys reach them as the rows show them
  FreshProgram();
  RunWhole(Script(tenants::ShownRegister(20), Check([] { tenants::Move(15); }), ExpectCurrent(16, 13),
                  Click(10, 7), ExpectCurrent(4, 1), Check([] {
                    EXPECT_REGISTER_ROWS(tenants::Range(4, 16), 1);
                  }),
                  keys::Alt('x')));
}

TEST_F(Mouse, AClickBesideTheTenantsDoesNothing) {
  for (const Step& click : {Click(30, 12), Click(4, 8), Click(73, 8), Click(30, 6), Click(30, 20),
                            Click(40, 22)}) {
    FreshProgram();
    RunWhole(Script(tenants::ShownRegister(5), keys::kDown, click, ExpectCurrent(2, 2), Check([] {
                      EXPECT_EQ(reg.maxRec, 5);
                    }),
                    keys::Alt('x')));
  }
}

TEST_F(Mouse, TheWheelIsUpAndDown) {
  RunWhole(Script(tenants::ShownRegister(20), Wheel(false, 40, 10), Wheel(false, 1, 1), Wheel(false, 40, 10),
                  ExpectCurrent(4, 4), Wheel(true, 40, 10), ExpectCurrent(3, 3), keys::Alt('m'),
                  Wheel(false, 40, 10), ExpectMenu(2, 1), keys::kEsc, keys::Alt('x')));
}

TEST_F(Mouse, AClickOnAKeyOfTheStatusLineIsThatKey) {
  // "F1 Help  F2 Save  F3 Open  F4 Info  F5 Schet  F7 Find  F8 Debug  Alt-X Quit": F8 Debug
  // covers columns 56 to 63, Alt-X Quit 66 to 75
  RunWhole(Script(Click(60, 25), Check([] { EXPECT_EQ(loop.debug, TRUE); }), Click(56, 25),
                  Check([] { EXPECT_EQ(loop.debug, FALSE) << "the first cell of F8 Debug"; }),
                  Click(63, 25), Check([] { EXPECT_EQ(loop.debug, TRUE) << "the last cell"; }),
                  Click(64, 25), Click(55, 25), Click(76, 25),
                  Check([] { EXPECT_EQ(loop.debug, TRUE) << "beside the items"; }),
                  Click(4, 25), Check([] {
                    EXPECT_EQ(RowText(5, 17, 27), "О программе") << "F1: the About box";
                  }),
                  Click(40, 10), Check([] { EXPECT_EQ(RowText(5, 17, 27), "░░░░░░░░░░░"); }),
                  Click(75, 25)));
  EXPECT_EQ(loop.event, 45) << "Alt-X Quit ended the program";
}

TEST_F(Mouse, AClickClosesTheCard) {
  RunWhole(Script(tenants::ShownRegister(3), Click(30, 25), Check([] {
                    EXPECT_EQ(RowText(3, 11, 11), "╔") << "F4: the card";
                  }),
                  Wheel(true, 30, 30), Check([] { EXPECT_EQ(RowText(3, 11, 11), "╔"); }),
                  Click(30, 10), Check([] { EXPECT_EQ(RowText(3, 11, 11), "░"); }),
                  keys::Alt('x')));
}

// While a text is typed (a field of the row, an answer, a tariff, the find box) clicks and
// the wheel do nothing: the typing goes on where it was.
TEST_F(Mouse, ClicksDoNothingWhileATextIsTyped) {
  const std::vector<Step> clicks = {Click(3, 1), Click(76, 25), Click(30, 7), Click(30, 9),
                                    Wheel(true, 30, 8)};
  RunWhole(Script(tenants::ShownRegister(2), keys::kInsert, Typed("Ива"), clicks, Typed("нов"), keys::kEnter,
                  keys::kEnter, keys::kEnter, keys::kEnter, clicks, Typed("y"), keys::kEnter,
                  Typed("n"), keys::kEnter, Typed("n"), keys::kEnter, clicks, Typed("12"),
                  keys::kEnter, Check([] {
                    EXPECT_EQ(reg.maxRec, 3);
                    EXPECT_EQ(reg.dist, tenants::Nth(3));
                    EXPECT_STREQ(reg.dist->zLastName, "\x88\xa2\xa0\xad\xae\xa2");  // Иванов
                    EXPECT_EQ(reg.dist->zUsl.gaz, TRUE);
                    EXPECT_STREQ(reg.dist->zTar.gaz, "12");
                  }),
                  keys::F(7), clicks, Typed("x"), keys::kEnter, ExpectCurrent(3, 3),
                  keys::Alt('x')));
}

}  // namespace
