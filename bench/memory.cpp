// Memory per tenant: the peak of a child that opens a full register against one that opens
// an empty register, through the same path.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/keycodes.h"
#include "fixture.h"
#include "program/1_screen/io.h"
#include "program/5_loop/main_loop.h"
#include "measures.h"
#include "program/3_lists/record.h"
#include "program/4_commands/file_commands.h"
#include "script_device.h"
#include "table.h"
#include "program/2_windows/window.h"

namespace bench {

namespace {

// A field of /proc/self/status in kB, such as VmHWM (the peak) or VmRSS (resident now).
long statusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

struct ChildMemory {
  long peakKb = -1, residentKb = -1, tenants = -1;
};

// Runs this executable as a memory child on `name` in `dir`, without a shell.
ChildMemory RunChild(const std::string& self, const std::string& dir, const std::string& name) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(self.c_str(), self.c_str(), "--memory-child", name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  ChildMemory m;
  if (std::sscanf(text.c_str(), "%ld %ld %ld", &m.peakKb, &m.residentKb, &m.tenants) != 3) return {};
  return m;
}

}  // namespace

int MemoryChild(const std::string& file) {
  FreshProgram();
  StartUp(program);
  std::vector<std::uint16_t> keys;
  AppendTyped(keys, file);
  keys.push_back(keys::kEnter);
  UseKeys(keys);
  Open(program);
  std::printf("%ld %ld %d\n", statusKb("VmHWM"), statusKb("VmRSS"), reg.maxRec);
  return 0;
}

void MeasureMemory(const std::string& self, int tenants) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/empty.dat", RegisterBytes(0));
  WriteFile(dir + "/full.dat", RegisterBytes(tenants));
  const ChildMemory empty = RunChild(self, dir, "empty.dat");
  const ChildMemory full = RunChild(self, dir, "full.dat");
  RemoveDir(dir);
  if (empty.peakKb < 0 || full.peakKb < 0 || full.tenants != tenants) {
    AddNote("Memory: a child did not report or did not load the register; not measured.");
    return;
  }
  const double peak = 1024.0 * double(full.peakKb - empty.peakKb) / tenants;
  const double held = 1024.0 * double(full.residentKb - empty.residentKb) / tenants;
  const double image = double(kRecordSize);
  AddRow({"Peak memory per tenant, " + std::to_string(tenants) + " loaded (VmHWM)",
          Fixed(peak, 1) + " B", "96 B (record image)", Fixed(peak / image, 2) + "x", "<= 1.5x",
          PassOrMiss(peak / image <= 1.5)});
  AddRow({"Resident memory per tenant once loaded (VmRSS)", Fixed(held, 1) + " B",
          "96 B (record image)", Fixed(held / image, 2) + "x", "-", "-"});
  AddNote("Memory: two children of this program open, through the program's `Open`, a register "
          "of " + std::to_string(tenants) + " tenants and one of none; the difference of their "
          "/proc/self/status figures is divided by " + std::to_string(tenants) +
          ". The peak includes what the load holds only while it runs; the resident figure is "
          "what stays.");
}

}  // namespace bench
