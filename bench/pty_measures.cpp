// The program through a pseudo-terminal: idle cost, the bytes and the time of a keystroke,
// and the start.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "measures.h"
#include "pty_run.h"
#include "program/3_lists/record.h"
#include "base/byte_hash.h"
#include "table.h"

namespace bench {

namespace {

// The keys as xterm sends them with keypad transmit on, as the program asks.
const std::string kDown = "\x1bOB";
const std::string kUp = "\x1bOA";
const std::string kF2 = "\x1bOQ";
const std::string kF3 = "\x1bOR";
// The literal is split because a hex escape takes in every hex digit that follows: written as one
// string, the `f` would become part of the escape.
const std::string kAltF = "\x1b" "f";
const std::string kInsert = "\x1b[2~";
const std::string kF1 = "\x1bOP";
const std::string kF4 = "\x1bOS";
const std::string kF7 = "\x1b[18~";

constexpr int kTenants = 30;  // a register that fills the window and scrolls both ways
// With the first record on screen row 7, the 13 rows end on screen row 19 (7 + 13 - 1).
constexpr int kWindowRows = 13;
constexpr int kFirstRecordRow = 7;
// xterm-256 indices of the register rows' colours: black and magenta backgrounds.
constexpr int kCurrentBg = 16;
constexpr int kRowBg = 127;

// The status line's text, columns 1 to 75.
const std::string kStatusLine =
    "F1 Help  F2 Save  F3 Open  F4 Info  F5 Schet  F7 Find  F8 Debug  Alt-X Quit";

// The duration is in floating point, so fractions of a millisecond survive; the result is positive
// when `b` is the later point.
double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The sign that the program has drawn its screen. The comparison is exact over 75 cells of row 25,
// and `text` gives a space for an empty cell, so the two strings can be compared directly.
bool statusLineShown(const PtyRun& run) { return run.text(1, 25, 75) == kStatusLine; }

// The register window as it should be: which tenant is current and on which row.
struct View {
  // Both count from 1. The tenant on the top row is `current - row + 1`, so these two numbers fix
  // what every row should show.
  int current = 1;
  int row = 1;
};

// Moves the expected view as one Down or Up should move the program's. Within the window the
// highlight moves; at its edge the row stays and the tenants scroll. From tenant 13 on row 13,
// Down gives tenant 14 on row 13 (rows show 2 to 14), and Up then gives tenant 13 on row 12. At
// tenant 1 or 30 a key towards the end changes nothing.
void step(View& v, bool down) {
  if (down && v.current < kTenants) {
    ++v.current;
    v.row = std::min(v.row + 1, kWindowRows);
  } else if (!down && v.current > 1) {
    --v.current;
    v.row = std::max(v.row - 1, 1);
  }
}

// Every record row shows its tenant, the current one highlighted from its first cell to its
// last (columns 6 and 71), the others not.
bool shows(const PtyRun& run, const View& v) {
  // `r` counts window rows and `y` is the screen row. With tenant 14 current on row 13, row 1 must
  // show tenant 14 - 13 + 1 = 2 and row 13 tenant 14. One wrong row fails the whole view, so a
  // half-drawn screen is not accepted.
  for (int r = 1; r <= kWindowRows; ++r) {
    const int y = kFirstRecordRow + r - 1;
    const int bg = r == v.row ? kCurrentBg : kRowBg;
    if (run.background(6, y) != bg || run.background(71, y) != bg) return false;
    if (run.text(6, y, 11) != LastName(v.current - v.row + r)) return false;
  }
  return true;
}

// The program in `dir` with the 30-tenant register opened and settled.
bool openRegister(PtyRun& run) {
  if (!run.waitUntil([&] { return statusLineShown(run); }, 10000)) return false;
  run.send(kF3);
  // Lets the output that F3 causes go quiet before the file name is typed.
  run.settle(100);
  run.send("reg30.dat\r");
  // A default `View` is tenant 1 on row 1, the state from which the callers start their own copy
  // of the view. The result is kept before the last settle, so later output cannot change it.
  const bool ok = run.waitUntil([&] { return shows(run, View{}); }, 10000);
  run.settle(200);
  return ok;
}

// The least bytes that could show the change from `before` to `after`: each differing cell
// costs the UTF-8 bytes of its new glyph (a blank one byte); moves and colours are free.
long leastBytes(const std::vector<PtyRun::Cell>& before, const std::vector<PtyRun::Cell>& after,
                int* cells) {
  long least = 0;
  *cells = 0;
  // Both vectors must have the same length and order, as two calls of `screen()` give. A blank
  // that turns into a two-byte Cyrillic letter adds 2, a letter that turns into a blank adds 1,
  // and a cell where the colour alone changed adds the bytes of its glyph.
  for (std::size_t i = 0; i < before.size(); ++i)
    if (!(before[i] == after[i])) {
      ++*cells;
      least += static_cast<long>(std::max<std::size_t>(1, after[i].glyph.size()));
    }
  return least;
}

// How often the process went to sleep and woke again, from /proc.
long wakeups(pid_t pid) {
  // The prefix test at position 0 keeps the `nonvoluntary_ctxt_switches:` line out. The name with
  // its colon is 24 characters, so the number is read from there, and `atol` skips the tab before
  // it. The result is -1 if the line is not found, for instance when the process is gone.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
  return -1;
}

// One Down key from `v`, its bytes beside the floor.
void keystrokeBytes(PtyRun& run, View& v, const std::string& what) {
  // The screen and the byte counter are taken before the key is sent; taken later, they could
  // already hold part of the answer.
  const std::vector<PtyRun::Cell> before = run.screen();
  const long startBytes = run.bytes();
  run.send(kDown);
  // `v` belongs to the caller and moves on with the key, so the caller's next expectation starts
  // from the screen this key leaves.
  step(v, true);
  const bool shown = run.waitUntil([&] { return shows(run, v); }, 5000);
  // The expected view can be complete while the program is still writing, for instance moving the
  // cursor, so the bytes are counted after 200 ms of quiet.
  run.settle(200);
  const long written = run.bytes() - startBytes;
  // `pump` adds the same amount to the output and to the counter, so the last `written` bytes of
  // the output are those that came after the key.
  const std::string bytes(run.output().end() - written, run.output().end());
  int cells = 0;
  const long least = leastBytes(before, run.screen(), &cells);
  // If no cell differs there is no floor to divide by, and the ratio is given as 0.
  const double ratio = least > 0 ? double(written) / double(least) : 0;
  AddRow({"Bytes written for one Down, " + what, std::to_string(written) + " B",
          std::to_string(least) + " B (" + std::to_string(cells) + " cells)", Fixed(ratio, 2) + "x",
          "<= 1.5x", shown ? PassOrMiss(ratio <= 1.5) : "not shown"});
  std::string escaped;
  for (unsigned char c : bytes) {
    // Makes the bytes readable on stderr: Esc becomes \e and other control bytes take caret form,
    // so 0x0D (13 + 64 = 77) prints as ^M. Bytes of UTF-8 letters pass unchanged.
    if (c == 0x1b) escaped += "\\e";
    else if (c < 0x20) escaped += "^" + std::string(1, static_cast<char>(c + 64));
    else escaped += static_cast<char>(c);
  }
  std::fprintf(stderr, "    bytes of the Down, %s: %s\n", what.c_str(), escaped.c_str());
}

// One F8 from the idle desktop: the bytes that show the debug line, or take it away again.
void toggleBytes(PtyRun& run, const std::string& what) {
  // The same key turns the line on and off, so this function does not know which way it goes: the
  // caller passes the word for the row and must call it in that order. There is no expected screen
  // here, just 200 ms of quiet as the end.
  const std::vector<PtyRun::Cell> before = run.screen();
  const long startBytes = run.bytes();
  run.send("\x1b[19~");
  run.settle(200);
  const long written = run.bytes() - startBytes;
  int cells = 0;
  const long least = leastBytes(before, run.screen(), &cells);
  const double ratio = least > 0 ? double(written) / double(least) : 0;
  AddRow({"Bytes written for one F8, debug line " + what, std::to_string(written) + " B",
          std::to_string(least) + " B (" + std::to_string(cells) + " cells)", Fixed(ratio, 2) + "x",
          "-", "-"});
}

}  // namespace

// Starts one program for each state and keeps them all running, notes their counters, reads from
// them for `seconds`, and reports the differences. The F8 rows come last, on the program that was
// left at the desktop.
void MeasureIdle(const std::string& binary, int seconds) {
  // Each state the program can wait in, and the keys that bring it there from the start.
  struct State {
    std::string where, keys;
  };
  // A whole tenant in keys: Insert, `A` as the last name, three empty fields, and `n` to the three
  // services, so that no tariff is asked for. The states that need a tenant in the register start
  // with it.
  const std::string anyTenant = kInsert + "A\r\r\r\rn\rn\rn\r";
  const std::vector<State> states = {
      {"desktop", ""},
      {"File menu open", kAltF},
      {"a tenant's last name typed", kInsert},
      {"the gas yes/no answer", kInsert + "\r\r\r\r"},
      {"the More info box's gas tariff", kInsert + "\r\r\r\ry\rn\rn\r"},
      {"the find box", anyTenant + kF7},
      {"the file-name box", kF3},
      {"the card", anyTenant + kF4},
      {"the About box", kF1},
      // the register's folder and file watched for another program's save
      {"desktop, a register open", kF3 + "reg.dat\r"},
  };
  // Ticks per second, needed to turn the CPU counters into milliseconds.
  const long hz = sysconf(_SC_CLK_TCK);
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/reg.dat", RegisterBytesOf({1, 2, 3}));
  {
    // All of them at once: each program is measured on its own.
    std::vector<std::unique_ptr<PtyRun>> runs;
    std::vector<bool> reached;
    for (const State& st : states) {
      // Held by pointer because the constructor hands the object's own address to libvterm's
      // callbacks, so the object must not move when the vector grows.
      runs.push_back(std::make_unique<PtyRun>(std::vector<std::string>{binary}, dir));
      PtyRun& run = *runs.back();
      run.waitUntil([&] { return statusLineShown(run); }, 10000);
      run.settle(200);
      // The settled start screen is what the keys' effect is judged against below.
      const std::vector<PtyRun::Cell> start = run.screen();
      if (!st.keys.empty()) run.send(st.keys);
      run.settle(300);
      // A state counts as reached when its keys changed at least one cell; the desktop has no keys
      // and counts at once. The test does not tell which box is open.
      reached.push_back(st.keys.empty() || run.screen() != start);
    }
    // The baselines are taken after the last program has settled, so the cost of starting and of
    // the keys stays out of the idle figures.
    std::vector<long> ticks, bytes, woken;
    for (const auto& run : runs) {
      ticks.push_back(cpuTicks(run->pid()));
      bytes.push_back(run->bytes());
      woken.push_back(wakeups(run->pid()));
    }
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // The ptys must be read while waiting, or what the programs write would not be counted. Each
    // `pump` waits up to 20 ms, so a silent round over the ten programs takes about 200 ms, and
    // the wait can overrun its end by about one round.
    while (Clock::now() < end)
      for (const auto& run : runs) run->pump(20);
    for (std::size_t i = 0; i < states.size(); ++i) {
      const long idleTicks = cpuTicks(runs[i]->pid()) - ticks[i];
      const long idleBytes = runs[i]->bytes() - bytes[i];
      const long idleWakeups = wakeups(runs[i]->pid()) - woken[i];
      // For the printed row: at 100 ticks a second, 3 ticks are 30 ms.
      const long ms = 1000 * idleTicks / hz;
      // The pass is decided on the raw tick count and not on the milliseconds, and it takes an
      // exact zero in all three figures: one wake-up without a byte written is already a miss.
      AddRow({"Idle " + std::to_string(seconds) + " s, " + states[i].where +
                  ": CPU, bytes, wake-ups" + (reached[i] ? "" : " (state not shown)"),
              std::to_string(ms) + " ms, " + std::to_string(idleBytes) + " B, " +
                  std::to_string(idleWakeups),
              "0 ms, 0 B, 0", "-", "0, 0, 0",
              PassOrMiss(idleTicks == 0 && idleBytes == 0 && idleWakeups == 0)});
    }
    // Entry 0 is the desktop state. Its idle figures have been read by now, so the two F8 keys do
    // not count in them; the second key undoes the first.
    toggleBytes(*runs[0], "on");
    toggleBytes(*runs[0], "off");
  }
  // The block above has ended, and with it every run: their destructors kill and reap the programs
  // before the folder they ran in is removed.
  RemoveDir(dir);
  AddNote("Idle: each state reached by its keys from the start (a tenant typed first for the "
          "card), then " + std::to_string(seconds) + " s without input, all states at once, "
          "each in its own program and pty. CPU is utime + stime from /proc/PID/stat, in ticks "
          "of 1/" + std::to_string(hz) + " s; bytes are all the program wrote to the pty "
          "meanwhile; wake-ups are its voluntary context switches from /proc/PID/status.");
}

// Opens the register, measures the bytes of two single Downs, then times a run of keys up and down
// the list and the same number of bytes echoed by `cat`. Returns the median key time in
// milliseconds, which `MeasureEsc` takes as its reference, or 0 if the register did not show.
double MeasureKeystrokes(const std::string& binary, int keystrokes) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/reg30.dat", RegisterBytes(kTenants));
  double keyMedian = 0;
  {
    PtyRun run({binary}, dir);
    if (!openRegister(run)) {
      AddNote("The 30-tenant register did not show through F3: keystrokes not measured.");
      // This return leaves from inside the block while `run` is still alive, so the program is
      // stopped by hand before its folder goes.
      run.stop();
      RemoveDir(dir);
      return 0;
    }
    // Matches what `openRegister` has just seen on the screen: tenant 1 on row 1. From here on `v`
    // must follow every key sent, or `shows` would wait for the wrong screen.
    View v;
    keystrokeBytes(run, v, "row 1 to 2");
    // Eleven more Downs take the highlight from row 2 to row 13. The next Down then has to scroll
    // the list, which is the second case measured.
    while (v.row < kWindowRows) {
      run.send(kDown);
      step(v, true);
      run.waitUntil([&] { return shows(run, v); }, 5000);
    }
    run.settle(200);
    keystrokeBytes(run, v, "scrolling");
    AddNote("Bytes for one Down: everything the program wrote from the key until 200 ms of "
            "quiet. The floor counts the cells that differ (glyph, colours or attributes) "
            "between the libvterm screens before and after, each at the UTF-8 length of its new "
            "glyph, a blank one byte; cursor moves and colour changes are free in it. The "
            "register: 30 tenants written with the program's record image, opened with F3.");

    std::vector<double> ms;
    int lost = 0;
    bool down = true;
    const long startBytes = run.bytes();
    for (int i = 0; i < keystrokes; ++i) {
      // The direction turns before the step, so that each key changes the view. A key that changed
      // nothing would find its expected screen already there and be timed at almost nothing. From
      // tenant 14, 16 Downs lead to tenant 30, then 29 Ups to tenant 1.
      if (v.current == kTenants) down = false;
      if (v.current == 1) down = true;
      // The view is moved before the key is sent: it is what the wait below compares the screen
      // with.
      step(v, down);
      const Clock::time_point sent = run.send(down ? kDown : kUp);
      Clock::time_point seen;
      if (run.waitUntil([&] { return shows(run, v); }, 2000, &seen)) {
        ms.push_back(msBetween(sent, seen));
      } else {
        ++lost;
        // Late output of a lost key is read away here, so that it does not fall into the time of
        // the next one. The view keeps its step, as the key was sent all the same.
        run.settle(200);
      }
    }
    const long keyBytes = run.bytes() - startBytes;

    // The floor of the pseudo-terminal itself: a byte through `cat` and back.
    std::vector<double> echo;
    {
      // Raw mode without echo means that the byte comes back through `cat` itself and without
      // waiting for a line end. "ready" is printed after `stty`, so no byte is sent under the old
      // settings, and `exec` leaves no shell in between.
      PtyRun cat({"/bin/sh", "-c", "stty raw -echo; echo ready; exec cat"}, dir);
      cat.waitUntil([&] { return cat.text(1, 1, 5) == "ready"; }, 5000);
      for (int i = 0; i < keystrokes; ++i) {
        const long before = cat.bytes();
        const Clock::time_point sent = cat.send("x");
        Clock::time_point seen;
        // Any new byte is the answer, as `cat` writes nothing unasked. The read passes through the
        // same `pump` and libvterm as the program's output, so that overhead is in both figures.
        if (cat.waitUntil([&] { return cat.bytes() > before; }, 2000, &seen))
          echo.push_back(msBetween(sent, seen));
      }
    }
    const double median = Percentile(ms, 50), p99 = Percentile(ms, 99);
    keyMedian = median;
    const double echoMedian = Percentile(echo, 50), echoP99 = Percentile(echo, 99);
    // The number of keys that were timed, which is smaller than the number sent when some were
    // lost.
    const std::string n = std::to_string(ms.size());
    AddRow({"Key to settled screen, median of " + n + " Down/Up", Fixed(median, 3) + " ms",
            Fixed(echoMedian, 3) + " ms (pty echo)", Fixed(median / echoMedian, 1) + "x", "< 2 ms",
            PassOrMiss(median < 2 && lost == 0)});
    AddRow({"Key to settled screen, 99th percentile", Fixed(p99, 3) + " ms",
            Fixed(echoP99, 3) + " ms (pty echo)", Fixed(p99 / echoP99, 1) + "x", "-", "-"});
    // Lost keys have no time and so cannot raise the median; the note gives their number, and the
    // median's row passes only with none. The average divides by at least 1, so zero keystrokes do
    // no harm there.
    AddNote("Key to settled screen: from just before write() of the key to the read after which "
            "libvterm shows all 13 rows with the expected tenants and the highlight on the "
            "expected row (" + std::to_string(lost) + " of " + std::to_string(keystrokes) +
            " keys not shown within 2 s); " + std::to_string(keyBytes / std::max(1, keystrokes)) +
            " bytes a key on average. The reference is one byte written to `cat` in a raw pty "
            "and read back.");
  }
  RemoveDir(dir);
  return keyMedian;
}

// Runs the same measure twice in fresh programs: once with a pty that answers the keyboard query
// and once with a silent one. `keyMedian` may be 0 when the keystrokes were not measured; the
// ratio is then shown as 0.
void MeasureEsc(const std::string& binary, int runs, double keyMedian) {
  const std::string dir = MakeTempDir();
  for (bool protocol : {true, false}) {
    PtyRun run({binary}, dir, protocol);
    run.waitUntil([&] { return statusLineShown(run); }, 10000);
    run.settle(200);
    // Row 3 is one the open menu covers. Its desktop text serves both tests below: a difference
    // means that the menu is open, equality that it has closed again.
    const std::string desktopRow = run.text(1, 3, 80);
    // The keys as a terminal sends them once the disambiguate flag is pushed, or as before.
    const std::string altF = protocol ? "\x1b[102;3u" : kAltF;
    const std::string esc = protocol ? "\x1b[27u" : "\x1b";
    std::vector<double> ms;
    int lost = 0;
    for (int i = 0; i < runs; ++i) {
      run.send(altF);
      // If the menu does not open, no Esc is sent: row 3 would already equal the desktop's, and
      // the wait for closing would end at once with a false time.
      if (!run.waitUntil([&] { return run.text(1, 3, 80) != desktopRow; }, 2000)) {
        ++lost;
        continue;
      }
      // Lets the menu finish drawing, so that its last output is not read after the Esc and
      // counted into its time.
      run.settle(20);
      const Clock::time_point sent = run.send(esc);
      Clock::time_point seen;
      if (run.waitUntil([&] { return run.text(1, 3, 80) == desktopRow; }, 2000, &seen))
        ms.push_back(msBetween(sent, seen));
      else
        ++lost;
      run.settle(20);
    }
    // Looks through the whole output for the sequence that pushes flag 1. Without it the protocol
    // row cannot pass, however fast it was, since the program did not ask for the keys in this
    // form.
    const bool pushed = run.output().find("\x1b[>1u") != std::string::npos;
    const double median = Percentile(ms, 50);
    const std::string what = protocol ? "with the keyboard protocol (CSI 27 u)"
                                      : "without it (a lone Esc, the Esc delay)";
    std::string shown;
    if (lost > 0) shown = " (" + std::to_string(lost) + " not shown)";
    if (protocol && !pushed) shown += " (the flag was not pushed)";
    AddRow({"Esc to settled screen, closing the File menu, " + what + ", median of " +
                std::to_string(ms.size()) + shown,
            Fixed(median, 3) + " ms", Fixed(keyMedian, 3) + " ms (Down/Up key)",
            Fixed(keyMedian > 0 ? median / keyMedian : 0, 1) + "x", protocol ? "< 2 ms" : "-",
            protocol ? PassOrMiss(median < 2 && lost == 0 && pushed) : "-"});
  }
  RemoveDir(dir);
  AddNote("Esc: the File menu opened with Alt-F, then from just before write() of Esc to the "
          "read after which libvterm shows row 3 as it was on the desktop. With the protocol the "
          "pty answers the program's query `CSI ? u` as such a terminal does (before libvterm's "
          "answer to the device-attributes request) and sends Alt-F and Esc in its `CSI u` "
          "form; without it, the program waits the Esc delay (50 ms) before it takes a lone "
          "Esc. The reference is the median of the key-to-settled-screen run above.");
}

// Each round starts a new program in the same folder, times it until the status line shows, and
// lets the destructor kill it. What the first round wrote then becomes the input of the reference.
void MeasureStart(const std::string& binary, int runs) {
  const std::string dir = MakeTempDir();
  std::vector<double> ms, ref;
  std::string firstScreen;
  for (int i = 0; i < runs; ++i) {
    PtyRun run({binary}, dir);
    Clock::time_point seen;
    if (run.waitUntil([&] { return statusLineShown(run); }, 10000, &seen))
      ms.push_back(msBetween(run.forkedAt(), seen));
    // Kept from the first run that wrote anything: its output up to the read that completed the
    // status line, or up to the time limit.
    if (firstScreen.empty()) firstScreen = run.output();
  }
  // The reference: the same bytes shown by `cat`, the least a start could cost.
  WriteFile(dir + "/screen.bin", firstScreen);
  for (int i = 0; i < runs; ++i) {
    // The bare file name works because the child changes into `dir` before it starts the command.
    PtyRun run({"/bin/cat", "screen.bin"}, dir);
    Clock::time_point seen;
    // Ends on the same test as the program's own runs, so both times cover the same screen and the
    // same work in libvterm.
    if (run.waitUntil([&] { return statusLineShown(run); }, 10000, &seen))
      ref.push_back(msBetween(run.forkedAt(), seen));
  }
  RemoveDir(dir);
  const double median = Percentile(ms, 50), refMedian = Percentile(ref, 50);
  AddRow({"Start to complete screen, median of " + std::to_string(ms.size()),
          Fixed(median, 2) + " ms", Fixed(refMedian, 2) + " ms (cat of its bytes)",
          Fixed(refMedian > 0 ? median / refMedian : 0, 1) + "x", "-", "-"});
  AddNote("Start: from just before forkpty() to the read after which libvterm shows the whole "
          "status line on row 25 (the last row of the first refresh). The reference runs "
          "`cat` on the " + std::to_string(firstScreen.size()) +
          " bytes the program wrote up to then.");
}

namespace {

// From just before the fork to the last read of the first screen: the read after which
// nothing more comes for `quietMs`.
double settledMs(PtyRun& run, int quietMs) {
  // Waits up to 10 s for the first bytes and after that `quietMs` for each further read,
  // remembering when the last one came. Reads at 5, 8 and 9 ms followed by silence give 9: the
  // quiet wait is not in the result. A program that ends makes the wait fail early, which also
  // ends the loop. The result is -1 if nothing came.
  Clock::time_point last = run.forkedAt(), at;
  long seen = 0;
  while (run.waitUntil([&] { return run.bytes() != seen; }, seen == 0 ? 10000 : quietMs, &at)) {
    seen = run.bytes();
    last = at;
  }
  return seen == 0 ? -1 : msBetween(run.forkedAt(), last);
}

// What a start on a full register cannot leave out beside an empty one's, in this process:
// the file read through in 64 KiB pieces and hashed as the program reads it, and fresh
// memory for its records, in 2 MiB blocks asked for huge pages as the program's are, every
// page of it written once.
double loadFloorMs(const std::string& path) {
  const Clock::time_point from = Clock::now();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Being static, the buffer has its pages brought in on the first call; later rounds do not pay
  // for them again.
  static std::uint8_t piece[64 * 1024];
  ByteHash hash;
  ssize_t n;
  while ((n = read(fd, piece, sizeof piece)) > 0) hash.feed(piece, static_cast<std::size_t>(n));
  close(fd);
  constexpr std::size_t kBlock = std::size_t{2} << 20;
  std::vector<std::pair<void*, std::uintptr_t>> blocks;
  // Works through the record memory in blocks of 2 MiB, the last one used in part: 5 MiB would
  // take blocks of 2, 2 and 1.
  for (std::size_t left = kMaxTenants * sizeof(CVarsel); left > 0;) {
    // Twice the block is mapped because `mmap` aligns to pages, not to 2 MiB; in 4 MiB an aligned
    // block of 2 MiB always fits.
    void* raw = mmap(nullptr, 2 * kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return -1;
    // Rounds up to the next multiple of 2 MiB, which a huge page needs. An address ending in
    // 0x301000 becomes one ending in 0x400000; one that is already aligned stays.
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(raw) + kBlock - 1) & ~(kBlock - 1);
    // Advice that the kernel may decline, so the result is not looked at; the memory works with
    // small pages too.
    madvise(reinterpret_cast<void*>(at), kBlock, MADV_HUGEPAGE);
    const std::size_t used = std::min(left, kBlock);
    // Memory from `mmap` gets its pages at the first touch, so one write every 4096 bytes brings
    // them in. `volatile` keeps the compiler from dropping stores that nobody reads.
    for (std::size_t i = 0; i < used; i += 4096) reinterpret_cast<volatile char*>(at)[i] = 1;
    left -= used;
    // `raw` is kept beside the aligned address because `munmap` must be given the start of the
    // whole mapping.
    blocks.emplace_back(raw, at);
  }
  // The clock stops before the blocks are given back, so unmapping is not part of the floor.
  const Clock::time_point to = Clock::now();
  for (const auto& b : blocks) munmap(b.first, 2 * kBlock);
  // Making the result depend on the hash keeps the compiler from leaving the hashing out.
  return hash.value() == 0 ? -1 : msBetween(from, to);
}

}  // namespace

// Writes the three files once, then runs rounds of the floor and four programs, and compares
// medians. The figures of one round are taken close together, so a slow spell of the machine
// touches all of them.
void MeasureStartSettled(const std::string& binary, int runs) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/empty.dat", RegisterBytes(0));
  WriteFile(dir + "/big.dat", RegisterBytes(kMaxTenants));
  WriteFile(dir + "/empty.txt", "");
  constexpr int kQuietMs = 100;
  // by turns, so that the three meet the machine alike
  std::vector<double> empty, big, less, version, loadFloor;
  // Turns false at the first run whose screen is wrong and stays so; both rows with a limit then
  // miss.
  bool shown = true;
  for (int i = 0; i < runs; ++i) {
    loadFloor.push_back(loadFloorMs(dir + "/big.dat"));
    for (int which = 0; which < 4; ++which) {
      const std::vector<std::string> argv = which == 0   ? std::vector<std::string>{binary, "empty.dat"}
                                            : which == 1 ? std::vector<std::string>{binary, "big.dat"}
                                            : which == 2 ? std::vector<std::string>{"/usr/bin/less", "empty.txt"}
                                                         : std::vector<std::string>{binary, "--version"};
      PtyRun run(argv, dir, false, {{"LESSHISTFILE", "-"}, {"LESS", ""}});
      const double ms = settledMs(run, kQuietMs);
      // `settledMs` looks at bytes and not at what they show, so the screen is checked separately,
      // after it has gone quiet.
      if (which == 0) shown = shown && statusLineShown(run);
      if (which == 1) shown = shown && statusLineShown(run) && run.text(6, kFirstRecordRow, 11) == LastName(1);
      // A run that wrote nothing gives -1 and is left out, as it would pull the median down.
      if (ms >= 0) (which == 0 ? empty : which == 1 ? big : which == 2 ? less : version).push_back(ms);
      run.stop();
    }
  }
  RemoveDir(dir);
  const double emptyMs = Percentile(empty, 50), bigMs = Percentile(big, 50), lessMs = Percentile(less, 50);
  const double versionMs = Percentile(version, 50), loadFloorMedian = Percentile(loadFloor, 50);
  const std::string n = std::to_string(runs);
  AddRow({"Start to settled first screen, an empty register, median of " + n + (shown ? "" : " (**not shown**)"),
          Fixed(emptyMs, 2) + " ms", Fixed(lessMs, 2) + " ms (`less` on an empty file)",
          Fixed(lessMs > 0 ? emptyMs / lessMs : 0, 2) + "x", "<= 1.0x", PassOrMiss(shown && emptyMs <= lessMs)});
  AddRow({"Start to settled first screen, " + std::to_string(kMaxTenants) + " tenants, median of " + n,
          Fixed(bigMs, 2) + " ms", Fixed(emptyMs, 2) + " ms (an empty register)",
          Fixed(emptyMs > 0 ? bigMs / emptyMs : 0, 2) + "x", "<= 1.2x", PassOrMiss(shown && bigMs <= 1.2 * emptyMs)});
  AddRow({"`tenants --version` in the same pty, to its line read, median of " + n, Fixed(versionMs, 2) + " ms",
          Fixed(lessMs, 2) + " ms (`less` on an empty file)", Fixed(lessMs > 0 ? versionMs / lessMs : 0, 2) + "x", "-",
          "-"});
  AddRow({"Start to settled first screen, an empty register, against the start of `tenants --version`",
          Fixed(emptyMs, 2) + " ms", Fixed(versionMs, 2) + " ms (`tenants --version`)",
          Fixed(versionMs > 0 ? emptyMs / versionMs : 0, 2) + "x", "-", "-"});
  // An example of the floor: an empty start of 4 ms and 3 ms for the load make 7 ms, and a full
  // start of 8.4 ms then shows as 1.20x.
  const double bigFloor = emptyMs + loadFloorMedian;
  AddRow({"Start to settled first screen, " + std::to_string(kMaxTenants) + " tenants, against its floor",
          Fixed(bigMs, 2) + " ms",
          Fixed(bigFloor, 2) + " ms (an empty register's start and " + Fixed(loadFloorMedian, 2) +
              " ms: the file read, hashed, its records' memory)",
          Fixed(bigFloor > 0 ? bigMs / bigFloor : 0, 2) + "x", "-", "-"});
  AddNote("Settled start: `tenants FILE` in the pty, from just before forkpty() to the last read "
          "of its first screen, after which nothing comes for " + std::to_string(kQuietMs) +
          " ms: a register of no tenants, one of " + std::to_string(kMaxTenants) + ", and `less` on an "
          "empty file (LESSHISTFILE=-), by turns, medians of " + n + " runs each; beside them `tenants "
          "--version`, which loads the same libraries and prints a line, and takes no terminal. The "
          "full register's floor adds to the empty register's start what its read cannot leave out, "
          "timed in this process before each round: the file read in 64 KiB pieces and hashed "
          "(XXH3), and fresh memory for " + std::to_string(kMaxTenants) + " records in 2 MiB blocks "
          "asked for huge pages, each page written once.");
}

// Builds the keys, pastes them into the program twice, with and without a working journal, and has
// each register saved to a file as proof. `inProcessRate` is the caller's figure in keys per
// second and is used just as the reference of the first row.
void MeasureTypingThroughPty(const std::string& binary, int tenants, double inProcessRate) {
  // The first tenant is typed on its own, the rest pasted at once.
  std::string first, keys;
  for (int n = 1; n <= tenants; ++n) {
    // Tenant 1 goes to `first`, the others to `keys`. Only `keys` is timed and counted.
    std::string& to = n == 1 ? first : keys;
    to += kInsert;
    for (const std::string& field : {LastName(n), FirstName(n), Patronymic(n), Address(n)})
      to += field + "\r";
    to += "Y\rY\rY\r120\r45\r300\r";
  }
  // Insert and Enter are one key each, a Cyrillic letter two bytes: count characters.
  long count = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Insert is four bytes but one key: the index jumps to its last byte, which the next line then
    // counts once.
    if (keys.compare(i, kInsert.size(), kInsert) == 0) i += kInsert.size() - 1;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so a Cyrillic letter
    // (two bytes) counts as one key.
    if ((static_cast<unsigned char>(keys[i]) & 0xC0) != 0x80) ++count;
  }
  // With the journal, as the program runs, then without it: XDG_STATE_HOME names a file, so
  // the program says once, after the first tenant, that it cannot keep a journal.
  double rates[2] = {0, 0};
  // Indexed by `journal`, as are the other two arrays: 1 with it, 0 without. -1 stands for a
  // register that could not be read back.
  int saved[2] = {-1, -1};
  bool whole[2] = {false, false};
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/no-state", "no folder");
  for (int journal = 1; journal >= 0; --journal) {
    std::vector<std::pair<std::string, std::string>> env;
    // `PtyRun` sets its own XDG_STATE_HOME first and the caller's pairs after it, so this value
    // wins.
    if (journal == 0) env.emplace_back("XDG_STATE_HOME", dir + "/no-state");
    PtyRun run({binary}, dir, false, env);
    run.waitUntil([&] { return statusLineShown(run); }, 10000);
    run.settle(200);
    run.send(first);
    if (journal == 0) {
      // The message is waited for on row 12, and after the keys below its disappearance is waited
      // for too, so the paste starts from a screen without the box.
      run.waitUntil([&] { return run.text(1, 12, 80).find("Не удалось вести журнал") != std::string::npos; }, 10000);
      run.send("\x1b\x1b");
      run.waitUntil([&] { return run.text(1, 12, 80).find("Не удалось") == std::string::npos; }, 10000);
    }
    // The first tenant on the first record row shows that its keys have been taken in; the paste
    // is timed from a quiet program.
    run.waitUntil([&] { return run.text(6, kFirstRecordRow, 11) == LastName(1); }, 10000);
    run.settle(200);
    // The row where the last tenant must stand: 5 tenants end on screen row 11 (7 + 5 - 1), 13 or
    // more on row 19.
    const int lastRow = kFirstRecordRow + std::min(tenants, kWindowRows) - 1;
    // The time is taken before the first byte is written. While the pty is full, `send` reads the
    // program's output, so a long paste does not block both sides.
    const Clock::time_point sent = run.send(keys);
    Clock::time_point seen;
    const bool shown = run.waitUntil(
        [&] {
          // The name alone would not do: the row must also carry the highlight at both ends, which
          // tells that the last tenant is the current one.
          return run.background(6, lastRow) == kCurrentBg &&
                 run.background(71, lastRow) == kCurrentBg &&
                 run.text(6, lastRow, 11) == LastName(tenants);
        },
        120000, &seen);
    // Milliseconds to seconds, then keys by seconds: 12000 keys in 3000 ms are 4000 keys/s.
    rates[journal] = double(count) / (msBetween(sent, seen) / 1000.0);
    // The register saved with F2 proves every tenant arrived.
    const std::string file = journal == 1 ? "typed.dat" : "typed2.dat";
    run.send(kF2);
    run.settle(100);
    run.send(file + "\r");
    // The file is read anew at every check, as it may not exist yet or still be empty; fewer than
    // two bytes means not yet.
    run.waitUntil(
        [&] {
          std::ifstream in(dir + "/" + file, std::ios::binary);
          std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          if (bytes.size() < 2) return false;
          // The file starts with the number of records in two bytes, low byte first: 0x2C 0x01 is
          // 300.
          saved[journal] = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
          return true;
        },
        10000);
    // The screen and the file must both agree; otherwise the row's label gives the count that was
    // saved.
    whole[journal] = shown && saved[journal] == tenants;
  }
  RemoveDir(dir);
  const std::string what = "Typing " + std::to_string(tenants) + " tenants (" + std::to_string(count) +
                           " keys after the first tenant) pasted into the pty, with the journal";
  AddRow({what + (whole[1] ? "" : ": the saved register holds " + std::to_string(saved[1])),
          Fixed(rates[1], 0) + " keys/s", Fixed(inProcessRate, 0) + " keys/s (in process)",
          Fixed(rates[1] / inProcessRate, 2) + "x", "-", "-"});
  AddRow({what + ", against the same without it" + (whole[0] ? "" : ": that register holds " + std::to_string(saved[0])),
          Fixed(rates[1], 0) + " keys/s", Fixed(rates[0], 0) + " keys/s (without the journal)",
          Fixed(rates[0] > 0 ? rates[1] / rates[0] : 0, 2) + "x", "-", "-"});
  // The time per tenant is worked back from the rate: `count / rate` is the seconds of the paste,
  // divided by the tenants in it, one fewer than `tenants`. A paste of 99 tenants in 990 ms gives
  // 10 ms each.
  AddNote("Typing through the pty: the keys of every tenant (Insert, the four fields, Y for "
          "the three services, three tariffs, each ended by Enter), the first tenant typed on "
          "its own and the rest written at once, as a paste, timed until libvterm shows the "
          "last tenant highlighted; F2 then saved a register of " + std::to_string(saved[1]) +
          " tenants. With the journal every tenant is one synced entry before the program reads "
          "the next key: " + Fixed(rates[1] > 0 ? 1000.0 * count / rates[1] / (tenants - 1) : 0, 3) +
          " ms a tenant, against " + Fixed(rates[0] > 0 ? 1000.0 * count / rates[0] / (tenants - 1) : 0, 3) +
          " ms without; back to back, as in a paste, this disk's flush is at its quickest. "
          "Without it XDG_STATE_HOME names a file, and the box that says so after the first "
          "tenant is closed before the paste.");
}

}  // namespace bench
