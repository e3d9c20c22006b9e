// Paging through the register window: PgUp, PgDn, Home, End and Ctrl-Home, Ctrl-End leave
// the screen as the arrow keys pressed that many times leave it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/record.h"
#include "tenants.h"

using namespace harness;
using tenants::Range;

namespace {

// What a run left: every cell, and where the current tenant is.
struct Outcome {
  std::vector<std::uint8_t> screen;
  int position = 0;  // of the current tenant in the list, 0 for none
  int row = 0;
};

int PositionOfCurrent() {
  int n = 1;
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next, ++n)
    if (r == reg.dist) return n;
  return 0;
}

// Runs the program on a register of `tenants`, the keys `start` and then `keys`, and takes
// the outcome once they are done. Each run keeps its unsaved tenants in a folder of its own.
Outcome RunKeys(int tenants, const std::vector<Step>& start, const std::vector<Step>& keys) {
  FreshProgram();
  files::TempDir temp{files::TempDir::kEnter};
  Outcome out;
  Script script(tenants::ShownRegister(tenants));
  script.add(start);
  script.add(keys);
  script.add(Check([&] {
    out.screen = Snapshot();
    out.position = PositionOfCurrent();
    out.row = reg.curRec;
  }));
  script.add(keys::Alt('x'));
  RunWhole(script);
  return out;
}

// The first cell in which two screens differ, with both of its (character, attribute) pairs.
std::string FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  for (std::size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2)
    if (a[i] != b[i] || a[i + 1] != b[i + 1]) {
      char where[96];
      std::snprintf(where, sizeof where, "column %zu, row %zu: %02x/%02x against %02x/%02x",
                    i / 2 % 80 + 1, i / 2 / 80 + 1, a[i], a[i + 1], b[i], b[i + 1]);
      return where;
    }
  return a.size() == b.size() ? "" : "sizes differ";
}

std::vector<Step> Times(int n, std::uint16_t key) {
  return std::vector<Step>(static_cast<std::size_t>(n > 0 ? n : 0), Key(key));
}

// The find box with tenant n's last name: tenant n on row 1, the rows below it blank past
// the list's end, its predecessors above the window.
std::vector<Step> Found(int n) {
  return Script(keys::F(7), Typed(tenants::Numbered(n).lastName), keys::kEnter).steps;
}

class RegisterPaging : public ::testing::Test {
 protected:
  void TearDown() override { FreshProgram(); }
};

TEST_F(RegisterPaging, EachKeyGivesTheScreenOfTheArrowKeysRepeated) {
  struct Start {
    const char* where;
    std::vector<Step> keys;
  };
  for (const int n : {0, 1, 13, 14, 40}) {
    const std::vector<Start> starts = {
        {"top", {}},
        {"middle", Times(n / 2, keys::kDown)},
        {"bottom", Times(n - 1, keys::kDown)},
        {"scrolled, mid-window", Script(Times(n - 1, keys::kDown), Times(6, keys::kUp)).steps},
        {"found", n > 0 ? Found(n - n / 3) : std::vector<Step>{}},
    };
    // enough arrows to reach either end from anywhere
    const int all = n + 1;
    struct Case {
      const char* key;
      std::vector<Step> keys, arrows;
    };
    const std::vector<Case> cases = {
        {"PgDn", {Key(keys::kPgDn)}, Times(13, keys::kDown)},
        {"PgUp", {Key(keys::kPgUp)}, Times(13, keys::kUp)},
        {"Home", {Key(keys::kHome)}, Times(all, keys::kUp)},
        {"End", {Key(keys::kEnd)}, Times(all, keys::kDown)},
        {"Ctrl-Home", {Key(keys::kCtrlHome)}, Times(all, keys::kUp)},
        {"Ctrl-End", {Key(keys::kCtrlEnd)}, Times(all, keys::kDown)},
        {"PgDn twice", {Key(keys::kPgDn), Key(keys::kPgDn)}, Times(26, keys::kDown)},
        {"End, PgUp", {Key(keys::kEnd), Key(keys::kPgUp)},
         Script(Times(all, keys::kDown), Times(13, keys::kUp)).steps},
    };
    for (const Start& start : starts) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(n) + " tenants, " + start.where + ", " + c.key);
        const Outcome paged = RunKeys(n, start.keys, c.keys);
        const Outcome arrows = RunKeys(n, start.keys, c.arrows);
        EXPECT_EQ(paged.position, arrows.position);
        EXPECT_EQ(paged.row, arrows.row);
        EXPECT_EQ(FirstDifference(paged.screen, arrows.screen), "");
      }
    }
  }
}

TEST_F(RegisterPaging, PagesAndEndsOfForty) {
  FreshProgram();
  files::TempDir temp{files::TempDir::kEnter};
  RunWhole(Script(tenants::ShownRegister(40), keys::kPgDn, Check([] {
                    EXPECT_REGISTER_ROWS(Range(2, 14), 13);
                    EXPECT_EQ(reg.dist, tenants::Nth(14));
                  }),
                  keys::kPgDn, Check([] { EXPECT_REGISTER_ROWS(Range(15, 27), 13); }),
                  keys::kEnd, Check([] {
                    EXPECT_REGISTER_ROWS(Range(28, 40), 13);
                    EXPECT_EQ(reg.dist, tenants::Nth(40));
                  }),
                  keys::kPgUp, Check([] { EXPECT_REGISTER_ROWS(Range(27, 39), 1); }),
                  keys::kPgUp, Check([] { EXPECT_REGISTER_ROWS(Range(14, 26), 1); }),
                  keys::kCtrlHome, Check([] {
                    EXPECT_REGISTER_ROWS(Range(1, 13), 1);
                    EXPECT_EQ(reg.dist, reg.fdist);
                  }),
                  keys::kCtrlEnd, Check([] { EXPECT_REGISTER_ROWS(Range(28, 40), 13); }),
                  keys::kHome, Check([] { EXPECT_REGISTER_ROWS(Range(1, 13), 1); }),
                  keys::Alt('x')));
}

// The paging keys fold to the numbers of G, I, O, Q, w and u, which stay keys of no command;
// and in a text field they are the line editor's, as before.
TEST_F(RegisterPaging, TheLettersOfTheirNumbersAndTheFindBoxPageNothing) {
  FreshProgram();
  files::TempDir temp{files::TempDir::kEnter};
  std::vector<std::uint8_t> before;
  RunWhole(Script(tenants::ShownRegister(40), keys::kDown, keys::kDown,
                  Check([&] { before = Snapshot(); }), Typed("GIOQwu"), Check([&] {
                    EXPECT_EQ(DiffSnapshot(before), "");
                    EXPECT_EQ(reg.dist, tenants::Nth(3));
                  }),
                  keys::F(7), keys::kPgDn, keys::kEnd, keys::kCtrlHome, keys::kEnter, Check([&] {
                    EXPECT_EQ(DiffSnapshot(before), "") << "nobody of that name";
                    EXPECT_EQ(reg.dist, tenants::Nth(3));
                    EXPECT_EQ(reg.curRec, 3);
                  }),
                  keys::Alt('x')));
}

}  // namespace
