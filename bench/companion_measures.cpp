// tenants-file as a user runs it, a process each time: the month's receipts, and the check
// of a full register against the program's own open.
#include <fcntl.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program/4_commands/documents.h"
#include "script_device.h"
#include "fixture.h"
#include "measures.h"
#include "pty_run.h"
#include "program/3_lists/record.h"
#include "files/named_file.h"
#include "base/cp866.h"
#include "register/receipt.h"
#include "register/register_file.h"
#include "table.h"

extern char** environ;

namespace bench {

namespace {

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Tenant n of the receipts' register: last names that differ in their first 8 characters.
TenantRecord ReceiptTenant(int n) {
  char last[16];
  std::snprintf(last, sizeof last, "%04d", n);
  TenantRecord r = BlankRecord();
  PutText(r.zLastName, cp866::fromUtf8("Жил" + std::string(last) + "ов"));
  PutText(r.zFirstName, cp866::fromUtf8(FirstName(n)));
  PutText(r.zName, cp866::fromUtf8(Patronymic(n)));
  PutText(r.zAddr, cp866::fromUtf8(Address(n)));
  ReceiveService(r, Service::kGas);
  ReceiveService(r, Service::kLight);
  PutText(r.zTar.gaz, "120");
  PutText(r.zTar.light, "300");
  AddTariffsToSum(r);
  return r;
}

std::string Ms(double ms) { return ms < 0 ? std::string("failed") : Fixed(ms, 2) + " ms"; }

void RatioRow(const std::string& measure, double value, double reference, const std::string& what,
              double target = 3) {
  const double ratio = value > 0 && reference > 0 ? value / reference : 0;
  AddRow({measure, Ms(value), Ms(reference) + " (" + what + ")", Fixed(ratio, 1) + "x", "<= " + Fixed(target, target == static_cast<int>(target) ? 0 : 1) + "x",
          PassOrMiss(value > 0 && ratio <= target)});
}

// The reference for a receipt: a new file beside the name, written, synced, renamed over it,
// the folder synced, with nothing else looked at.
bool plainReplace(int folder, const std::string& name, const std::string& bytes) {
  const std::string temp = name + ".plain";
  const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok && ::renameat(folder, temp.c_str(), folder, name.c_str()) == 0;
  return ::fsync(folder) == 0 && ok;
}

}  // namespace

double TimeProcess(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                   long* peakKb) {
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char here[PATH_MAX];
  const std::string old = getcwd(here, sizeof here) != nullptr ? here : ".";
  if (chdir(dir.c_str()) != 0) return -1;
  pid_t pid = -1;
  const Clock::time_point start = Clock::now();
  const int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  int status = 0;
  struct rusage usage {};
  // wait4's usage holds the child's own and that of the children it waited for
  if (spawned == 0) wait4(pid, &status, 0, &usage);
  const double ms = msSince(start);
  posix_spawn_file_actions_destroy(&actions);
  (void)!chdir(old.c_str());
  if (peakKb != nullptr) *peakKb = usage.ru_maxrss;
  return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double MeasureReceipts(const std::string& companion, int tenants, int runs) {
  const std::string dir = MakeTempDir();
  std::vector<TenantRecord> records;
  for (int n = 1; n <= tenants; ++n) records.push_back(ReceiptTenant(n));
  WriteFile(dir + "/reg.dat", EncodeRegister(records));
  std::vector<double> toolMs, plainMs, f5Ms;
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    const std::string out = dir + "/out" + std::to_string(i);
    std::filesystem::create_directory(out);
    const double ms = TimeProcess(companion, {"receipts", "reg.dat", "-d", out}, dir);
    ok = ok && ms >= 0;
    toolMs.push_back(ms);

    // The same files with the same care, in this process: a new file beside, synced, renamed.
    const std::string plain = dir + "/plain" + std::to_string(i) + "/";
    std::filesystem::create_directory(plain);
    std::uint32_t state = kReceiptSeed;
    Clock::time_point start = Clock::now();
    const int folder = ::open(plain.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const TenantRecord& r : records)
      ok = plainReplace(folder, ReceiptName(r), ReceiptText(r, static_cast<unsigned>(RandomBelow(state, kReceiptNumbers)))) && ok;
    ::close(folder);
    plainMs.push_back(msSince(start));

    // The program's F5 on each tenant in turn: each receipt through the named-file writer as well.
    const std::string f5 = dir + "/f5" + std::to_string(i);
    std::filesystem::create_directory(f5);
    for (const TenantRecord& r : records) {
      if (!AppendRecord(reg)) break;
      static_cast<TenantRecord&>(*reg.dist) = r;
    }
    char here[PATH_MAX];
    const std::string old = getcwd(here, sizeof here) != nullptr ? here : ".";
    if (chdir(f5.c_str()) == 0) {
      start = Clock::now();
      for (reg.dist = reg.fdist; reg.dist != nullptr; reg.dist = reg.dist->next) GenerateSchet(program);
      f5Ms.push_back(msSince(start));
      (void)!chdir(old.c_str());
    }
    DeleteSpisok(reg);
    reg.maxRec = 0;
    ok = ok && std::filesystem::is_regular_file(out + "/Жил0001о.txt") &&
         std::filesystem::is_regular_file(f5 + "/" + ReceiptName(records.back()));
  }
  const std::string n = std::to_string(tenants);
  RatioRow("receipts for " + n + " tenants (tenants-file, a process), median", Percentile(toolMs, 50),
           Percentile(plainMs, 50), "the same files written, synced, renamed", 2);
  AddNote("receipts for " + n + ": `tenants-file receipts reg.dat -d DIR`, from the spawn to the exit, median of " +
          std::to_string(runs) + " runs; beside it the same " + n + " receipts written in this process by " +
          "plain calls (a new file beside, write, fsync, rename, the folder synced), with none of the " +
          "named-file writer's checks. The program's F5 on every tenant in turn, which writes through " +
          "the same writer as the command, takes " + Fixed(Percentile(f5Ms, 50), 2) + " ms for the same receipts" +
          (ok ? "." : "; **a run failed**."));
  RemoveDir(dir);
  return Percentile(toolMs, 50);
}

namespace {

// A folder for files on a disk: TMPDIR, /var/tmp or the current folder, the first that is
// not held in memory (tmpfs, ramfs), where an fsync costs nothing; "" when all are.
std::string diskFolder() {
  const char* tmp = std::getenv("TMPDIR");
  char here[PATH_MAX];
  for (const char* base : {tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "/var/tmp",
                           static_cast<const char*>(getcwd(here, sizeof here))}) {
    struct statfs fs {};
    if (base == nullptr || ::statfs(base, &fs) != 0) continue;
    if (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC) continue;
    std::string dir = std::string(base) + "/tenants-bench-disk-XXXXXX";
    if (mkdtemp(dir.data()) != nullptr) return dir;
  }
  return {};
}

// The reference of a bulk run: each receipt a new file beside its name, written, synced and
// renamed over it; the folder synced once at the end.
bool plainReceipts(const std::string& dir, const std::vector<TenantRecord>& records) {
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  bool ok = true;
  std::uint32_t state = kReceiptSeed;
  for (const TenantRecord& r : records) {
    const std::string name = ReceiptName(r), temp = name + ".plain";
    const std::string bytes = ReceiptText(r, static_cast<unsigned>(RandomBelow(state, kReceiptNumbers)));
    const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok && ::renameat(folder, temp.c_str(), folder, name.c_str()) == 0;
  }
  ok = ::fsync(folder) == 0 && ok;
  ::close(folder);
  return ok;
}

}  // namespace

void MeasureReceiptsOnDisk(const std::string& companion, int tenants, int runs) {
  const std::string n = std::to_string(tenants);
  const std::string dir = diskFolder();
  if (dir.empty()) {
    AddNote("receipts for " + n + " on a disk: not measured, every folder tried is held in memory (tmpfs).");
    return;
  }
  struct statfs fs {};
  (void)::statfs(dir.c_str(), &fs);
  std::vector<TenantRecord> records;
  for (int i = 1; i <= tenants; ++i) records.push_back(ReceiptTenant(i));
  WriteFile(dir + "/reg.dat", EncodeRegister(records));
  bool ok = true;
  std::vector<double> toolMs, plainMs;
  // By turns, each into a new folder, which goes first changing from run to run; each starts
  // once the disk has written what came before (the files of the runs before removed), so
  // that neither pays for the other's writes.
  for (int i = 0; i < 2 * runs; ++i) {
    const bool tool = (i % 2 == 0) == ((i / 2) % 2 == 0);
    const std::string out = dir + "/out" + std::to_string(i);
    std::filesystem::create_directory(out);
    ::sync();
    if (tool) {
      const double ms = TimeProcess(companion, {"receipts", "reg.dat", "-d", out}, dir);
      ok = ok && ms >= 0 && std::filesystem::is_regular_file(out + "/" + ReceiptName(records.back()));
      toolMs.push_back(ms);
    } else {
      const Clock::time_point start = Clock::now();
      ok = plainReceipts(out, records) && ok;
      plainMs.push_back(msSince(start));
    }
    RemoveDir(out);
  }
  RatioRow("receipts for " + n + " tenants on a disk (tenants-file, a process), median", Percentile(toolMs, 50),
           Percentile(plainMs, 50), "the same files, an fsync each, the folder's at the end", 1.3);
  char type[32];
  std::snprintf(type, sizeof type, "0x%lx", static_cast<unsigned long>(fs.f_type));
  AddNote("receipts for " + n + " on a disk: `tenants-file receipts reg.dat -d DIR` into a new folder under " +
          dir.substr(0, dir.rfind('/')) + " (file system type " + type + ", not tmpfs), from the spawn to the " +
          "exit, median of " + std::to_string(runs) + " runs by turns with plain calls in this process that " +
          "write the same files (a new file beside, write, fsync, rename) and sync the folder once at the end, " +
          "each run into a new folder after a `sync`, the one or the other first by turns" +
          (ok ? "." : "; **a run failed**."));
  RemoveDir(dir);
}

void MeasureReceiptsGrowth(const std::string& companion, int small, int large, int runs) {
  const double smallMs = MeasureReceipts(companion, small, runs);
  const double largeMs = MeasureReceipts(companion, large, runs);
  const double linear = smallMs * large / small;
  RatioRow("receipts for " + std::to_string(large) + " tenants over " + std::to_string(small), largeMs, linear,
           "linear: " + std::to_string(large / small) + "x the " + std::to_string(small) + "-tenant run", 1.5);
}

void MeasureCheck(const std::string& companion, int tenants, int runs) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/big.dat", RegisterBytes(tenants));
  // by turns, so that both see the same load of the machine
  std::vector<double> checkMs, openMs;
  for (int i = 0; i < runs; ++i) {
    checkMs.push_back(TimeProcess(companion, {"check", "big.dat"}, dir));
    openMs.push_back(TimeOpen(dir, "big.dat"));
  }
  std::vector<double> listMs, startMs;
  for (int i = 0; i < runs; ++i) listMs.push_back(TimeProcess(companion, {"list", "big.dat"}, dir));
  for (int i = 0; i < runs; ++i) startMs.push_back(TimeProcess(companion, {"--version"}, dir));
  const std::string n = std::to_string(tenants);
  RatioRow("check of a " + n + "-tenant register (tenants-file, a process), median",
           Percentile(checkMs, 50), Percentile(openMs, 50), "the program's Open");
  AddNote("check: `tenants-file check big.dat` on a register like the Open row's, from the spawn "
          "to the exit (start, read to the end, every finding looked for), median of " +
          std::to_string(runs) + " runs, by turns with the program's own `Open` of the same file, " +
          "which runs in this process: of the check, starting and ending a process " +
          "(`tenants-file --version`) takes " + Ms(Percentile(startMs, 50)) + ". " +
          "`tenants-file list big.dat` (its " + n + " lines written to /dev/null) takes " +
          Ms(Percentile(listMs, 50)) + ".");
  RemoveDir(dir);
}

}  // namespace bench
