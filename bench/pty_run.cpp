// The pseudo-terminal run: forkpty, libvterm, reads with a time limit.
#include "pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace {

// Never negative, because `poll` takes a negative time as no limit. Less than a whole millisecond
// counts as 0, which the callers take as the end.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Two-byte example: U+042F gives 0xD0 0xAF. Three bytes: U+2500 gives 0xE2 0x94 0x80.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// -1 is the terminal's default colour and -2 a direct RGB one. The default is tested first because
// such a colour carries an index or RGB value as well.
int colourIndex(const VTermColor& c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

// Without it libvterm does not keep the alternate screen the program switches to.
int keepProperty(VTermProp, VTermValue*, void*) { return 1; }

// Static because libvterm keeps the pointer and not a copy.
VTermScreenCallbacks callbacks = [] {
  VTermScreenCallbacks c{};
  c.settermprop = keepProperty;
  return c;
}();

}  // namespace

PtyRun::PtyRun(const std::vector<std::string>& argv, const std::string& dir,
               bool keyboardProtocol, const std::vector<std::pair<std::string, std::string>>& env)
    : keyboardProtocol_(keyboardProtocol) {
  vt_ = vterm_new(25, 80);
  vterm_set_utf8(vt_, 1);
  // Keeps bold from turning colours 0 to 7 into 8 to 15, so the indexes read back are those the
  // program sent.
  vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 0);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // libvterm keeps `this`, so the object must stay at its address.
  vterm_output_set_callback(vt_, onOutput, this);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  // Taken before the fork, so a start time includes fork and exec.
  forkedAt_ = Clock::now();
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // The child leaves through `_exit`, which does not flush the stdio buffers it shares in copy
    // with the parent.
    if (chdir(dir.c_str()) != 0) _exit(126);
    // LC_ALL and LC_CTYPE would override LANG, and the others could change the size, the Esc delay
    // or the terminal description.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "ESCDELAY", "COLUMNS", "LINES", "TERMINFO"})
      unsetenv(name);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execv(args[0], args.data());
    _exit(127);
  }
  // Programs started later must not inherit this master; an open copy would keep the pty alive.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Non-blocking, so that `send` gets EAGAIN on a full pty and can read instead of hanging.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyRun::~PtyRun() {
  stop();
  if (master_ >= 0) close(master_);
  vterm_free(vt_);
}

// Kills and reaps the child. Setting `pid_` to -1 makes a second call do nothing, so the
// destructor may follow an explicit stop. The screen stays readable.
void PtyRun::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// The terminal's answers to the program's queries go back to it.
void PtyRun::onOutput(const char* s, std::size_t len, void* user) {
  auto* self = static_cast<PtyRun*>(user);
  if (self->master_ >= 0) (void)!write(self->master_, s, len);
}

Clock::time_point PtyRun::send(const std::string& bytes) {
  const Clock::time_point at = Clock::now();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    // The pty is full: reading the program's output for up to 10 ms lets it go on and take more
    // input.
    if (n < 0 && errno == EAGAIN) {
      pump(10);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return at;
}

// Does one read at most. True also when nothing came in time; false means that the other side has
// closed or the read failed.
bool PtyRun::pump(int ms) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[8192];
  const ssize_t n = read(master_, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false;
  bytes_ += n;
  output_.append(buf, static_cast<std::size_t>(n));
  if (keyboardProtocol_) {
    static const std::string kQuery = "\x1b[?u";
    // A query may be split between two reads, so the search starts 3 bytes, one less than its
    // length, before the new data. With 100 bytes of which 20 are new, it starts at 77, and a
    // query answered before is not found again.
    const std::size_t from = output_.size() - static_cast<std::size_t>(n);
    for (std::size_t at = output_.find(kQuery, from < 3 ? 0 : from - 3); at != std::string::npos;
         at = output_.find(kQuery, at + 1))
      (void)!write(master_, "\x1b[?0u", 5);
  }
  vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
  vterm_screen_flush_damage(screen_);
  return true;
}

// The condition is tested before the first read, so one that already holds succeeds at once. `at`
// is set after libvterm has taken in the read, and stays untouched on failure.
bool PtyRun::waitUntil(const std::function<bool()>& done, int ms, Clock::time_point* at) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (msLeft(deadline) == 0 || !pump(msLeft(deadline))) return false;
  }
  if (at != nullptr) *at = Clock::now();
  return true;
}

// Returns after `quietMs` without a byte, after `ms` in total, or when the pty ends. Every read
// that brings bytes starts the quiet time again.
void PtyRun::settle(int quietMs, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  auto quietSince = Clock::now();
  long seen = bytes_;
  while (msLeft(deadline) > 0) {
    if (!pump(std::min(quietMs, msLeft(deadline)))) return;
    if (bytes_ != seen) {
      seen = bytes_;
      quietSince = Clock::now();
    } else if (Clock::now() - quietSince >= std::chrono::milliseconds(quietMs)) {
      return;
    }
  }
}

// Unlike `settle`, goes on reading through silence until the time is up.
void PtyRun::drainFor(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (msLeft(deadline) > 0)
    if (!pump(msLeft(deadline))) return;
}

VTermScreenCell PtyRun::cellAt(int col, int row) const {
  VTermScreenCell c{};
  // Callers count columns and rows from 1, libvterm from 0.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  return c;
}

// Empty cells become spaces, so columns keep their place. A cell may hold combining characters,
// which follow its base letter.
std::string PtyRun::text(int col, int row, int count) const {
  std::string out;
  for (int x = col; x < col + count; ++x) {
    const VTermScreenCell c = cellAt(x, row);
    if (c.chars[0] == 0) {
      out += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) appendUtf8(out, c.chars[i]);
  }
  return out;
}

int PtyRun::background(int col, int row) const { return colourIndex(cellAt(col, row).bg); }
int PtyRun::foreground(int col, int row) const { return colourIndex(cellAt(col, row).fg); }

std::vector<PtyRun::Cell> PtyRun::screen() const {
  std::vector<Cell> cells;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      const VTermScreenCell c = cellAt(col, row);
      // One bit each: bold 1, blink 2, reverse 4, so bold and reverse give 5. Other attributes are
      // not compared.
      const int attrs = c.attrs.bold | c.attrs.blink << 1 | c.attrs.reverse << 2;
      cells.push_back(Cell{text(col, row, 1), colourIndex(c.fg), colourIndex(c.bg), attrs});
    }
  return cells;
}

long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or brackets, so the fields
  // are counted from the last `)`.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields from the third on: the state is 3, utime 14, stime 15.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) {
      stime = std::atol(field.c_str());
      break;
    }
  }
  return utime + stime;
}

}  // namespace bench
