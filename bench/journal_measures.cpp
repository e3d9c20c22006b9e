// The journal's cost: a tenant's last key to the settled screen with the journal and without
// it, against one fdatasync of 100 bytes on the same disk.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture.h"
#include "measures.h"
#include "pty_run.h"
#include "files/journal.h"
#include "table.h"

namespace bench {

namespace {

const std::string kInsert = "\x1b[2~";
constexpr int kFirstRecordRow = 7;
constexpr int kWindowRows = 13;
constexpr int kCurrentBg = 16;

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The keys of tenant n up to its last one: Insert, the four fields, N for gas and water and
// N typed for light; the Enter that ends the light answer finishes the tenant.
std::string allButTheLastKey(int n) {
  std::string keys = kInsert;
  for (const std::string& field : {LastName(n), FirstName(n), Patronymic(n), Address(n)}) keys += field + "\r";
  return keys + "n\rn\rn";
}

// Tenant n finished and shown: its row highlighted at both ends, the More info box gone.
bool finished(const PtyRun& run, int n) {
  const int row = kFirstRecordRow + std::min(n, kWindowRows) - 1;
  return run.text(17, 7, 1) != "╔" && run.background(6, row) == kCurrentBg &&
         run.background(71, row) == kCurrentBg && run.text(6, row, 11) == LastName(n);
}

// One fdatasync of 100 bytes appended to the open file `fd`: the milliseconds, -1 on an error.
double syncOnce(int fd) {
  static const std::string bytes(100, 'x');
  const Clock::time_point start = Clock::now();
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fdatasync(fd) != 0) return -1;
  return msBetween(start, Clock::now());
}

// The milliseconds from each tenant's last key to its settled screen, `tenants` in a row.
// `failureBox`: the first tenant brings the box that says the journal cannot be written,
// which Esc closes before the timed tenants. With `syncFd`, after each tenant, once the
// program is quiet again, one fdatasync of 100 bytes to that file is timed into `syncs`:
// a disk's flush takes longer after it has been idle, so the reference meets the disk
// after the same pause as each tenant's entry does.
std::vector<double> lastKeyTimes(const std::string& binary, const std::string& dir, int tenants,
                                 const std::vector<std::pair<std::string, std::string>>& env, bool failureBox,
                                 bool& shown, int syncFd = -1, std::vector<double>* syncs = nullptr) {
  std::vector<double> ms;
  PtyRun run({binary}, dir, false, env);
  shown = run.waitUntil([&] { return run.text(1, 25, 7) == "F1 Help"; }, 10000);
  run.settle(200);
  int first = 1;
  if (failureBox) {
    run.send(allButTheLastKey(1) + "\r");
    shown = shown && run.waitUntil([&] { return run.text(1, 12, 80).find("Не удалось вести журнал") != std::string::npos; },
                                   10000);
    run.send("\x1b\x1b");
    shown = shown && run.waitUntil([&] { return run.text(1, 12, 80).find("Не удалось") == std::string::npos; }, 10000);
    run.settle(100);
    first = 2;
  }
  for (int n = first; n < first + tenants && shown; ++n) {
    run.send(allButTheLastKey(n));
    run.settle(30);
    const Clock::time_point sent = run.send("\r");
    Clock::time_point seen;
    shown = run.waitUntil([&] { return finished(run, n); }, 5000, &seen);
    if (shown) ms.push_back(msBetween(sent, seen));
    if (syncs == nullptr) continue;
    run.settle(30);
    const double sync = syncOnce(syncFd);
    if (sync >= 0) syncs->push_back(sync);
  }
  run.stop();
  return ms;
}

// Tenant n typed into `run` up to its last key, then the Enter that finishes it: the
// milliseconds from the Enter to the tenant shown (into `enters`), and, with `inserts`, from
// the Insert that begins it to the last byte that key brings before 30 ms of quiet. False
// when the tenant was not shown.
bool timeTenant(PtyRun& run, int n, std::vector<double>& enters, std::vector<double>& inserts) {
  const long before = run.bytes();
  const Clock::time_point inserted = run.send(kInsert);
  Clock::time_point last = inserted, at;
  long seen = before;
  while (run.waitUntil([&] { return run.bytes() != seen; }, seen == before ? 5000 : 30, &at)) {
    seen = run.bytes();
    last = at;
  }
  if (seen != before) inserts.push_back(msBetween(inserted, last));
  run.send(allButTheLastKey(n).substr(kInsert.size()));
  run.settle(30);
  const Clock::time_point sent = run.send("\r");
  Clock::time_point shownAt;
  if (!run.waitUntil([&] { return finished(run, n); }, 5000, &shownAt)) return false;
  enters.push_back(msBetween(sent, shownAt));
  return true;
}

// The entries of the one journal in the state folder `state`.
std::size_t journalEntries(const std::string& state) {
  std::size_t entries = 0;
  for (FoundJournal& f : FindJournals(state + "/tenants", "", true)) {
    std::ifstream in(state + "/tenants/" + f.name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    entries += ParseJournal(bytes).entries.size();
    ReleaseJournal(f);
  }
  return entries;
}

}  // namespace

void MeasureJournal(const std::string& binary, int tenants) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/no-state", "a file where the state folder would be: no journal can be written");
  bool withShown = false, withoutShown = false;
  const std::string syncPath = dir + "/sync.tmp";
  const int syncFd = open(syncPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<double> sync;
  const std::vector<double> with = lastKeyTimes(binary, dir, tenants, {}, false, withShown, syncFd, &sync);
  if (syncFd >= 0) close(syncFd);
  const std::size_t entries = journalEntries(dir + "/state");
  const std::vector<double> without =
      lastKeyTimes(binary, dir, tenants, {{"XDG_STATE_HOME", dir + "/no-state"}}, true, withoutShown);
  RemoveDir(dir);
  const double withMs = Percentile(with, 50), withoutMs = Percentile(without, 50), syncMs = Percentile(sync, 50);
  const double cost = withMs - withoutMs;
  const std::string n = std::to_string(tenants);
  const bool whole = withShown && withoutShown && entries == static_cast<std::size_t>(tenants);
  AddRow({"A tenant's last key to settled screen, with the journal, median of " + n +
              (whole ? "" : " (**not all shown or journalled**)"),
          Fixed(withMs, 3) + " ms", Fixed(withoutMs, 3) + " ms (without it)",
          Fixed(withoutMs > 0 ? withMs / withoutMs : 0, 2) + "x", "-", "-"});
  AddRow({"The journal's cost of a tenant (with less without), median", Fixed(cost, 3) + " ms",
          Fixed(syncMs, 3) + " ms (one fdatasync of 100 bytes)", Fixed(syncMs > 0 ? cost / syncMs : 0, 2) + "x",
          "<= 1x", PassOrMiss(whole && cost <= syncMs)});
  AddRow({"A tenant's last key to settled screen, with the journal, 99th percentile",
          Fixed(Percentile(with, 99), 3) + " ms", Fixed(Percentile(without, 99), 3) + " ms (without it)", "-", "-",
          "-"});
  AddNote("Journal: " + n + " tenants typed one after another into the program in a pty, each "
          "timed from just before write() of its last key (the Enter that ends the light "
          "answer; the keys before it sent and settled first) to the read after which libvterm "
          "shows the tenant's row highlighted and the More info box gone. With the journal its "
          "state folder is in the run's temporary directory (" + std::to_string(entries) +
          " entries written); without it XDG_STATE_HOME names a file, so the program says "
          "once that it cannot keep a journal (that first tenant is not timed) and writes "
          "none. The reference is an append of 100 bytes followed by fdatasync, to a file in "
          "the same directory, timed after each tenant of the run with the journal once the "
          "program is quiet again (30 ms): this disk's flush takes about 0.1 ms back to back "
          "and some 0.5 ms after a pause, so the reference meets it after the same pause as "
          "each tenant's entry.");
}

void MeasureEnterGrowth(const std::string& binary, int tenants) {
  const std::string dir = MakeTempDir();
  const int already = kMaxTenants - 1 - tenants;
  WriteFile(dir + "/small.dat", RegisterBytes(0));
  WriteFile(dir + "/big.dat", RegisterBytes(already));
  // both programs at once, a tenant typed into each by turns, so that their journals' syncs
  // meet the disk alike
  std::vector<double> small, big, smallInserts, bigInserts;
  bool whole = true;
  {
    PtyRun smallRun({binary, "small.dat"}, dir), bigRun({binary, "big.dat"}, dir);
    for (PtyRun* run : {&smallRun, &bigRun}) {
      whole = whole && run->waitUntil([&] { return run->text(1, 25, 7) == "F1 Help"; }, 10000);
      run->settle(200);
    }
    for (int k = 1; k <= tenants && whole; ++k) {
      whole = timeTenant(smallRun, k, small, smallInserts) && timeTenant(bigRun, already + k, big, bigInserts);
      smallRun.settle(30);
    }
    smallRun.stop();
    bigRun.stop();
  }
  RemoveDir(dir);
  const double smallMs = Percentile(small, 50), bigMs = Percentile(big, 50);
  const double ratio = smallMs > 0 ? bigMs / smallMs : 0;
  AddRow({"The Enter that finishes a tenant, the " + std::to_string(already + 1) + "th to " +
              std::to_string(already + tenants) + "th, median" + (whole ? "" : " (**not all shown**)"),
          Fixed(bigMs, 3) + " ms", Fixed(smallMs, 3) + " ms (the 1st to " + std::to_string(tenants) + "th)",
          Fixed(ratio, 2) + "x", "<= 1.2x", PassOrMiss(whole && ratio <= 1.2)});
  const double smallInsertMs = Percentile(smallInserts, 50), bigInsertMs = Percentile(bigInserts, 50);
  AddRow({"The Insert that begins a tenant, the " + std::to_string(already + 1) + "th to " +
              std::to_string(already + tenants) + "th, median" + (whole ? "" : " (**not all shown**)"),
          Fixed(bigInsertMs, 3) + " ms", Fixed(smallInsertMs, 3) + " ms (the 1st to " + std::to_string(tenants) + "th)",
          Fixed(smallInsertMs > 0 ? bigInsertMs / smallInsertMs : 0, 2) + "x", "-", "-"});
  AddNote("Enter at a full register: the program started on a register of " + std::to_string(already) +
          " tenants, and on one of none, " + std::to_string(tenants) + " tenants typed into each as in the "
          "journal's run below (the Enter that ends the light answer timed to the tenant's row shown; the "
          "Insert before it timed on its own, to the last byte it brings before 30 ms of quiet), the two "
          "programs running at once and typed into by turns, "
          "the journal kept in the run's state folder.");
}

}  // namespace bench
