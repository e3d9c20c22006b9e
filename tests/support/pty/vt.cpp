// The pseudo-terminal harness: forkpty, libvterm, waits with a time limit, screen pictures.
#include "vt.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/cp866.h"

namespace vt {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds left, never negative, because a negative time would make poll wait without
// end. Less than one millisecond counts as 0, which the loops take as time up.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Gives -1 for a default colour and the palette index for an indexed one; the legends compare with
// these numbers. The default is a flag beside the colour's type, so it is tested first.
int colourIndex(const VTermColor& c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;  // direct RGB: never sent by the program
}

Exit exitOf(int status) {
  Exit e;
  e.ended = true;
  e.signalled = WIFSIGNALED(status);
  // `status` has two meanings: a program killed by SIGKILL gives `signalled` and 9, one that
  // returns 3 gives 3 without `signalled`.
  e.status = e.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return e;
}

[[noreturn]] void execWithArgs(const char* program, const std::vector<std::string>& args) {
  // The program sees "tenants" as its own name whatever path it is started from. The pointers lead
  // into the strings of `args`, which outlive the call.
  std::vector<char*> argv{const_cast<char*>("tenants")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program, argv.data());
  // _exit and not exit: the forked child must not run the test process's exit handlers or flush
  // its copied buffers. 127 is the shell's status for a command that cannot be found.
  _exit(127);
}

bool becomeNobody() {
  // The order matters: once setuid has given up root, the groups could no longer be changed. The
  // first failure stops the chain.
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// Whether the user nobody may execute `path`, every folder on the way included.
bool nobodyCanRun(const char* path) {
  // The check runs in a child because the change to nobody cannot be undone, and the test process
  // has to keep its own user. access judges by the real user, which setuid called as root changes
  // too.
  const pid_t child = fork();
  if (child == 0) _exit(becomeNobody() && access(path, X_OK) == 0 ? 0 : 1);
  int status = 0;
  // A failed fork gives -1 and counts as "cannot run", without a wait.
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The program where the user nobody can reach it: the build folder may lie in a home that
// only its owner may enter, and then a copy is made once a test process, in a folder of
// its own under /tmp that goes when the process ends.
class ProgramForNobody {
 public:
  ProgramForNobody() : path_(TENANTS_BINARY) {
    // When the build's binary can be reached, `dir_` stays empty and no copy is made.
    if (nobodyCanRun(TENANTS_BINARY)) return;
    dir_ = std::make_unique<files::TempDir>(files::TempDir::kFolder, "e2e-bin");
    path_ = dir_->path() + "/tenants";
    // Nobody needs the search permission on the folder to get at the copy inside.
    std::filesystem::permissions(dir_->path(), std::filesystem::perms(0755));
    std::filesystem::copy_file(TENANTS_BINARY, path_);
  }
  const char* path() const { return path_.c_str(); }

 private:
  std::unique_ptr<files::TempDir> dir_;
  std::string path_;
};

// The binary a run starts: the build's own, or for an unprivileged run as root one that
// nobody can reach.
const char* programFor(const Options& options) {
  if (!options.unprivileged || geteuid() != 0) return TENANTS_BINARY;
  // Built at the first call that needs it and shared by the later ones, so the probe and the copy
  // happen once.
  static const ProgramForNobody program;
  return program.path();
}

// The child's side: the environment of a UTF-8 xterm and the program.
[[noreturn]] void execProgram(const char* program, const std::string& dir, const std::string& state,
                              const Options& options) {
  // The exit status tells which step failed: 126 for the folder, 125 for the size limit or the
  // change of user, 127 for the exec.
  if (chdir(dir.c_str()) != 0) _exit(126);
  // LC_ALL and LC_CTYPE would win over the LANG set below, and COLUMNS and LINES could hide the
  // size of the pty.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "ESCDELAY", "COLUMNS", "LINES", "TERMINFO"})
    unsetenv(name);
  setenv("TERM", "xterm-256color", 1);
  setenv("LANG", "C.UTF-8", 1);
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  // Applied after the defaults so that a test can replace them; `unset` comes last and wins over
  // both.
  for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
  for (const std::string& name : options.unset) unsetenv(name.c_str());
  // A negative limit means none, while 0 is a real limit that lets no file grow. The limit stays
  // in force across the exec.
  if (options.fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                       static_cast<rlim_t>(options.fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  }
  // Comes after chdir and the limit, which are thus done as the user who runs the tests.
  if (options.unprivileged && geteuid() == 0 && !becomeNobody()) _exit(125);
  if (!options.inShell && !options.jobControl) execWithArgs(program, options.args);
  // Two commands, so that the shell cannot exec the program itself.
  const std::string waits = "\"$0\"; exit $?";
  if (!options.jobControl) {
    // The argument behind the script becomes its $0, so the program's path needs no quoting inside
    // the script.
    execl("/bin/sh", "sh", "-c", waits.c_str(), program, static_cast<char*>(nullptr));
    _exit(127);
  }
  // A stopped job's status is 128 + SIGSTOP.
  const std::string job = options.inShell ? "sh -c '" + waits + "' \"$0\"" : "\"$0\"";
  // `set -m` gives the job a process group of its own. As long as the job's status says stopped
  // (128 + 19 = 147 where SIGSTOP is 19), the script prints the prompt, waits for a line and
  // brings the job back with fg. Its last status becomes the script's own.
  const std::string script = "set -m; " + job + "; s=$?; while [ $s -eq " +
                             std::to_string(128 + SIGSTOP) + " ]; do printf '\\n%s' '" +
                             kShellPrompt + "'; read -r _; fg; s=$?; done; exit $s";
  // Here the outer sh leads the session and bash is its child, with the script as $1. After bash
  // ends sh turns into sleep, so the session outlives the job shell until it is killed.
  if (options.jobShellNotLeader)
    execl("/bin/sh", "sh", "-c", "/bin/bash -c \"$1\" \"$0\"; exec sleep 3600", program,
          script.c_str(), static_cast<char*>(nullptr));
  else
    execl("/bin/bash", "bash", "-c", script.c_str(), program, static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

// Without a `dir` the session works in a temporary folder of its own. Members are initialised in
// the order of their declaration, so `ownDir_` must be declared before `dir_`, which reads it.
Session::Session(Options options)
    : rows_(options.rows),
      cols_(options.cols),
      ownDir_(options.dir.empty() ? std::make_unique<files::TempDir>(files::TempDir::kFolder, "e2e") : nullptr),
      dir_(ownDir_ ? ownDir_->path() : options.dir),
      keyboardProtocol_(options.keyboardProtocol) {
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, options.utf8 ? 1 : 0);
  // Bold must not turn colours 0 to 7 into 8 to 15, or cell() would report an index the program
  // did not send.
  vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 0);
  screen_ = vterm_obtain_screen(vt_);
  callbacks_.settermprop = onTermProp;
  callbacks_.movecursor = onMoveCursor;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  vterm_output_set_callback(vt_, onOutput, this);

  // The size is handed to forkpty, so the program finds it set from its first moment.
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  // Chosen before the fork: a copy made in the child would be unknown to this process, and the
  // exec would leave it behind.
  const char* program = programFor(options);
  stateHome_ = options.stateHome;
  // An XDG_STATE_HOME among the variables beats `stateHome`, just as execProgram sets it later,
  // and the last one given wins.
  for (const auto& [name, value] : options.env)
    if (name == "XDG_STATE_HOME") stateHome_ = value;
  if (stateHome_.empty()) {
    ownState_ = std::make_unique<files::TempDir>(files::TempDir::kFolder, "e2e");
    stateHome_ = ownState_->path();
    // The folder was made by root, and the program running as nobody has to write in it.
    if (options.unprivileged && geteuid() == 0 && chown(stateHome_.c_str(), kNobody, kNobody) != 0)
      throw std::runtime_error("chown failed");
  }
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) execProgram(program, dir_, stateHome_, options);
  // Programs started later must not inherit this master, or closing it here would not hang up the
  // terminal.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);  // a long send keeps reading
}

Session::~Session() {
  if (pid_ > 0 && !reaped_) {
    // A job of a job-control shell has a process group of its own, the terminal's.
    const pid_t job = foregroundGroup();
    // This has to come before the session's leader is killed, while the terminal can still name
    // its foreground group. The test for a positive number matters: kill would take 0 as the
    // tests' own group, and -1 would turn into process 1.
    if (job > 0 && job != pid_) kill(-job, SIGKILL);
    kill(-pid_, SIGKILL);  // the session's process group: the program and a shell around it
    // Waits without a limit, since SIGKILL cannot be caught, and leaves no zombie.
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vt_);
}

// `user` is the Session given to vterm_screen_set_callbacks. Called from within vterm_input_write,
// so the flags change while pump runs.
int Session::onTermProp(VTermProp prop, VTermValue* val, void* user) {
  auto* s = static_cast<Session*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) s->cursorVisible_ = val->boolean != 0;
  if (prop == VTERM_PROP_ALTSCREEN) s->altScreen_ = val->boolean != 0;
  return 1;  // without it libvterm does not keep the property
}

int Session::onMoveCursor(VTermPos pos, VTermPos, int visible, void* user) {
  auto* s = static_cast<Session*>(user);
  // Kept as libvterm counts, from 0; cursorAt converts from the 1-based cells of the tests.
  s->cursor_ = pos;
  s->cursorVisible_ = visible != 0;
  return 1;
}

// The terminal's answers to the program's queries go back to it.
void Session::onOutput(const char* s, std::size_t len, void* user) {
  auto* self = static_cast<Session*>(user);
  // Nothing is sent after closePty. The result is dropped on purpose, so an answer that does not
  // fit is not tried again.
  if (self->master_ >= 0) (void)!write(self->master_, s, len);
}

// Writes all of `bytes`, in parts if need be; a negative `ms` means no time limit. False means
// that some of it was not sent.
bool Session::send(std::string_view bytes, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // EAGAIN means the pty is full. The time is checked here alone, so a send that never has
        // to wait succeeds even with an `ms` of 0.
        if (ms >= 0 && msLeft(deadline) == 0) return false;
        // Reading meanwhile frees a program that is itself stuck writing, so that it can get to
        // its input again.
        if (!pump(10)) return false;  // the program has closed the terminal
        continue;
      }
      return false;
    }
    // A write may take less than it was offered: after 4 of 10 bytes the loop goes on with the
    // other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return bytes.empty();
}

// Reads what the program wrote within `ms`; false once the pty has nothing more to give.
bool Session::pump(int ms) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  // Silence and an interrupted poll both give true: nothing was read, but the pty is still there.
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  const ssize_t n = read(master_, buf, sizeof buf);
  // Linux reports EIO on the master once no process has the other side open. Other errors, such as
  // EAGAIN, are passed over and the caller may try again.
  if (n <= 0) return !(n == 0 || errno == EIO);
  // Must come before answerQueries, which finds the start of the new bytes from the end of
  // `output_`.
  output_.append(buf, static_cast<std::size_t>(n));
  answerQueries(std::string_view(buf, static_cast<std::size_t>(n)));
  vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
  vterm_screen_flush_damage(screen_);
  return true;
}

// The keyboard protocol's answer: no flags set yet. It goes before whatever libvterm answers
// to the same output, as a terminal answers queries in order.
void Session::answerQueries(std::string_view fresh) {
  if (!keyboardProtocol_) return;
  static constexpr std::string_view kQuery = "\x1b[?u";
  const std::size_t from = output_.size() - fresh.size();
  // A query may be split between two reads, so the search starts three bytes before the new ones:
  // from 97 when they begin at 100. A query of four bytes that ended before 100 does not fit in
  // there, so none is answered twice.
  const std::size_t start = from >= kQuery.size() ? from - (kQuery.size() - 1) : 0;
  for (std::size_t at = output_.find(kQuery, start); at != std::string::npos;
       at = output_.find(kQuery, at + 1))
    (void)!write(master_, "\x1b[?0u", 5);
}

bool Session::waitUntil(const std::function<bool()>& done, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the time, so one that already holds succeeds even with an `ms`
  // of 0.
  while (!done()) {
    if (msLeft(deadline) == 0) return false;
    // Short slices, because `done` may depend on something that brings no output, such as a file.
    if (!pump(std::min(50, msLeft(deadline)))) {
      if (done()) return true;
      poll(nullptr, 0, std::min(20, msLeft(deadline)));  // pty gone: only the check is left
    }
  }
  return true;
}

bool Session::waitFor(const std::function<bool()>& done, int ms) {
  if (!waitUntil(done, ms)) return false;
  // A condition can hold in the middle of a redraw. It has to hold still after 100 ms without
  // output.
  settle(100);
  return done();
}

// Returns once `quietMs` have passed without output, or after `ms` at the latest; the caller is
// not told which.
void Session::settle(int quietMs, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  auto quietSince = Clock::now();
  std::size_t seen = output_.size();
  while (msLeft(deadline) > 0) {
    if (!pump(std::min(20, msLeft(deadline)))) return;
    // New output starts the quiet time again. The total length is compared because pump also gives
    // true when it read nothing.
    if (output_.size() != seen) {
      seen = output_.size();
      quietSince = Clock::now();
    } else if (Clock::now() - quietSince >= std::chrono::milliseconds(quietMs)) {
      return;
    }
  }
}

CellView Session::cell(int col, int row) const {
  VTermScreenCell c{};
  // Columns and rows count from 1 here, from 0 in libvterm, which also wants the row first.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  CellView v;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
    cp866::appendUtf8(v.text, static_cast<char32_t>(c.chars[i]));
  // A cell never written to reads as a blank, so that rowText keeps its columns in line.
  if (v.text.empty()) v.text = " ";
  v.fg = colourIndex(c.fg);
  v.bg = colourIndex(c.bg);
  v.bold = c.attrs.bold != 0;
  v.blink = c.attrs.blink != 0;
  v.reverse = c.attrs.reverse != 0;
  return v;
}

std::string Session::rowText(int row) const {
  std::string out;
  for (int col = 1; col <= cols_; ++col) out += cell(col, row).text;
  return out;
}

void Session::resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  // The picture changes size before the program hears of it, so its redraw meets the new size.
  vterm_set_size(vt_, rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the foreground group
  // The kernel sends no signal when the size stays the same; this one goes out in that case too.
  // With a shell around the program `pid_` is the shell.
  kill(pid_, SIGWINCH);
}

void Session::signal(int sig) { kill(pid_, sig); }

void Session::closePty() {
  if (master_ >= 0) close(master_);
  // With -1 the other methods leave the pty alone, and the destructor does not close the number a
  // second time.
  master_ = -1;
}

Exit Session::waitExit(int ms) {
  // A process can be reaped just once, so later calls answer from the stored status.
  if (reaped_) return exitOf(waitStatus_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (waitpid(pid_, &waitStatus_, WNOHANG) == pid_) {
      reaped_ = true;
      // Reads on until the pty reports its end, so that the last words of the program reach
      // `output_` and the screen.
      while (pump(50)) {
      }
      return exitOf(waitStatus_);
    }
    // An empty Exit stands for a program that has not ended in time; a later call can wait again.
    if (msLeft(deadline) == 0) return Exit{};
    // Keep reading so the program never blocks on a full pty.
    if (!pump(std::min(20, msLeft(deadline)))) poll(nullptr, 0, std::min(20, msLeft(deadline)));
  }
}

bool Session::running() const {
  if (reaped_) return false;
  siginfo_t info{};
  // WNOWAIT leaves an ended child to be reaped by waitExit. When nothing has ended `si_pid` stays
  // 0, which means running.
  const int options = WEXITED | WNOHANG | WNOWAIT;
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, options) != 0) return false;
  return info.si_pid == 0;
}

long Session::residentKb() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  // The number follows the six characters of "VmRSS:"; strtol skips the blanks and stops before
  // the unit. A process without that line gives -1.
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

bool Session::waitStopped(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  int status = 0;
  // WUNTRACED makes waitpid report a stop, and each stop is reported once, so a second call waits
  // for a new one.
  while (waitpid(pid_, &status, WNOHANG | WUNTRACED) != pid_ || !WIFSTOPPED(status)) {
    if (msLeft(deadline) == 0) return false;
    if (!pump(std::min(20, msLeft(deadline)))) poll(nullptr, 0, std::min(20, msLeft(deadline)));
  }
  return true;
}

std::vector<JournalChanges> waitingJournals(const std::string& stateHome, const std::string& path) {
  std::vector<JournalChanges> out;
  for (FoundJournal& f : FindJournals(stateHome + "/tenants", ResolvedPath(path))) {
    // The changes are worked out before the journal is released.
    out.push_back(ChangesOf(f.contents.entries));
    ReleaseJournal(f);
  }
  return out;
}

pid_t parentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may hold blanks and parentheses itself, so the fields are read behind
  // the last one: "12 (a b) S 7" gives state S and parent 7.
  const std::size_t end = line.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(line.substr(end + 1));
  char state = 0;
  int parent = -1;
  fields >> state >> parent;
  return fields ? parent : -1;
}

pid_t Session::foregroundGroup() const { return master_ >= 0 ? tcgetpgrp(master_) : -1; }

std::vector<std::string> textRows(const Session& s, int top, int count) {
  std::vector<std::string> rows;
  for (int row = top; row < top + count; ++row) rows.push_back(s.rowText(row));
  return rows;
}

std::vector<std::string> attrRows(const Session& s, int top, int count, const Legend& legend) {
  std::vector<std::string> rows;
  for (int row = top; row < top + count; ++row) {
    std::string line;
    for (int col = 1; col <= s.cols(); ++col) {
      const CellView c = s.cell(col, row);
      // A pair of colours missing from the legend shows as '?'. If two letters share a pair, the
      // later one wins.
      char letter = '?';
      for (const auto& [l, colours] : legend)
        if (colours.first == c.fg && colours.second == c.bg) letter = l;
      line += letter;
    }
    rows.push_back(line);
  }
  return rows;
}

::testing::AssertionResult screenIs(const Session& s, int top, const std::vector<std::string>& text,
                                    const std::vector<std::string>& attrs, const Legend& legend) {
  // The longer list sets the number of rows; a row that the shorter list lacks is not checked
  // against it.
  const int count = static_cast<int>(std::max(text.size(), attrs.size()));
  const std::vector<std::string> gotText = textRows(s, top, count);
  const std::vector<std::string> gotAttrs = attrRows(s, top, count, legend);
  bool same = true;
  std::ostringstream out;
  out << "row  expected | actual  (* differs)\n";
  for (int i = 0; i < count; ++i) {
    // Gives an empty text past the end, so the table can print rows that one list lacks.
    const auto at = [](const std::vector<std::string>& v, int k) {
      return k < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(k)] : std::string();
    };
    const bool textSame =
        i >= static_cast<int>(text.size()) || at(text, i) == gotText[static_cast<std::size_t>(i)];
    const bool attrSame = i >= static_cast<int>(attrs.size()) ||
                          at(attrs, i) == gotAttrs[static_cast<std::size_t>(i)];
    same = same && textSame && attrSame;
    // The table holds the matching rows too, so that a failure shows the differences in their
    // place.
    out << (textSame ? ' ' : '*') << top + i << "  " << at(text, i) << " | "
        << gotText[static_cast<std::size_t>(i)] << "\n";
    if (!attrs.empty())
      out << (attrSame ? ' ' : '*') << top + i << "  " << at(attrs, i) << " | "
          << gotAttrs[static_cast<std::size_t>(i)] << "\n";
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << out.str();
}

PlainRun runWithoutTerminal(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The originals go after dup2. A write end left open would keep the reader from seeing the end
    // of the output.
    for (int fd : {null, out[0], out[1], err[0], err[1]}) close(fd);
    setenv("TERM", "xterm-256color", 1);
    execWithArgs(TENANTS_BINARY, args);
  }
  // The parent's copies of the write ends must go too, or read would never report the end.
  close(out[1]);
  close(err[1]);
  PlainRun run;
  // Both pipes are watched at once: reading one to its end first could leave the program stuck on
  // the other, full one.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  int open = 2;
  while (open > 0 && msLeft(deadline) > 0) {
    if (poll(fds, 2, msLeft(deadline)) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[512];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips a negative descriptor, so a finished stream is no longer reported while the
        // other is read.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  // The exit gets a time limit of its own, as a program may close its output and still run.
  const auto waitDeadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (msLeft(waitDeadline) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      // A killed program returns with `exit` not filled in, but with the output read so far.
      return run;
    }
    poll(nullptr, 0, 10);
  }
  run.exit = exitOf(status);
  return run;
}

std::string sanitizerReport(const std::string& output) {
  // The marks are tried in this order, so the first one found decides, even if another stands
  // earlier in the output.
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    const std::size_t at = output.find(mark);
    if (at == std::string::npos) continue;
    const std::size_t start = output.rfind('\n', at);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    // Cuts out the whole line around the mark. Without a newline behind it the length is huge, and
    // substr stops at the end of the text.
    return output.substr(from, output.find('\n', at) - from);
  }
  return {};
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

bool started(const Session& s) { return s.rowText(25).rfind("F1 Help", 0) == 0; }

std::string textAt(const Session& s, int col, int row, int width) {
  std::string out;
  for (int c = col; c < col + width; ++c) out += s.cell(c, row).text;
  return out;
}

bool cursorAt(const Session& s, int col, int row) {
  // A hidden cursor counts as not there, wherever it stands.
  return s.cursorVisible() && s.cursor().col == col - 1 && s.cursor().row == row - 1;
}

bool screenHas(const Session& s, const std::string& text) {
  for (int row = 1; row <= s.rows(); ++row)
    if (rowHas(s, row, text)) return true;
  return false;
}

bool rowHas(const Session& s, int row, const std::string& text) {
  return s.rowText(row).find(text) != std::string::npos;
}

// Searches the 13 record rows of the register window and looks at both ends of each, columns 6 and
// 71. 0 means that no row is highlighted.
int currentRow(const Session& s) {
  for (int row = 7; row <= 19; ++row)
    if (s.cell(6, row).bg == 16 && s.cell(71, row).bg == 16) return row;
  return 0;
}

std::vector<std::string> wholeScreen(const Session& s) {
  std::vector<std::string> rows;
  for (int row = 1; row <= s.rows(); ++row) {
    // Text and colours together, so that two snapshots also differ when a cell changed nothing but
    // its colour.
    std::string line = s.rowText(row) + "|";
    for (int col = 1; col <= s.cols(); ++col)
      line += std::to_string(s.cell(col, row).fg) + "/" + std::to_string(s.cell(col, row).bg) + " ";
    rows.push_back(line);
  }
  return rows;
}

bool redBoxAt(const Session& s, const std::string& text) {
  for (int row = 1; row <= s.rows(); ++row) {
    const std::string line = s.rowText(row);
    const std::size_t at = line.find(text);
    if (at == std::string::npos) continue;
    // For a frame character of three bytes and a blank before the text, `at` is 4 and `col`
    // becomes 3.
    int col = 1;  // the cell of the byte at `at`: one cell per UTF-8 lead byte
    for (std::size_t i = 0; i < at; ++i)
      if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
    // The first row that holds the text decides; later ones are not tried.
    return s.cell(col, row).fg == 231 && s.cell(col, row).bg == 124;
  }
  return false;
}

}  // namespace vt
