// vt.h: runs the built program in a pseudo-terminal and reads its screen back through libvterm.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <vterm.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "files/journal.h"

namespace vt {

constexpr int kWaitMs = 10000;

// How a run ended: `ended` false when it had not within the time limit.
struct Exit {
  bool ended = false;
  bool signalled = false;
  int status = 0;  // the exit status, or the signal that killed it
};

// A cell as the terminal shows it. Colours are palette indices, -1 for the default colour.
struct CellView {
  std::string text;  // UTF-8; a blank cell reads as " "
  int fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false;
};

struct Options {
  int cols = 80, rows = 25;
  std::vector<std::pair<std::string, std::string>> env;  // on top of TERM and LANG
  std::string dir;  // an existing directory to run in, left in place; empty: a fresh one
  std::vector<std::string> args;  // the command line after the program's name
  std::vector<std::string> unset;  // environment variables taken away after `env`
  // XDG_STATE_HOME, where the program keeps its journals; empty: a fresh folder of the
  // session's own that goes with it. A program started again to find the journals of one
  // before it is given the same folder.
  std::string stateHome;
  bool utf8 = true;  // the terminal reads and writes UTF-8; otherwise one byte a character
  // Answer the progressive keyboard protocol's query (`CSI ? u`) as a terminal that speaks it,
  // before libvterm answers the device-attributes request that follows it.
  bool keyboardProtocol = false;
  long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes for the program; -1: as inherited
  // Started as root, the program runs as the user `nobody` (kNobody), so that permission
  // bits hold for it, from a copy of the binary that user can reach; the directory must let
  // that user in.
  bool unprivileged = false;
  // Started by a shell that waits for it, as a script or `make run` does: the shell shares
  // the program's process group, and pid() is the shell's.
  bool inShell = false;
  // Started as a job from a job-control shell, the program (or with `inShell` the shell that
  // waits for it) in a process group of its own that has the terminal. pid() is the
  // job-control shell's, and it exits with the job's status. While the job is stopped the
  // shell writes kShellPrompt and reads a line from the terminal, then continues it with `fg`.
  bool jobControl = false;
  // With `jobControl`: the job-control shell is not the session leader but started by a
  // shell that stays after it, so that it can be ended while the terminal stays with the
  // session. pid() is that first shell's.
  bool jobShellNotLeader = false;
};
constexpr const char* kShellPrompt = "[job stopped] ";
constexpr unsigned kNobody = 65534;
inline Options ofSize(int cols, int rows) {
  Options o;
  o.cols = cols;
  o.rows = rows;
  return o;
}

// The program in a pty of its own, in a fresh temporary directory that goes with the session
// (or in the directory of `Options::dir`, which outlives it).
class Session {
 public:
  explicit Session(Options options = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Writes all of `bytes`, reading output meanwhile; false when the program has not taken
  // them within `ms` (-1: no limit) or has gone.
  bool send(std::string_view bytes, int ms = -1);
  // Retries `done` while reading output, until it holds or `ms` have passed.
  bool waitUntil(const std::function<bool()>& done, int ms = kWaitMs);
  // waitUntil, then settle and check again: a frame seen half-drawn is taken whole.
  bool waitFor(const std::function<bool()>& done, int ms = kWaitMs);
  // Reads output until none has come for `quietMs` (or `ms` have passed).
  void settle(int quietMs = 300, int ms = kWaitMs);

  std::string rowText(int row) const;  // 1-based, every column, UTF-8
  CellView cell(int col, int row) const;
  bool cursorVisible() const { return cursorVisible_; }
  bool altScreen() const { return altScreen_; }
  VTermPos cursor() const { return cursor_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  void resize(int cols, int rows);
  void signal(int sig);
  void closePty();
  Exit waitExit(int ms = kWaitMs);
  // Waits until the program has stopped (job control).
  bool waitStopped(int ms = kWaitMs);
  // The terminal's foreground process group, -1 when it cannot be read.
  pid_t foregroundGroup() const;

  pid_t pid() const { return pid_; }
  // True while the program has not ended; it is not reaped, so waitExit still sees how.
  bool running() const;
  // The program's resident memory in KiB from /proc, -1 once it cannot be read.
  long residentKb() const;
  std::size_t bytesWritten() const { return output_.size(); }
  const std::string& output() const { return output_; }  // every byte the program wrote
  const std::string& dir() const { return dir_; }
  // XDG_STATE_HOME of the program (Options::stateHome, or the session's own).
  const std::string& stateHome() const { return stateHome_; }

 private:
  bool pump(int ms);
  static int onTermProp(VTermProp prop, VTermValue* val, void* user);
  static int onMoveCursor(VTermPos pos, VTermPos old, int visible, void* user);
  static void onOutput(const char* s, std::size_t len, void* user);

  void answerQueries(std::string_view fresh);

  pid_t pid_ = -1;
  int master_ = -1;
  int rows_, cols_;
  std::unique_ptr<files::TempDir> ownDir_, ownState_;  // the folders of the session's own
  std::string dir_, stateHome_;
  bool keyboardProtocol_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursorVisible_ = true, altScreen_ = false;
  VTermPos cursor_{0, 0};
  std::string output_;
  bool reaped_ = false;
  int waitStatus_ = 0;
};

// Expected screens as pictures: rows of text, and rows of letters that stand for (fg, bg)
// pairs of the legend.
using Legend = std::map<char, std::pair<int, int>>;

std::vector<std::string> textRows(const Session& s, int top, int count);
std::vector<std::string> attrRows(const Session& s, int top, int count, const Legend& legend);

// Compares rows from `top` with a picture; a failure shows expected and actual side by side.
::testing::AssertionResult screenIs(const Session& s, int top, const std::vector<std::string>& text,
                                    const std::vector<std::string>& attrs = {},
                                    const Legend& legend = {});

// Runs the program with stdin from /dev/null and stdout and stderr to pipes.
struct PlainRun {
  Exit exit;
  std::string out, err;
};
PlainRun runWithoutTerminal(const std::vector<std::string>& args = {});

std::string repeat(std::string_view s, int n);

// The first line of a sanitizer report in the program's output, empty when there is none.
std::string sanitizerReport(const std::string& output);

// The changes of each journal under `stateHome` for the register file at `path` (resolved as
// the program resolves it; "" for registers without a file) that no running program holds.
std::vector<JournalChanges> waitingJournals(const std::string& stateHome, const std::string& path);

// The parent process of `pid`, from /proc; -1 when it cannot be read.
pid_t parentOf(pid_t pid);

// The status line is complete: the program has drawn its start screen.
bool started(const Session& s);

// The text of `width` cells from (col, row), 1-based.
std::string textAt(const Session& s, int col, int row, int width);

// The cursor shows at (col, row), 1-based.
bool cursorAt(const Session& s, int col, int row);

// Some row of the screen holds `text` (UTF-8).
bool screenHas(const Session& s, const std::string& text);
// Row `row` (1-based) holds `text` (UTF-8).
bool rowHas(const Session& s, int row, const std::string& text);

// The record row of the register window drawn in the highlight (black background), 0 when
// none is.
int currentRow(const Session& s);

// Every cell's text and colours, row by row, to show that a box gave the screen back exactly.
std::vector<std::string> wholeScreen(const Session& s);

// The first cell of `text` is white on red, the colours of the failure boxes (DOS 15 on 4 in
// the xterm-256 palette). False when no row holds `text`.
bool redBoxAt(const Session& s, const std::string& text);

}  // namespace vt
