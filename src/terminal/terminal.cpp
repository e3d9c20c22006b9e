// The terminal device: takes the terminal over and gives it back. What it sets and how it
// ends is modes.cpp, the picture present.cpp, the keys input.cpp.
#include <fcntl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/i18n.h"
#include "terminal/device.h"
#include "terminal/terminal.h"
// After the device's header: term.h names every capability as a macro.
#include <term.h>

namespace terminal::device {

Device dev;
int gSignalPipe[2] = {-1, -1};

namespace {

// The screen and the keys in the locale's own character set. In the C or POSIX locale (or
// one that is not installed) the terminal is taken to be UTF-8, as nearly every one is.
void chooseLocale() {
  std::setlocale(LC_ALL, "");
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (ctype == nullptr || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
  const char* codeset = nl_langinfo(CODESET);
  dev.utf8 = std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
}

bool capable(const char* s) {
  return s != nullptr && s != reinterpret_cast<char*>(-1) && *s != '\0';
}

// Whether terminfo knows TERM and its entry can move the cursor; otherwise says why on
// stderr. Asked before curses writes anything, so a terminal that cannot be used is left as
// it was.
bool fullScreenTerminal() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    std::fprintf(stderr, "tenants: %s\n",
                 _("TERM is not set; a full-screen terminal is needed (try TERM=xterm-256color)"));
    return false;
  }
  int status = 0;
  const bool found = setupterm(nullptr, STDOUT_FILENO, &status) == OK;
  if (!found && status != 1) {
    std::fprintf(stderr, "tenants: %s\n",
                 i18n::Format(_("unknown terminal type TERM=%s (try TERM=xterm-256color)"), {term}).c_str());
    return false;
  }
  const bool movesCursor = found && capable(tigetstr(const_cast<char*>("cup")));
  if (cur_term != nullptr) del_curterm(cur_term);
  if (!movesCursor)
    std::fprintf(stderr, "tenants: %s\n",
                 i18n::Format(_("TERM=%s cannot move the cursor; a full-screen terminal is needed"), {term})
                     .c_str());
  return movesCursor;
}

// Mouse reports where the terminal has them: terminfo names its report, or it is of the
// xterm family.
bool reportsMouse() {
  const char* term = std::getenv("TERM");
  return capable(tigetstr(const_cast<char*>("kmous"))) ||
         (term != nullptr && std::strncmp(term, "xterm", 5) == 0);
}

// UTF-8 needs every input byte whole. curses' meta() would do it too, but it also switches
// xterm's Alt key from sending Esc first to setting the eighth bit, which the decoder reads
// as a character.
void keepEightBitInput() {
  termios t{};
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  t.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
  def_prog_mode();
}

void closeSignalPipe() {
  const int readEnd = gSignalPipe[0], writeEnd = gSignalPipe[1];
  gSignalPipe[0] = gSignalPipe[1] = -1;
  ::close(readEnd);
  ::close(writeEnd);
}

}  // namespace

}  // namespace terminal::device

namespace terminal {

using namespace device;

bool open() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) ||
      tcgetattr(STDIN_FILENO, &gSavedModes) != 0) {
    std::fprintf(stderr, "tenants: %s\n", _("needs a terminal"));
    return false;
  }
  chooseLocale();
  if (!fullScreenTerminal()) return false;
  gModesSaved = 1;
  if (pipe2(gSignalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::fprintf(stderr, "tenants: %s\n", _("cannot set up the terminal"));
    gModesSaved = 0;
    return false;
  }
  dev.screen = newterm(nullptr, stdout, stdin);
  if (dev.screen == nullptr) {
    std::fprintf(stderr, "tenants: %s\n", _("cannot set up the terminal"));
    closeSignalPipe();
    gModesSaved = 0;
    return false;
  }
  set_term(dev.screen);
  raw();
  noecho();
  nonl();
  keepEightBitInput();
  keypad(stdscr, TRUE);
  typeahead(-1);
  startColours();
  dev.mouse = dev.mouseReports && reportsMouse();
  dev.modesOn = false;
  dev.probe = Probe::kNotAsked;
  dev.keyboardProtocol = false;
  startInput();
  prepareCrashReset();
  dev.redraw = true;
  dev.cursorMode = -1;
  dev.opened = true;
  installSignals();
  console::setIdleHook(idle);
  console::setSuspendHook(suspendByKey);
  return true;
}

void close() {
  if (!dev.opened) return;
  dev.opened = false;
  console::setIdleHook(nullptr);
  console::setSuspendHook(nullptr);
  giveModesBack();
  // Without an alternate screen to leave (the Linux console), the shell would write over the
  // last picture: the screen is cleared instead, as it was found blank in the model.
  if (!capable(tigetstr(const_cast<char*>("rmcup")))) {
    clear();
    refresh();
  }
  keypad(stdscr, FALSE);
  curs_set(1);
  endwin();
  delscreen(dev.screen);
  dev.screen = nullptr;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &gSavedModes);
  removeSignals();
  gModesSaved = 0;
  closeSignalPipe();
}

void setEndHook(EndHook hook, void* context) {
  dev.endHook = hook;
  dev.endContext = context;
}

void setWakeFd(int fd, WakeHook onWake, void* context) {
  dev.wakeFd = onWake != nullptr ? fd : -1;
  dev.onWake = onWake;
  dev.wakeContext = context;
}

void setMouseReports(bool enabled) { dev.mouseReports = enabled; }

void setFillerRow(int row, std::vector<console::Cell> cells) {
  if (row < 1 || row > console::kRows) row = 0;
  dev.filler = {row, row > 0 ? std::move(cells) : std::vector<console::Cell>{}};
}

}  // namespace terminal
