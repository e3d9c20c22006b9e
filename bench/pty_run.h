// pty_run.h: a program in an 80 x 25 pseudo-terminal, its output counted and read back
// through libvterm, with the clock readings the benchmarks need.
#pragma once

#include <sys/types.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

class PtyRun {
 public:
  // Starts `argv` in `dir` with the environment of a UTF-8 xterm, its state folder (the
  // journals) `dir`/state, and `env` on top; forkedAt() is the moment just before the fork.
  // With `keyboardProtocol` the terminal answers the progressive keyboard protocol's query
  // as one that speaks it, before libvterm's own answers.
  PtyRun(const std::vector<std::string>& argv, const std::string& dir,
         bool keyboardProtocol = false,
         const std::vector<std::pair<std::string, std::string>>& env = {});
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Writes all of `bytes`; returns the moment just before the first write.
  Clock::time_point send(const std::string& bytes);
  // Reads what came within `ms`; false once the pty is gone.
  bool pump(int ms);
  // Reads until `done` holds (true) or `ms` have passed (false); `at` is when it first held.
  bool waitUntil(const std::function<bool()>& done, int ms, Clock::time_point* at = nullptr);
  // Reads until nothing has come for `quietMs`.
  void settle(int quietMs, int ms = 10000);
  void drainFor(int ms);

  // The glyphs of `count` cells from (col, row), 1-based, as UTF-8; a blank reads " ".
  std::string text(int col, int row, int count) const;
  int background(int col, int row) const;  // palette index, -1 default
  int foreground(int col, int row) const;
  // Every cell of the screen as glyph and colours, to count the cells two screens differ in.
  struct Cell {
    std::string glyph;
    int fg, bg, attrs;
    bool operator==(const Cell& o) const {
      return glyph == o.glyph && fg == o.fg && bg == o.bg && attrs == o.attrs;
    }
  };
  std::vector<Cell> screen() const;

  long bytes() const { return bytes_; }
  const std::string& output() const { return output_; }  // every byte the program wrote
  pid_t pid() const { return pid_; }
  Clock::time_point forkedAt() const { return forkedAt_; }
  // Ends the program (SIGKILL if it has not ended) and reaps it.
  void stop();

 private:
  static void onOutput(const char* s, std::size_t len, void* user);
  VTermScreenCell cellAt(int col, int row) const;

  pid_t pid_ = -1;
  int master_ = -1;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool keyboardProtocol_;
  long bytes_ = 0;
  std::string output_;
  Clock::time_point forkedAt_;
};

// User plus system CPU time of a process in clock ticks, from /proc.
long cpuTicks(pid_t pid);

}  // namespace bench
