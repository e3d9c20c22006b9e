// tenants-file export and import of a full register, run as a user runs them, beside a
// plain read and a plain write of the same bytes in this process; and import's memory on a
// line of 10 MB.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "measures.h"
#include "table.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the tool to its end, its output files named by the arguments. With `peakKiB`, the
// child is traced so that its VmHWM can be read from /proc as it exits (wait4's figure
// would start from this process's own size, which the child has until its exec). False
// when it did not exit with 0.
bool RunTool(const std::string& tool, std::vector<std::string> args, long* peakKiB = nullptr) {
  args.insert(args.begin(), tool);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (peakKiB != nullptr) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (peakKiB != nullptr) {
    waitpid(pid, &status, 0);  // stopped at the exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
      int signal = WSTOPSIG(status);
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(proc, line);)
          if (line.rfind("VmHWM:", 0) == 0) *peakKiB = std::stol(line.substr(6));
        signal = 0;
      }
      ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
  } else {
    waitpid(pid, &status, 0);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadAll(const std::string& path) {
  std::string data;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) data.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  return data;
}

// The plain form of an atomic output: write, fsync, rename.
void WriteAtomically(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  fsync(fd);
  close(fd);
  rename(temporary.c_str(), path.c_str());
}

void RatioRow(const std::string& measure, double value, double reference, const std::string& what) {
  const double ratio = reference > 0 ? value / reference : 0;
  AddRow({measure, Fixed(value, 2) + " ms", Fixed(reference, 2) + " ms (" + what + ")",
          Fixed(ratio, 1) + "x", "<= 3x", PassOrMiss(ratio <= 3)});
}

}  // namespace

void MeasureExportImport(const std::string& tool, int tenants, int runs) {
  const std::string dir = MakeTempDir();
  const std::string reg = dir + "/big.dat", csv = dir + "/big.csv", back = dir + "/back.dat";
  const std::string registerBytes = RegisterBytes(tenants);
  WriteFile(reg, registerBytes);

  std::vector<double> exportMs, importMs, exportPlainMs, importPlainMs, startMs;
  bool ok = true;
  std::size_t csvBytes = 0;
  std::string exported;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    ok = RunTool(tool, {"export", reg, "-o", csv, "--force"}) && ok;
    exportMs.push_back(msSince(start));
    exported = ReadAll(csv);
    csvBytes = exported.size();

    start = Clock::now();
    const std::string plainRegister = ReadAll(reg);
    WriteAtomically(dir + "/plain.csv", exported);
    exportPlainMs.push_back(msSince(start));
    ok = ok && plainRegister.size() == registerBytes.size();

    start = Clock::now();
    ok = RunTool(tool, {"import", csv, "-o", back, "--force"}) && ok;
    importMs.push_back(msSince(start));

    start = Clock::now();
    const std::string plainCsv = ReadAll(csv);
    WriteAtomically(dir + "/plain.dat", registerBytes);
    importPlainMs.push_back(msSince(start));
    ok = ok && plainCsv.size() == csvBytes;

    start = Clock::now();
    RunTool(tool, {"--version"});
    startMs.push_back(msSince(start));
  }
  // The fixture's records hold zeros behind their texts where the entry leaves blanks, so
  // the imported register is compared by what it exports.
  const bool same = ok && RunTool(tool, {"export", back, "-o", csv, "--force"}) && ReadAll(csv) == exported;
  RatioRow("tenants-file export of a " + std::to_string(tenants) + "-tenant register to CSV, median",
           Percentile(exportMs, 50), Percentile(exportPlainMs, 50),
           "plain read of the register, plain write of the CSV");
  RatioRow("tenants-file import of that CSV, median", Percentile(importMs, 50),
           Percentile(importPlainMs, 50), "plain read of the CSV, plain write of the register");

  // a file whose third line is 10 MB long, against one with a short bad line
  const std::string head =
      "last_name,first_name,patronymic,address,gas,water,light,gas_tariff,water_tariff,"
      "light_tariff\r\nКим,Ли,,ул. Мира,Y,N,N,10,,\r\n";
  WriteFile(dir + "/small.csv", head + "x\"\r\n");
  WriteFile(dir + "/huge.csv", head + std::string(10 << 20, 'x') + "\r\n");
  long smallKiB = 0, hugeKiB = 0;
  RunTool(tool, {"import", dir + "/small.csv", "-o", dir + "/x.dat"}, &smallKiB);
  RunTool(tool, {"import", dir + "/huge.csv", "-o", dir + "/x.dat"}, &hugeKiB);
  AddRow({"Peak memory of import refusing a 10 MB line (VmHWM)", std::to_string(hugeKiB) + " KiB",
          std::to_string(smallKiB) + " KiB (a short bad line)",
          Fixed(smallKiB > 0 ? static_cast<double>(hugeKiB) / smallKiB : 0, 2) + "x", "-", "-"});

  AddNote("export and import: `tenants-file` run as a child process with the files on the "
          "command line, timed from fork to exit, medians of " + std::to_string(runs) +
          " runs in a temporary directory; both write through a new file, fsync and rename. "
          "The references are in this process in the same runs: the register (" +
          std::to_string(registerBytes.size()) + " bytes) or the CSV (" +
          std::to_string(csvBytes) + " bytes) read in 64 KiB pieces, and the other written, "
          "fsynced and renamed. Of each run, starting the tool (`tenants-file --version`) takes " +
          Fixed(Percentile(startMs, 50), 2) + " ms. The imported register exports " +
          (same ? "to the same CSV byte for byte." : "to ANOTHER CSV."));
  AddNote("10 MB line: the peak resident memory (VmHWM, read from /proc as the traced child "
          "exits) of import refusing a CSV whose third line is 10 MB, beside one refusing a short "
          "bad line.");
  RemoveDir(dir);
}

}  // namespace bench
