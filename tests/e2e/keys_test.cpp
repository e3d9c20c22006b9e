// Keys as a terminal sends them, through the tty and the key decoder.
#include <gtest/gtest.h>

#include <string>

#include "vt.h"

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
