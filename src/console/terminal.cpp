// The terminal device: owns the tty, ncurses, the signals and the terminal's size; shows the
// console model and feeds it keys.
#define NCURSES_WIDECHAR 1
#include "console/terminal.h"

#include <curses.h>
// curses defines timeout() as a macro; the key decoder has a member of that name.
#undef timeout
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "register/cp866.h"
#include "console/keydecoder.h"
#include "console/model.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSliceMs = 100;    // longest wait before the program gets another pass
constexpr int kQueueBound = 64;  // read no more from the tty while this many keys wait
constexpr int kReadChunk = 256;
constexpr int kDefaultEscDelayMs = 50;

enum class Colours { kNone, k8, k16, k256 };

// The screen position of the model's view and which model row each of its lines shows.
struct View {
  int top = 0, left = 0;
  int rows = 0, cols = 0;
  std::array<int, console::kRows> source{};  // 1-based model row of each view row
  bool small = false;
};

struct Device {
  bool opened = false;
  SCREEN* screen = nullptr;
  std::optional<keys::KeyDecoder> decoder;
  int escDelayMs = kDefaultEscDelayMs;
  Clock::time_point lastByte;
  bool hungUp = false;
  terminal::EndHook endHook = nullptr;
  Colours colours = Colours::kNone;
  // What the terminal shows, view cell by view cell, so only changed cells are redrawn.
  std::array<console::Cell, console::kCols * console::kRows> shown{};
  bool redraw = true;  // everything is drawn anew at the next present
  std::uint64_t presented = 0;
  int cursorMode = -1;  // the last curs_set value, -1 unknown
  // The program's last pass had no key and changed nothing since the last present.
  bool settled = false;
};

Device dev;

// Read by signal handlers: plain data only.
int gSignalPipe[2] = {-1, -1};
termios gSavedModes{};
volatile sig_atomic_t gModesSaved = 0;
char gCrashReset[256];
std::size_t gCrashResetLength = 0;

constexpr int kPipedSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGTSTP, SIGCONT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// ---------------------------------------------------------------------------------------------
// Signals: handlers only note the signal in the self-pipe; the wait does the work.

extern "C" void onSignal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  if (gSignalPipe[1] >= 0) (void)!write(gSignalPipe[1], &b, 1);
  errno = saved;
}

// Gives the terminal back with async-signal-safe calls only, then dies of the signal.
extern "C" void onCrash(int sig) {
  if (gModesSaved != 0) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
  if (gCrashResetLength > 0) (void)!write(STDOUT_FILENO, gCrashReset, gCrashResetLength);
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

void installSignals() {
  for (int sig : kPipedSignals) setHandler(sig, onSignal, SA_RESTART);
  for (int sig : kCrashSignals) setHandler(sig, onCrash, SA_RESETHAND);
}

void removeSignals() {
  for (int sig : kPipedSignals) setHandler(sig, SIG_DFL, 0);
  for (int sig : kCrashSignals) setHandler(sig, SIG_DFL, 0);
}

// The bytes a crash writes: leave the alternate screen, show the cursor, plain attributes.
void prepareCrashReset() {
  std::string reset;
  for (const char* cap : {"rmkx", "sgr0", "cnorm", "rmcup"}) {
    const char* s = tigetstr(const_cast<char*>(cap));
    if (s != nullptr && s != reinterpret_cast<char*>(-1)) reset += s;
  }
  reset += "\r\n";
  gCrashResetLength = std::min(reset.size(), sizeof gCrashReset);
  std::memcpy(gCrashReset, reset.data(), gCrashResetLength);
}

// ---------------------------------------------------------------------------------------------
// Colours: 16 foregrounds on 8 backgrounds in DOS order, as the terminal can show them.

constexpr std::array<short, 16> kXterm256 = {16,  19, 34, 37, 124, 127, 130, 248,
                                             240, 63, 83, 87, 203, 207, 227, 231};

// DOS numbers blue 1 and red 4; ANSI the other way round.
short ansiOf(int dos) {
  return static_cast<short>((dos & 0x0A) | ((dos & 1) << 2) | ((dos & 4) >> 2));
}

// Eight colours give 64 pairs with pair 0 fixed: the pairs are rotated so that pair 0 falls on
// brown on brown, which is drawn as light grey on brown instead.
short pair8(int fg, int bg) {
  if (fg == 6 && bg == 6) fg = 7;
  return static_cast<short>((bg * 8 + fg + 10) & 63);
}

short pair16(int fg, int bg) { return static_cast<short>(1 + bg * 16 + fg); }

void startColours() {
  dev.colours = Colours::kNone;
  if (!has_colors() || start_color() == ERR) return;
  use_default_colors();  // the margin around the screen keeps the terminal's own colours
  if (COLORS >= 256 && COLOR_PAIRS > 128)
    dev.colours = Colours::k256;
  else if (COLORS >= 16 && COLOR_PAIRS > 128)
    dev.colours = Colours::k16;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64)
    dev.colours = Colours::k8;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg) switch (dev.colours) {
        case Colours::k256:
          init_pair(pair16(fg, bg), kXterm256[fg], kXterm256[bg]);
          break;
        case Colours::k16:
          init_pair(pair16(fg, bg), ansiOf(fg), ansiOf(bg));
          break;
        case Colours::k8:
          if (fg < 8 && !(fg == 6 && bg == 6)) init_pair(pair8(fg, bg), ansiOf(fg), ansiOf(bg));
          break;
        case Colours::kNone:
          break;
      }
}

void styleOf(std::uint8_t attribute, attr_t& attrs, short& pair) {
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 7;
  attrs = (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
  pair = 0;
  switch (dev.colours) {
    case Colours::k256:
    case Colours::k16:
      pair = pair16(fg, bg);
      break;
    case Colours::k8:
      pair = pair8(fg & 7, bg);
      if (fg >= 8) attrs |= A_BOLD;
      break;
    case Colours::kNone:
      if (bg > (fg & 7)) attrs |= A_REVERSE;
      if (fg >= 8) attrs |= A_BOLD;
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Presenting: the model's changed cells to ncurses, one refresh.

// The debug line is on when model row 24 holds anything but the filler.
bool row24Matters() {
  for (int col = 1; col < console::kCols; ++col) {
    const console::Cell c = console::cellAt(col, 24);
    if (c.ch != 0xB0 || c.attr != 0x71) return true;
  }
  return false;
}

// The notice of the size needed, wrapped at word breaks to the width there is.
std::vector<std::string> sizeNotice() {
  char notice[128];
  std::snprintf(notice, sizeof notice,
                "tenants needs a terminal of at least %d x %d (this one is %d x %d)",
                console::kCols, console::kRows - 1, COLS, LINES);
  std::vector<std::string> lines{""};
  for (char* word = std::strtok(notice, " "); word != nullptr; word = std::strtok(nullptr, " ")) {
    std::string& line = lines.back();
    if (!line.empty() && static_cast<int>(line.size() + 1 + std::strlen(word)) > COLS)
      lines.emplace_back(word);
    else
      line += (line.empty() ? "" : " ") + std::string(word);
  }
  return lines;
}

// The notice on the last lines of the screen, below what fits of the model.
void drawSizeNotice() {
  const std::vector<std::string> lines = sizeNotice();
  const int first = std::max(0, LINES - static_cast<int>(lines.size()));
  attrset(A_REVERSE);
  for (int i = 0; first + i < LINES && i < static_cast<int>(lines.size()); ++i)
    mvaddnstr(first + i, 0, lines[static_cast<std::size_t>(i)].c_str(), COLS);
  attrset(A_NORMAL);
}

View currentView() {
  View v;
  for (int i = 0; i < console::kRows; ++i) v.source[static_cast<std::size_t>(i)] = i + 1;
  if (COLS >= console::kCols && LINES >= console::kRows) {
    v.rows = console::kRows;
    v.cols = console::kCols;
    v.top = (LINES - console::kRows) / 2;
    v.left = (COLS - console::kCols) / 2;
  } else if (COLS >= console::kCols && LINES == console::kRows - 1) {
    // The filler line carries nothing: the status line (or the debug line) takes its place.
    v.rows = console::kRows - 1;
    v.cols = console::kCols;
    v.left = (COLS - console::kCols) / 2;
    v.source[23] = row24Matters() ? 24 : 25;
  } else {
    v.small = true;
    const int noticeLines = static_cast<int>(sizeNotice().size());
    v.rows = std::max(0, std::min(console::kRows, LINES - noticeLines));
    v.cols = std::max(0, std::min(console::kCols, COLS));
  }
  return v;
}

void drawCell(int y, int x, console::Cell c) {
  wchar_t text[2] = {static_cast<wchar_t>(cp866::toUnicode(c.ch)), L'\0'};
  // A locale that cannot show the glyph gets a stand-in rather than garbage.
  if (wcwidth(text[0]) != 1) text[0] = L'?';
  attr_t attrs;
  short pair;
  styleOf(c.attr, attrs, pair);
  cchar_t cell;
  setcchar(&cell, text, attrs, pair, nullptr);
  mvwadd_wchnstr(stdscr, y, x, &cell, 1);
}

// Places the cursor for the refresh to come; returns the curs_set mode it needs.
int placeCursor(const View& v) {
  const console::CursorState cs = console::cursorState();
  int row = -1;
  for (int i = 0; i < v.rows; ++i)
    if (v.source[static_cast<std::size_t>(i)] == cs.y) row = i;
  const bool shown = cs.visible && row >= 0 && cs.x >= 1 && cs.x <= v.cols;
  leaveok(stdscr, shown ? FALSE : TRUE);
  if (!shown) return 0;
  move(v.top + row, v.left + cs.x - 1);
  // A cursor from the top of the cell down is a block; anything shorter an underline.
  return (cs.start & 0x1F) <= 2 ? 2 : 1;
}

void setCursorMode(int mode) {
  if (mode == dev.cursorMode) return;
  curs_set(mode);
  dev.cursorMode = mode;
}

void present() {
  const View v = currentView();
  const bool full = dev.redraw;
  if (full) {
    werase(stdscr);
    clearok(curscr, TRUE);
    if (v.small && LINES > 0) drawSizeNotice();
  }
  for (int row = 0; row < v.rows; ++row) {
    const int from = v.source[static_cast<std::size_t>(row)];
    for (int col = 0; col < v.cols; ++col) {
      const console::Cell c = console::cellAt(col + 1, from);
      console::Cell& seen = dev.shown[static_cast<std::size_t>(row * console::kCols + col)];
      if (!full && seen == c) continue;
      drawCell(v.top + row, v.left + col, c);
      seen = c;
    }
  }
  // curs_set writes at once: a cursor is hidden before the refresh and shown after it, so
  // it never shows where it was.
  const int mode = placeCursor(v);
  if (mode == 0) setCursorMode(0);
  refresh();
  if (mode != 0) setCursorMode(mode);
  dev.presented = console::revision();
  dev.redraw = false;
}

bool changed() { return dev.redraw || console::revision() != dev.presented; }

// ---------------------------------------------------------------------------------------------
// Ending, suspending, resizing.

// The terminal is given back, the end hook's line told, and the process ends.
[[noreturn]] void endBy(int sig) {
  std::string line = dev.endHook != nullptr ? dev.endHook() : std::string();
  terminal::close();
  if (!line.empty()) {
    line += '\n';
    (void)!write(STDERR_FILENO, line.data(), line.size());
  }
  std::fflush(nullptr);
  _exit(128 + sig);
}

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

void suspend() {
  keypad(stdscr, FALSE);
  endwin();
  raise(SIGSTOP);
  // Continued: the size may have changed while stopped.
  takeTerminalBack();
  resize();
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
          suspend();
          break;
        case SIGCONT:
          takeTerminalBack();
          break;
        default:
          endBy(sigs[i]);
      }
}

// ---------------------------------------------------------------------------------------------
// Input: tty bytes through the key decoder into the console's queue.

void pushAll(const std::vector<std::uint16_t>& codes) {
  for (std::uint16_t code : codes) console::pushKey(code);
}

// Reads what the tty holds now, as long as the queue is short.
void readTty() {
  char buf[kReadChunk];
  std::vector<std::uint16_t> codes;
  while (console::keysQueued() < kQueueBound) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if ((p.revents & POLLIN) == 0) {
      if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) dev.hungUp = true;
      return;
    }
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      dev.hungUp = true;
      return;
    }
    codes.clear();
    dev.decoder->feed(std::string_view(buf, static_cast<std::size_t>(n)), codes);
    pushAll(codes);
    dev.lastByte = Clock::now();
  }
}

int msSinceLastByte() {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dev.lastByte).count());
}

// Waits at most `ms` (-1: as long as it takes) for a byte or a signal and handles what came;
// a partial key sequence is resolved once the Esc delay has passed without a further byte.
// Says whether anything came.
bool pump(int ms) {
  if (dev.decoder->pending()) {
    const int left = std::max(0, dev.escDelayMs - msSinceLastByte());
    ms = ms < 0 ? left : std::min(ms, left);
  }
  pollfd fds[2] = {{gSignalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  const int count = console::keysQueued() < kQueueBound ? 2 : 1;
  const bool came = poll(fds, static_cast<nfds_t>(count), ms) > 0;
  if (came) {
    if ((fds[0].revents & POLLIN) != 0) handleSignals();
    if (count == 2 && fds[1].revents != 0) readTty();
  }
  if (dev.hungUp) endBy(SIGHUP);
  if (dev.decoder->pending() && msSinceLastByte() >= dev.escDelayMs) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) == 0) {
      std::vector<std::uint16_t> codes;
      dev.decoder->timeout(codes);
      pushAll(codes);
      return true;
    }
  }
  return came;
}

// Called by the console whenever the program looks for a key and none is queued.
void idle(bool wait) {
  pump(0);
  if (console::keyWaiting()) {
    dev.settled = false;
    return;
  }
  if (changed()) {
    present();
    dev.settled = false;
    if (!wait) return;
  }
  if (!wait) {
    // The program only peeked. After a pass without a key that changed nothing, every further
    // such pass changes nothing either (the program has no clock), so it gets its next pass
    // only once something happens; before that, after a short wait.
    if (dev.settled) {
      while (!pump(-1)) {
      }
    } else {
      pump(kSliceMs);
    }
    dev.settled = !console::keyWaiting();
    return;
  }
  while (!console::keyWaiting()) {
    pump(kSliceMs);
    if (changed()) present();
  }
  dev.settled = false;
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

int escDelayFromEnvironment() {
  const char* s = std::getenv("ESCDELAY");
  if (s == nullptr || *s == '\0') return kDefaultEscDelayMs;
  char* end = nullptr;
  const long ms = std::strtol(s, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 10000) return kDefaultEscDelayMs;
  return static_cast<int>(ms);
}

keys::KeyDecoder decoderForTerminal() {
  std::vector<keys::TerminfoKey> known;
  for (const keys::TerminfoName& name : keys::terminfoNames()) {
    const char* s = tigetstr(const_cast<char*>(name.capability));
    if (s != nullptr && s != reinterpret_cast<char*>(-1) && *s != '\0')
      known.push_back({s, name.code});
  }
  return keys::KeyDecoder(std::move(known));
}

}  // namespace

namespace terminal {

bool open() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) ||
      tcgetattr(STDIN_FILENO, &gSavedModes) != 0) {
    std::fputs("tenants: needs a terminal\n", stderr);
    return false;
  }
  gModesSaved = 1;
  std::setlocale(LC_ALL, "");
  if (pipe2(gSignalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::fputs("tenants: cannot set up the terminal\n", stderr);
    return false;
  }
  dev.screen = newterm(nullptr, stdout, stdin);
  if (dev.screen == nullptr) {
    std::fputs("tenants: unknown terminal type\n", stderr);
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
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
  prepareCrashReset();
  dev.decoder.emplace(decoderForTerminal());
  dev.escDelayMs = escDelayFromEnvironment();
  dev.redraw = true;
  dev.cursorMode = -1;
  dev.hungUp = false;
  dev.opened = true;
  installSignals();
  console::setIdleHook(idle);
  return true;
}

void close() {
  if (!dev.opened) return;
  dev.opened = false;
  console::setIdleHook(nullptr);
  keypad(stdscr, FALSE);
  curs_set(1);
  endwin();
  delscreen(dev.screen);
  dev.screen = nullptr;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &gSavedModes);
  removeSignals();
  gModesSaved = 0;
  const int readEnd = gSignalPipe[0], writeEnd = gSignalPipe[1];
  gSignalPipe[0] = gSignalPipe[1] = -1;
  ::close(readEnd);
  ::close(writeEnd);
}

void setEndHook(EndHook hook) { dev.endHook = hook; }

}  // namespace terminal
