// Keys as a terminal sends them, through the tty and the key decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <fstream>
#include <string>

#include "program/3_lists/record.h"
#include "register/register_file.h"
#include "register_files.h"
#include "vt.h"
#include "register/record_image.h"

using vt::Session;

namespace {

bool debugLineOn(const Session& s) { return s.rowText(24).rfind("fname=  nofiles;", 0) == 0; }

TEST(Keys, F8AsXtermSendsItTogglesTheDebugLine) {
  for (const std::string f8 : {"\x1b[19~", "\x1b[19;1~"}) {
    SCOPED_TRACE(f8.substr(1));
    Session s;
    ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
    s.send(f8);
    ASSERT_TRUE(s.waitUntil([&] { return debugLineOn(s); })) << s.rowText(24);
    s.send(f8);
    EXPECT_TRUE(s.waitUntil([&] { return s.rowText(24) == vt::repeat("░", 80); })) << s.rowText(24);
  }
}

// A register file of n tenants named Tenant01, Tenant02, ... in the session's directory.
void writeRegister(const Session& s, const std::string& name, int n) {
  std::ofstream(s.dir() + "/" + name, std::ios::binary) << NumberedRegister(n);
}

// The tenant on the highlighted register row and that row, as "Tenant14 on 19".
std::string current(const Session& s) {
  for (int row = 7; row <= 19; ++row)
    if (s.cell(6, row).bg == 16 && s.cell(71, row).bg == 16)
      return vt::textAt(s, 6, row, 8) + " on " + std::to_string(row);
  return "none";
}

TEST(Keys, PagingKeysAsXtermSendsThemMoveThroughTheRegister) {
  // xterm sends Home and End in the keypad mode the program sets as SS3 H and F (its
  // terminfo khome and kend), the pages as CSI 5~ and 6~, and Ctrl with a CSI modifier.
  struct Press {
    const char* key;
    std::string bytes;
    const char* shows;
  };
  const Press presses[] = {
      {"PgDn", "\x1b[6~", "Tenant14 on 19"},   {"End", "\x1bOF", "Tenant40 on 19"},
      {"PgUp", "\x1b[5~", "Tenant27 on 7"},    {"Ctrl-Home", "\x1b[1;5H", "Tenant01 on 7"},
      {"Ctrl-End", "\x1b[1;5F", "Tenant40 on 19"}, {"Home", "\x1bOH", "Tenant01 on 7"},
      {"End, normal mode", "\x1b[F", "Tenant40 on 19"}, {"Home 1~", "\x1b[1~", "Tenant01 on 7"},
  };
  Session s;
  writeRegister(s, "reg.dat", 40);
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send("=reg.dat\r");
  ASSERT_TRUE(s.waitFor([&] { return current(s) == "Tenant01 on 7"; })) << current(s);
  for (const Press& p : presses) {
    SCOPED_TRACE(p.key);
    s.send(p.bytes);
    EXPECT_TRUE(s.waitFor([&] { return current(s) == p.shows; })) << current(s);
  }
}

TEST(Keys, TheTerminalIsNotSwitchedToEightBitAltKeys) {
  // xterm's meta mode (smm) would make Alt-X arrive as a character instead of Esc x.
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  EXPECT_EQ(s.output().find("\x1b[?1034h"), std::string::npos);
}

TEST(Keys, AltXAsEscapeThenXQuits) {
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send("\x1bx");
  const vt::Exit e = s.waitExit();
  ASSERT_TRUE(e.ended);
  EXPECT_EQ(e.status, 0);
  EXPECT_FALSE(s.altScreen());
  EXPECT_TRUE(s.cursorVisible());
}

TEST(Keys, CtrlSAndCtrlQReachTheProgramInsteadOfStoppingOutput) {
  // Ctrl-S and Ctrl-Q run commands that do nothing on an empty register; with flow control
  // left on, Ctrl-S would stop the output and Ctrl-F's debug line would never show.
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send("\x13\x11\x06");
  EXPECT_TRUE(s.waitUntil([&] { return debugLineOn(s); })) << s.rowText(24);
}

TEST(Keys, ALoneEscapeIsNotTakenForAltWithTheNextKey) {
  // Esc on its own does nothing on the desktop; once the Esc delay has passed, "B" is the
  // capital B that shows the debug line, not Alt-B.
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send("\x1b");
  s.settle(300);
  s.send("B");
  EXPECT_TRUE(s.waitUntil([&] { return debugLineOn(s); })) << s.rowText(24);
}

TEST(Keys, AHugePasteIsWorkedOffWithoutLockingUp) {
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send(std::string(100000, 'x') + "-");
  const vt::Exit e = s.waitExit(60000);
  ASSERT_TRUE(e.ended) << "the paste was not worked off";
  EXPECT_EQ(e.status, 0);
}

}  // namespace
