// How the program ends in a terminal: quit keys, signals, a vanished terminal, no terminal.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "program/3_lists/record.h"
#include "register/register_file.h"
#include "register_files.h"
#include "vt.h"
#include "register/record_image.h"

using vt::Session;
using vt::screenHas;

namespace {

void expectTerminalGivenBack(const Session& s) {
  EXPECT_FALSE(s.altScreen()) << "the alternate screen is left";
  EXPECT_TRUE(s.cursorVisible());
}

TEST(Quit, MinusSignLeavesTheAlternateScreenWithTheCursorShown) {
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send("-");
  const vt::Exit e = s.waitExit();
  ASSERT_TRUE(e.ended);
  EXPECT_FALSE(e.signalled);
  EXPECT_EQ(e.status, 0);
  expectTerminalGivenBack(s);
}

TEST(Signals, TerminationHangUpAndInterruptRestoreTheTerminalAndExitWith128PlusSignal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    Session s;
    ASSERT_TRUE(s.waitUntil([&] { return started(s) && s.altScreen(); }));
    s.signal(sig);
    const vt::Exit e = s.waitExit();
    ASSERT_TRUE(e.ended);
    EXPECT_FALSE(e.signalled);
    EXPECT_EQ(e.status, 128 + sig);
    expectTerminalGivenBack(s);
  }
}

// A register file of one tenant, as the program stores it.
void writeRegister(const std::string& path, const char* lastName) {
  std::ofstream(path, std::ios::binary) << RegisterWith({lastName});
}

TEST(Signals, TerminationWithUnsavedTenantsKeepsThemAndSaysWhereAfterTheScreenIsBack) {
  Session s;
  writeRegister(s.dir() + "/a.reg", "Ivanov");
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send("=");  // Open: the file name dialog shows the cursor in its field
  ASSERT_TRUE(s.waitUntil([&] { return s.cursorVisible(); }));
  EXPECT_EQ(s.cursor().row, 8);
  EXPECT_EQ(s.cursor().col, 29);
  s.send("a.reg\r");
  ASSERT_TRUE(s.waitUntil([&] { return screenHas(s, "Ivanov"); }));
  s.send("\x1b[2~Petrov\r\r\r\rn\rn\rn\r");  // a tenant not in the file
  ASSERT_TRUE(s.waitUntil([&] { return screenHas(s, "Petrov") && !s.cursorVisible(); }));
  s.signal(SIGTERM);
  const vt::Exit e = s.waitExit();
  ASSERT_TRUE(e.ended);
  EXPECT_EQ(e.status, 128 + SIGTERM);
  expectTerminalGivenBack(s);
  EXPECT_TRUE(screenHas(s, "tenants: the next start or Open of a.reg offers its unsaved tenants back"));
  EXPECT_FALSE(std::filesystem::exists(s.dir() + "/a.sav")) << "no copy: the journal keeps them";
  const std::vector<JournalChanges> waiting = vt::waitingJournals(s.stateHome(), s.dir() + "/a.reg");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].added, 1u);
}

TEST(Signals, ACrashSignalRestoresTheTerminalAndStillKills) {
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s) && s.altScreen(); }));
  s.signal(SIGSEGV);
  const vt::Exit e = s.waitExit();
  ASSERT_TRUE(e.ended);
  EXPECT_TRUE(e.signalled);
  EXPECT_EQ(e.status, SIGSEGV);
  expectTerminalGivenBack(s);
}

TEST(Signals, StopGivesTheTerminalBackAndContinueRedrawsEverything) {
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s) && s.altScreen(); }));
  s.signal(SIGTSTP);
  ASSERT_TRUE(s.waitStopped());
  ASSERT_TRUE(s.waitUntil([&] { return !s.altScreen(); }));
  EXPECT_TRUE(s.cursorVisible());
  s.signal(SIGCONT);
  ASSERT_TRUE(s.waitUntil([&] { return s.altScreen() && started(s); })) << s.rowText(25);
  EXPECT_EQ(s.rowText(12), vt::repeat("░", 80));
  EXPECT_FALSE(s.cursorVisible());
  s.send("-");  // and it still takes keys
  const vt::Exit e = s.waitExit();
  ASSERT_TRUE(e.ended);
  EXPECT_EQ(e.status, 0);
}

// The save's own write past the file-size limit fails (and keeps the old file) instead of
// taking SIGXFSZ, which ends the program like a termination anywhere else.
TEST(Signals, TheFileSizeLimitFailsASaveButDoesNotEndTheProgram) {
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.send("\x1b[2~A\r\r\r\rn\rn\rn\r\x1b[2~B\r\r\r\rn\rn\rn\r");
  ASSERT_TRUE(s.waitUntil([&] { return screenHas(s, "B  "); }));
  const rlimit limit{100, 100};  // two records and the count are 194 bytes
  ASSERT_EQ(prlimit(s.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  s.send("\x1bOQ");  // F2: the file-name box, then the save
  s.settle(200);
  s.send("a.dat\r");
  s.settle(300);
  EXPECT_TRUE(s.running()) << "the save's write ended the program";
  EXPECT_FALSE(std::filesystem::exists(s.dir() + "/a.dat"));
  s.signal(SIGXFSZ);
  const vt::Exit e = s.waitExit();
  ASSERT_TRUE(e.ended);
  EXPECT_FALSE(e.signalled);
  EXPECT_EQ(e.status, 128 + SIGXFSZ);
  expectTerminalGivenBack(s);
}

TEST(HangUp, ClosingThePtyEndsTheProgram) {
  Session s;
  ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
  s.closePty();
  const vt::Exit e = s.waitExit();
  ASSERT_TRUE(e.ended) << "the program went on without its terminal";
  EXPECT_FALSE(e.signalled);
  EXPECT_EQ(e.status, 128 + SIGHUP);
}

TEST(NoTerminal, SaysSoOnStderrWritesNothingAndFails) {
  const vt::PlainRun run = vt::runWithoutTerminal();
  ASSERT_TRUE(run.exit.ended);
  EXPECT_FALSE(run.exit.signalled);
  EXPECT_EQ(run.exit.status, 1);
  EXPECT_EQ(run.err, "tenants: needs a terminal\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
