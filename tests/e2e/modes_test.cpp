// The terminal modes the program borrows, read from the bytes it writes: each is set at start
// and given back on every way out, and set again after a suspend.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "vt.h"

using vt::Session;

namespace {

// Private modes 1036 and 1039 decide whether Alt sends Esc before the key. The final "s" asks the
// terminal to remember their current values, so this must come before the "h" that turns them on,
// and the "r" in kRestoreAltKeys brings back the user's own choice rather than plain "off".
const std::string kSaveAltKeys = "\x1b[?1036;1039s";
const std::string kAltKeysEsc = "\x1b[?1036;1039h";
const std::string kPasteOn = "\x1b[?2004h";
const std::string kMouseOn = "\x1b[?1000h\x1b[?1006h";
// A keyboard protocol query followed by a device attributes request. Terminals commonly answer the
// second, so its reply arriving without one to the first means that the protocol is not there, and
// no timeout has to be guessed.
const std::string kProbe = "\x1b[?u\x1b[c";
const std::string kPush = "\x1b[>1u";

const std::string kPop = "\x1b[<u";
// Undone in the reverse order of kMouseOn: the report format first, then the reports.
const std::string kMouseOff = "\x1b[?1006l\x1b[?1000l";
const std::string kPasteOff = "\x1b[?2004l";
const std::string kRestoreAltKeys = "\x1b[?1036;1039r";
const std::string kLeaveAltScreen = "\x1b[?1049l";

int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  // The search resumes one byte after the last hit, so overlapping hits would count too; the
  // sequences looked for here begin with their only Esc and cannot overlap.
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
    ++n;
  return n;
}

// `parts` appear in `bytes` in this order, each after the one before.
::testing::AssertionResult inOrder(const std::string& bytes, const std::vector<std::string>& parts) {
  std::size_t from = 0;
  for (const std::string& p : parts) {
    const std::size_t at = bytes.find(p, from);
    if (at == std::string::npos) {
      std::string shown;
      // Esc is spelled out as "\e", or the failure message would act on the terminal of whoever
      // runs the tests.
      for (char c : p) shown += c == '\x1b' ? std::string("\\e") : std::string(1, c);
      return ::testing::AssertionFailure() << "missing, or out of order: " << shown;
    }
    // Continuing behind the match keeps two parts from sharing bytes; other output may stand
    // between them.
    from = at + p.size();
  }
  return ::testing::AssertionSuccess();
}

const std::vector<std::string> kSetAtStart = {kSaveAltKeys, kAltKeysEsc, kPasteOn, kMouseOn,
                                              kProbe};
const std::vector<std::string> kGivenBack = {kMouseOff, kPasteOff, kRestoreAltKeys,
                                             kLeaveAltScreen};

// The program started, set its modes and asked the probe; the terminal's answers are read.
void startAndSettle(Session& s) {
  ASSERT_TRUE(s.waitUntil([&] { return started(s) && s.output().find(kProbe) != std::string::npos; }));
  s.settle(100);
}

// What the program wrote after it set the modes.
std::string afterStart(const Session& s) { return s.output().substr(s.output().rfind(kProbe)); }

TEST(Modes, SetOnceAtStartAfterTheAlternateScreenAndGivenBackAtQuitBeforeLeavingIt) {
  Session s;
  startAndSettle(s);
  EXPECT_TRUE(inOrder(s.output(), {"\x1b[?1049h"}));
  EXPECT_TRUE(inOrder(s.output(), kSetAtStart));
  EXPECT_EQ(count(s.output(), kProbe), 1);
  EXPECT_EQ(s.output().find(kPush), std::string::npos) << "libvterm does not speak the protocol";
  s.send("-");
  ASSERT_TRUE(s.waitExit().ended);
  EXPECT_TRUE(inOrder(afterStart(s), kGivenBack));
  EXPECT_EQ(s.output().find(kPop), std::string::npos);
  EXPECT_EQ(vt::sanitizerReport(s.output()), "");
}

TEST(Modes, EveryEndingAndCrashSignalGivesThemBack) {
  struct Case {
    int sig;
    bool crash;
  };
  for (const Case c : {Case{SIGTERM, false}, Case{SIGQUIT, false}, Case{SIGUSR1, false},
                       Case{SIGXCPU, false}, Case{SIGSEGV, true}}) {
    SCOPED_TRACE(strsignal(c.sig));
    Session s;
    startAndSettle(s);
    s.signal(c.sig);
    const vt::Exit e = s.waitExit();
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.signalled, c.crash);
    // A crash must end by the signal itself, so the status is its number, 11 for SIGSEGV; the
    // others are caught and become an ordinary exit, 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(e.status, c.crash ? c.sig : 128 + c.sig);
    EXPECT_TRUE(inOrder(afterStart(s), kGivenBack));
    EXPECT_FALSE(s.altScreen());
    EXPECT_TRUE(s.cursorVisible());
  }
}

TEST(Modes, SuspendGivesThemBackAndContinueSetsThemAgainWithoutAskingTwice) {
  Session s;
  startAndSettle(s);
  s.signal(SIGTSTP);
  ASSERT_TRUE(s.waitStopped());
  ASSERT_TRUE(s.waitUntil([&] { return !s.altScreen(); }));
  EXPECT_TRUE(inOrder(afterStart(s), kGivenBack));
  s.signal(SIGCONT);
  // One kPasteOn comes from the start and the second from the resume, so a count of 2 shows that
  // the modes are being set again.
  ASSERT_TRUE(s.waitUntil([&] { return s.altScreen() && count(s.output(), kPasteOn) == 2; }));
  // Cut at the last switch to the alternate screen, so the sequences from the first start cannot
  // satisfy the check.
  const std::string resumed = s.output().substr(s.output().rfind("\x1b[?1049h"));
  EXPECT_TRUE(inOrder(resumed, {kSaveAltKeys, kAltKeysEsc, kPasteOn, kMouseOn}));
  EXPECT_EQ(count(s.output(), kProbe), 1);
  s.send("-");
  ASSERT_TRUE(s.waitExit().ended);
  // Cut at the second kPasteOn: what the suspend gave back lies before it and does not count for
  // the quit.
  EXPECT_TRUE(inOrder(s.output().substr(s.output().rfind(kPasteOn)), kGivenBack));
}

TEST(KeyboardProtocol, AnAnswerBeforeTheDeviceAttributesPushesTheFlagAndEveryWayOutPopsIt) {
  // 0 stands for no signal: that round quits with the "-" key.
  for (const int sig : {0, SIGTERM, SIGSEGV}) {
    SCOPED_TRACE(sig);
    vt::Options o;
    o.keyboardProtocol = true;
    Session s(o);
    ASSERT_TRUE(s.waitUntil([&] { return s.output().find(kPush) != std::string::npos; }));
    EXPECT_TRUE(inOrder(s.output(), {kProbe, kPush}));
    ASSERT_TRUE(s.waitUntil([&] { return started(s); }));
    s.settle(100);
    if (sig == 0)
      s.send("-");
    else
      s.signal(sig);
    ASSERT_TRUE(s.waitExit().ended);
    // The pop has to come before the alternate screen is left, because terminals with this
    // protocol keep a separate flag stack for each screen.
    const std::string end = s.output().substr(s.output().rfind(kPush));
    EXPECT_TRUE(inOrder(end, {kPop, kMouseOff, kPasteOff, kRestoreAltKeys, kLeaveAltScreen}));
    EXPECT_EQ(count(s.output(), kPush), 1);
  }
}

TEST(Modes, MouseReportsOnlyWhereTheTerminalHasThemAndNoPaddingInTheCrashReset) {
  vt::Options o;
  o.env = {{"TERM", "vt100"}};
  Session s(o);
  startAndSettle(s);
  EXPECT_EQ(s.output().find("\x1b[?1000h"), std::string::npos);
  // The list of kSetAtStart without kMouseOn.
  EXPECT_TRUE(inOrder(s.output(), {kSaveAltKeys, kAltKeysEsc, kPasteOn, kProbe}));
  s.signal(SIGSEGV);
  ASSERT_TRUE(s.waitExit().ended);
  const std::string crash = afterStart(s);
  EXPECT_TRUE(inOrder(crash, {kPasteOff, kRestoreAltKeys}));
  // Terminfo marks delays as "$<5>", which tputs turns into padding; a string written out directly
  // would show the mark as text.
  EXPECT_EQ(crash.find("$<"), std::string::npos) << "terminfo padding written as text";
}

// A terminal that cannot show the screen: one line, exit status 1, nothing else written.
TEST(UnusableTerminal, DumbOrUnknownTermSaysSoAndLeavesTheTerminalAlone) {
  struct Case {
    const char* term;
    std::string line;
  };
  for (const Case& c :
       {Case{"dumb", "tenants: TERM=dumb cannot move the cursor; a full-screen terminal is needed"},
        Case{"glasstty",
             "tenants: TERM=glasstty cannot move the cursor; a full-screen terminal is needed"},
        Case{"no-such-terminal",
             "tenants: unknown terminal type TERM=no-such-terminal (try TERM=xterm-256color)"}}) {
    SCOPED_TRACE(c.term);
    vt::Options o;
    o.env = {{"TERM", c.term}};
    Session s(o);
    const vt::Exit e = s.waitExit();
    ASSERT_TRUE(e.ended);
    EXPECT_FALSE(e.signalled);
    EXPECT_EQ(e.status, 1);
    // Comparing the whole output also proves that no mode or screen switch was written before the
    // exit.
    EXPECT_EQ(s.output(), c.line + "\r\n");  // stderr is the pty, whose line end is CR LF
  }
}

}  // namespace
