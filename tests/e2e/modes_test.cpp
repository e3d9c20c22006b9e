// The terminal modes the program borrows, read from the bytes it writes: each is set at start
// and given back on every way out, and set again after a suspend (by SIGTSTP, or by Ctrl-Z on
// the desktop when a job-control shell started the program).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vt.h"
#include "files.h"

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
::testing::AssertionResult inOrder(const std::string& bytes,
                                   const std::vector<std::string>& parts) {
  std::size_t from = 0;
  for (const std::string& p : parts) {
    const std::size_t at = bytes.find(p, from);
    if (at == std::string::npos) {
      std::string shown;
      for (char c : p) shown += c == '\x1b' ? std::string("\\e") : std::string(1, c);
      return ::testing::AssertionFailure() << "missing, or out of order: " << shown;
    }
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
  ASSERT_TRUE(
      s.waitUntil([&] { return started(s) && s.output().find(kProbe) != std::string::npos; }));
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

// Every cell as the terminal shows it: glyph and colours.
std::vector<std::string> screenCells(const Session& s) {
  std::vector<std::string> cells;
  for (int row = 1; row <= s.rows(); ++row)
    for (int col = 1; col <= s.cols(); ++col) {
      const vt::CellView c = s.cell(col, row);
      cells.push_back(c.text + "/" + std::to_string(c.fg) + "/" + std::to_string(c.bg));
    }
  return cells;
}

const std::string kInsert = "\x1b[2~", kF8 = "\x1b[19~", kCtrlZ = "\x1a";

// The text shows somewhere on the screen.
bool shows(const Session& s, const std::string& text) {
  for (int row = 1; row <= s.rows(); ++row)
    if (s.rowText(row).find(text) != std::string::npos) return true;
  return false;
}

// Ctrl-Z on the desktop does nothing: the modes and the alternate screen stay, and the next
// key (F8, the debug line) is answered.
void ctrlZDoesNothing(Session& s) {
  const std::size_t sent = s.bytesWritten();
  s.send(kCtrlZ + kF8);
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(24).rfind("fname=", 0) == 0; }))
      << "row 24: " << s.rowText(24);
  EXPECT_TRUE(s.altScreen());
  EXPECT_EQ(s.output().find(kPasteOff, sent), std::string::npos) << "the modes were given back";
  EXPECT_EQ(s.output().find(kLeaveAltScreen, sent), std::string::npos);
}

// `-` quits, and the program, with any shell around it, ends with status 0.
void quitsWithStatus0(Session& s) {
  s.send("-");
  const vt::Exit e = s.waitExit();
  ASSERT_TRUE(e.ended) << "a shell around the program did not end with it";
  EXPECT_FALSE(e.signalled);
  EXPECT_EQ(e.status, 0);
}

// Ctrl-Z reaches the program as a key (raw mode). Started as the terminal's own command,
// directly or by a shell that waits for it, nothing could continue it after a stop, and the
// terminal's own suspend key stops nothing then: Ctrl-Z does nothing, and the next key is
// answered.
TEST(CtrlZ, AsTheTerminalsOwnCommandDoesNothing) {
  for (const bool inShell : {false, true}) {
    SCOPED_TRACE(inShell ? "under sh -c" : "directly");
    vt::Options o;
    o.inShell = inShell;
    Session s(o);
    startAndSettle(s);
    ctrlZDoesNothing(s);
    quitsWithStatus0(s);
  }
}

// A job whose job-control shell went away (killed) is orphaned though it keeps the terminal:
// its parent is no longer in the session, nothing could continue it, and Ctrl-Z does nothing.
TEST(CtrlZ, AJobWhoseShellWentAwayDoesNothing) {
  vt::Options o;
  o.jobControl = true;
  o.jobShellNotLeader = true;
  Session s(o);
  startAndSettle(s);
  const pid_t program = s.foregroundGroup();
  const pid_t shell = vt::parentOf(program);
  ASSERT_GT(shell, 0);
  ASSERT_NE(shell, s.pid());
  kill(shell, SIGKILL);
  ASSERT_TRUE(s.waitUntil([&] { return vt::parentOf(program) != shell; }));
  EXPECT_EQ(s.foregroundGroup(), program) << "the job lost the terminal";
  ctrlZDoesNothing(s);
  s.send("-");
  EXPECT_TRUE(s.waitUntil([&] { return !s.altScreen(); })) << "the program did not end";
}

// Started from a job-control shell, on the desktop Ctrl-Z suspends as SIGTSTP does: the
// terminal is given back with its own settings (the shell reads a line ended by Enter), the
// shell has it, and `fg` brings the program back with its screen exactly as it was. The
// program's whole process group stops, as the terminal's own suspend key stops it: a shell
// that waits for the program stops too, or the job-control shell above would never see the
// job stop.
TEST(CtrlZ, FromAJobControlShellStopsTheJobAndFgShowsTheScreenExactly) {
  for (const bool inShell : {false, true}) {
    SCOPED_TRACE(inShell ? "under a shell that waits for it" : "as the job itself");
    vt::Options o;
    o.jobControl = true;
    o.inShell = inShell;
    Session s(o);
    startAndSettle(s);
    s.send(kInsert + "Ivanov\rPetr\r\rLenina 1\rn\rn\rn\r" + kF8);
    ASSERT_TRUE(s.waitFor([&] {
      return vt::textAt(s, 6, 7, 6) == "Ivanov" && s.rowText(24).rfind("fname=", 0) == 0 &&
             !s.cursorVisible();
    }));
    const std::vector<std::string> before = screenCells(s);
    const pid_t job = s.foregroundGroup();
    EXPECT_NE(job, s.pid()) << "the program is not a job of its own";
    const std::size_t sent = s.bytesWritten();
    s.send(kCtrlZ);
    ASSERT_TRUE(s.waitFor([&] { return !s.altScreen() && shows(s, vt::kShellPrompt); }))
        << "the job did not stop";
    EXPECT_EQ(s.foregroundGroup(), s.pid()) << "the shell does not have the terminal";
    EXPECT_TRUE(inOrder(s.output().substr(sent), kGivenBack));
    EXPECT_TRUE(s.cursorVisible());
    EXPECT_EQ(vt::textAt(s, 6, 7, 6), "      ") << "the shell's screen shows while stopped";
    s.send("\r");
    ASSERT_TRUE(s.waitUntil([&] { return s.altScreen() && count(s.output(), kPasteOn) == 2; }))
        << "the shell did not read its line, or fg did not bring the program back";
    EXPECT_EQ(s.foregroundGroup(), job);
    const std::size_t resumed = s.output().rfind("\x1b[?1049h");
    EXPECT_TRUE(
        inOrder(s.output().substr(resumed), {kSaveAltKeys, kAltKeysEsc, kPasteOn, kMouseOn}));
    EXPECT_TRUE(s.waitFor([&] { return screenCells(s) == before; }))
        << "row 7: " << s.rowText(7) << "\nrow 24: " << s.rowText(24);
    EXPECT_NE(s.output().find("Ivanov", resumed), std::string::npos) << "drawn anew";
    EXPECT_FALSE(s.cursorVisible());
    quitsWithStatus0(s);
    EXPECT_EQ(vt::sanitizerReport(s.output()), "");
  }
}

// In a field Ctrl-Z is a character as before: its glyph is typed and the program runs on.
TEST(CtrlZ, InTheLastNameFieldTypesItsCharacterAndDoesNotStop) {
  Session s;
  startAndSettle(s);
  s.send(kInsert);
  ASSERT_TRUE(s.waitUntil([&] { return s.cursorVisible(); }));
  const std::size_t sent = s.bytesWritten();
  s.send(kCtrlZ + "x");
  ASSERT_TRUE(s.waitFor([&] { return vt::textAt(s, 6, 7, 2) == "→x"; })) << "row 7: "
                                                                          << s.rowText(7);
  EXPECT_TRUE(s.altScreen());
  EXPECT_EQ(s.output().find(kPasteOff, sent), std::string::npos) << "the modes were given back";
  s.send("\r\r\r\rn\rn\rn\r");
  ASSERT_TRUE(s.waitFor([&] { return !s.cursorVisible(); }));
  EXPECT_EQ(vt::textAt(s, 6, 7, 3), "→x ");
  quitsWithStatus0(s);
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

TEST(KeyboardProtocol, AnAnswerAfterTheDeviceAttributesChangesNothing) {
  Session s;
  startAndSettle(s);  // libvterm has answered the device attributes only
  s.send("\x1b[?0u");
  s.send("\x1b[c");  // and nothing of either reply reaches the program as keys
  s.settle(200);
  EXPECT_EQ(s.output().find(kPush), std::string::npos);
  EXPECT_TRUE(vt::started(s));
  EXPECT_EQ(s.rowText(2), vt::repeat("░", 80));
}

TEST(KeyboardProtocol, SuspendPopsTheFlagAndContinuePushesItAgain) {
  vt::Options o;
  o.keyboardProtocol = true;
  Session s(o);
  ASSERT_TRUE(s.waitUntil([&] { return started(s) && count(s.output(), kPush) == 1; }));
  s.settle(100);
  s.signal(SIGTSTP);
  ASSERT_TRUE(s.waitStopped());
  ASSERT_TRUE(s.waitUntil([&] { return !s.altScreen(); }));
  EXPECT_TRUE(inOrder(s.output().substr(s.output().rfind(kPush)), {kPop, kLeaveAltScreen}));
  s.signal(SIGCONT);
  ASSERT_TRUE(s.waitUntil([&] { return count(s.output(), kPush) == 2; }));
  EXPECT_TRUE(inOrder(s.output().substr(s.output().rfind("\x1b[?1049h")), {kPasteOn, kPush}));
  EXPECT_EQ(count(s.output(), kProbe), 1);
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

// Terminal types that cannot show the screen, compiled into a terminfo folder of the test's
// own: the system's database holds few such types unless ncurses-term is installed.
class UnusableTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ + "/unusable.src")
        << "tenants-glass|glass tty that prints and feeds lines but cannot address the cursor,\n"
           "\tam, cols#80, bel=^G, cr=\\r, cub1=^H, cud1=\\n, ind=\\n,\n"
           "tenants-paper|hard-copy terminal,\n"
           "\thc, cols#132, bel=^G, cr=\\r, ind=\\n,\n";
    const std::string tic = "tic -x -o '" + dir_ + "' '" + dir_ + "/unusable.src'";
    ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
  }
  files::TempDir temp_{files::TempDir::kFolder, "terminfo"};
  const std::string dir_ = temp_.path();
};

// A terminal that cannot show the screen: one line, exit status 1, nothing else written.
TEST_F(UnusableTerminal, DumbOrUnknownTermSaysSoAndLeavesTheTerminalAlone) {
  struct Case {
    const char* term;
    std::string line;
  };
  const std::string cannot = " cannot move the cursor; a full-screen terminal is needed";
  for (const Case& c :
       {Case{"dumb", "tenants: TERM=dumb" + cannot},
        Case{"tenants-glass", "tenants: TERM=tenants-glass" + cannot},
        Case{"tenants-paper", "tenants: TERM=tenants-paper" + cannot},
        Case{"no-such-terminal",
             "tenants: unknown terminal type TERM=no-such-terminal (try TERM=xterm-256color)"}}) {
    SCOPED_TRACE(c.term);
    vt::Options o;
    o.env = {{"TERM", c.term}, {"TERMINFO", dir_}};
    Session s(o);
    const vt::Exit e = s.waitExit();
    ASSERT_TRUE(e.ended);
    EXPECT_FALSE(e.signalled);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(s.output(), c.line + "\r\n");  // stderr is the pty, whose line end is CR LF
  }
}

}  // namespace
