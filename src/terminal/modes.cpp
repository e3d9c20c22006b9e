// The terminal's modes, borrowed and given back: one table of what the device sets and what
// undoes it, the signals, and every way out (exit, the ending signals, a crash, suspend).
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "terminal/device.h"
#include "terminal/terminal.h"

namespace terminal::device {

termios gSavedModes{};
volatile sig_atomic_t gModesSaved = 0;

namespace {

// A mode the device asks of the terminal: the bytes that set it, those that give the
// terminal's own setting back, and whether this terminal gets it now.
struct Mode {
  const char* set;
  const char* giveBack;
  bool (*applies)();
};

bool always() { return true; }
bool mouseAsked() { return dev.mouse; }
bool keyboardProtocolPushed() { return dev.keyboardProtocol; }

// Set in this order, given back in the reverse one. Terminals that do not know a mode ignore
// it. The keyboard protocol keeps a stack of flags per screen, so it is pushed last (on the
// alternate screen) and popped first.
constexpr Mode kModes[] = {
    // Meta and Alt send Esc before the key, not the key with its eighth bit set; xterm's own
    // setting of both is saved first and restored.
    {"\x1b[?1036;1039s\x1b[?1036;1039h", "\x1b[?1036;1039r", always},
    // Bracketed paste: a paste arrives between markers, never as typed keys.
    {"\x1b[?2004h", "\x1b[?2004l", always},
    // Button presses and releases reported in the SGR form.
    {"\x1b[?1000h\x1b[?1006h", "\x1b[?1006l\x1b[?1000l", mouseAsked},
    // The progressive keyboard protocol's disambiguate flag: Esc and Alt-keys unambiguous.
    {"\x1b[>1u", "\x1b[<u", keyboardProtocolPushed},
};
// A row found by what decides it, never by its place, so that a row put before it cannot
// retarget the name.
constexpr const Mode& modeDecidedBy(bool (*applies)()) {
  for (const Mode& m : kModes)
    if (m.applies == applies) return m;
  throw "no mode is decided by it";  // in a constant expression: the build fails
}
constexpr const Mode& kKeyboardProtocol = modeDecidedBy(keyboardProtocolPushed);
static_assert(&kKeyboardProtocol == &kModes[std::size(kModes) - 1], "the keyboard protocol is pushed last");

// Asked once, with the first picture: the keyboard protocol's flags, then the primary device
// attributes, which every terminal answers, so that no answer to the first is known without
// waiting.
constexpr char kProbe[] = "\x1b[?u\x1b[c";

std::string giveBackStrings() {
  std::string out;
  if (!dev.modesOn) return out;
  for (auto m = std::rbegin(kModes); m != std::rend(kModes); ++m)
    if (m->applies()) out += m->giveBack;
  return out;
}

// Signals that end the program as a termination does: the terminal is given back, a register
// that holds tenants is kept, and the exit status is 128 + the signal. The register file's
// write ignores SIGXFSZ for its own duration, so a full disk quota fails that write instead.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What a crash writes, prepared beforehand for the modes as they are; two buffers, so one can
// be prepared while a handler may read the other.
struct CrashReset {
  char bytes[512];
  std::size_t length;
};
CrashReset gCrashReset[2];
volatile sig_atomic_t gCrashUse = 0;

// The crash handler's own stack: a stack overflow leaves none to run it on.
alignas(16) char gCrashStack[64 * 1024];
stack_t gOldStack{};

// Handlers only note the signal in the self-pipe; the wait does the work.
extern "C" void onSignal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  if (gSignalPipe[1] >= 0) (void)!write(gSignalPipe[1], &b, 1);
  errno = saved;
}

// Gives the terminal back with async-signal-safe calls only, then dies of the signal.
extern "C" void onCrash(int sig) {
  if (gModesSaved != 0) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
  const CrashReset& r = gCrashReset[gCrashUse];
  if (r.length > 0) (void)!write(STDOUT_FILENO, r.bytes, r.length);
  signal(sig, SIG_DFL);
  raise(sig);
}

void setHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// A terminfo string without its padding (`$<2>`, `$<5*/>`): the delays are for terminals of
// long ago, and a crash writes the string as it is.
std::string withoutPadding(const char* s) {
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

// After a stop: everything is drawn anew, and the modes are set again with it when they
// were given back.
void takeTerminalBack() {
  reset_prog_mode();
  keypad(stdscr, TRUE);
  dev.cursorMode = -1;
  dev.redraw = true;
}

void resize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  dev.redraw = true;
}

// Gives the terminal back, then stops the process, or with `wholeGroup` its whole process
// group as the terminal's suspend key does, so that a make or a script that started the
// program stops with it and the shell above them gets the terminal back. All stop at once,
// and only once the terminal is given back: a shell that took it back earlier would have the
// program stopped by SIGTTOU in the middle of giving it back.
void suspend(bool wholeGroup) {
  giveModesBack();
  keypad(stdscr, FALSE);
  endwin();
  if (wholeGroup)
    kill(0, SIGSTOP);
  else
    raise(SIGSTOP);
  // Continued: the size may have changed while stopped.
  takeTerminalBack();
  resize();
}

// The parent of `pid`, from its line in /proc (after the command name, which may hold
// anything, even parentheses: the state, then the parent); -1 when it cannot be read.
pid_t parentOf(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return -1;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  const char* end = read ? std::strrchr(line, ')') : nullptr;
  int parent = -1;
  if (end == nullptr || std::sscanf(end + 1, " %*c %d", &parent) != 1) return -1;
  return parent;
}

// Whether a job-control shell can continue the program's process group once it stops: the
// group is not orphaned, that is some member has its parent in another process group of the
// same session. For an orphaned group (the program started as a terminal window's own
// command, directly or through a `sh -c`) the kernel discards the terminal's own suspend
// key, and a stop would leave the window frozen with nothing to continue it. The members
// looked at are the program and the ancestors in its group (a make or a script that waits
// for it); the first ancestor outside the group decides. Other members of a job share
// those parents.
bool groupCanBeContinued() {
  const pid_t group = getpgrp(), session = getsid(0);
  if (group == session) return false;  // the session leader's parent is outside the session
  for (pid_t parent = getppid(); parent > 0; parent = parentOf(parent)) {
    const pid_t parentGroup = getpgid(parent);
    if (parentGroup != group) return parentGroup >= 0 && getsid(parent) == session;
  }
  return false;
}

}  // namespace

void writeOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void installSignals() {
  stack_t ss{};
  ss.ss_sp = gCrashStack;
  ss.ss_size = sizeof gCrashStack;
  sigaltstack(&ss, &gOldStack);
  for (int sig : kEndingSignals) setHandler(sig, onSignal, SA_RESTART);
  for (int sig : {SIGWINCH, SIGTSTP, SIGCONT}) setHandler(sig, onSignal, SA_RESTART);
  for (int sig : kCrashSignals) setHandler(sig, onCrash, SA_RESETHAND | SA_ONSTACK);
}

void removeSignals() {
  for (int sig : kEndingSignals) setHandler(sig, SIG_DFL, 0);
  for (int sig : {SIGWINCH, SIGTSTP, SIGCONT}) setHandler(sig, SIG_DFL, 0);
  for (int sig : kCrashSignals) setHandler(sig, SIG_DFL, 0);
  sigaltstack(&gOldStack, nullptr);
}

void prepareCrashReset() {
  // The modes first (the keyboard protocol's pop belongs to the alternate screen), then leave
  // keypad transmit and the alternate screen, plain attributes, the cursor shown.
  std::string reset = giveBackStrings();
  for (const char* cap : {"rmkx", "sgr0", "cnorm", "rmcup"}) {
    const char* s = tigetstr(const_cast<char*>(cap));
    if (s != nullptr && s != reinterpret_cast<char*>(-1)) reset += withoutPadding(s);
  }
  reset += "\r\n";
  const int next = 1 - gCrashUse;
  CrashReset& r = gCrashReset[next];
  r.length = std::min(reset.size(), sizeof r.bytes);
  std::memcpy(r.bytes, reset.data(), r.length);
  gCrashUse = next;
}

void setModes() {
  if (dev.modesOn) return;
  std::string out;
  for (const Mode& m : kModes)
    if (m.applies()) out += m.set;
  if (dev.probe == Probe::kNotAsked) {
    out += kProbe;
    dev.probe = Probe::kAsked;
  }
  writeOut(out);
  dev.modesOn = true;
  prepareCrashReset();
}

void giveModesBack() {
  writeOut(giveBackStrings());
  dev.modesOn = false;
  prepareCrashReset();
}

void keyboardProtocolAnswered() {
  if (dev.probe != Probe::kAsked) return;
  dev.probe = Probe::kAnswered;
  dev.keyboardProtocol = true;
  if (dev.modesOn) writeOut(kKeyboardProtocol.set);
  prepareCrashReset();
}

void deviceAttributesAnswered() {
  if (dev.probe == Probe::kAsked) dev.probe = Probe::kAnswered;
}

// The terminal is given back, the end hook's line told, and the process ends.
void endBy(int sig) {
  std::string line = dev.endHook != nullptr ? dev.endHook(dev.endContext) : std::string();
  terminal::close();
  if (!line.empty()) {
    line += '\n';
    (void)!write(STDERR_FILENO, line.data(), line.size());
  }
  std::fflush(nullptr);
  _exit(128 + sig);
}

void suspendByKey() {
  if (groupCanBeContinued()) suspend(true);
}

void handleSignals() {
  unsigned char sigs[64];
  ssize_t n;
  while ((n = read(gSignalPipe[0], sigs, sizeof sigs)) > 0)
    for (ssize_t i = 0; i < n; ++i) switch (sigs[i]) {
        case SIGWINCH:
          resize();
          break;
        case SIGTSTP:
          suspend(false);
          break;
        case SIGCONT:
          takeTerminalBack();
          break;
        default:
          endBy(sigs[i]);
      }
}

}  // namespace terminal::device
