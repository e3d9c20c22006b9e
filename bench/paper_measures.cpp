// Paper: the PDF of the month's receipts and of the report for a full register, beside the
// same for 1,000 tenants: time, and peak memory, which stays flat as pages are written as
// they are made.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "measures.h"
#include "register/register_file.h"
#include "table.h"

extern char** environ;

namespace bench {

namespace {

struct Run {
  double ms = -1;
  long peakKb = 0;  // of tenants-file and the paper program it waited for, the larger
};

// The median time and the largest peak of `runs` runs, each through PeakChild.
Run measure(const std::string& self, const std::string& companion, const std::vector<std::string>& args,
            const std::string& dir, int runs) {
  std::vector<double> ms;
  Run result;
  std::vector<std::string> through = {"--peak-child", dir + "/peak", companion};
  through.insert(through.end(), args.begin(), args.end());
  for (int i = 0; i < runs; ++i) {
    Run r;
    r.ms = TimeProcess(self, through, dir);
    std::ifstream(dir + "/peak") >> r.peakKb;
    if (r.ms < 0) return {};
    ms.push_back(r.ms);
    result.peakKb = std::max(result.peakKb, r.peakKb);
  }
  result.ms = Percentile(ms, 50);
  return result;
}

std::string Mb(long kb) { return kb <= 0 ? std::string("failed") : Fixed(static_cast<double>(kb) / 1024, 1) + " MB"; }

}  // namespace

int PeakChild(const char* out, char** argv) {
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 127;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  std::ofstream(out) << usage.ru_maxrss << "\n";
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void MeasurePaper(const std::string& self, const std::string& companion, int small, int large, int runs) {
  const std::string dir = MakeTempDir();
  // every receipt with its payment code, as an office with its payment details set prints it
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string keptConfig = oldConfig != nullptr ? oldConfig : "";
  std::filesystem::create_directories(dir + "/config/tenants");
  WriteFile(dir + "/config/tenants/payee",
            "Name=ООО «ЖЭК №5»\nPersonalAcc=40702810048000000001\nBankName=ПАО Сбербанк\nBIC=044525225\n"
            "CorrespAcc=30101810400000000225\nPayeeINN=7707083893\n");
  chmod((dir + "/config/tenants/payee").c_str(), 0600);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  WriteFile(dir + "/small.dat", RegisterBytes(small));
  WriteFile(dir + "/large.dat", RegisterBytes(large));
  const std::string s = std::to_string(small), l = std::to_string(large);
  struct Job {
    const char* name;
    std::vector<std::string> (*args)(const std::string& reg);
  };
  const Job jobs[] = {
      {"receipts --pdf", [](const std::string& reg) {
         return std::vector<std::string>{"receipts", reg, "--pdf", "out.pdf", "--force", "--month", "2027-01"};
       }},
      {"report --pdf", [](const std::string& reg) {
         return std::vector<std::string>{"report", reg, "--pdf", "out.pdf", "--force", "--month", "2027-01"};
       }},
  };
  for (const Job& job : jobs) {
    const Run few = measure(self, companion, job.args("small.dat"), dir, runs);
    const Run many = measure(self, companion, job.args("large.dat"), dir, 1);  // tens of seconds: one run
    const double linear = few.ms * large / small;
    const double timeRatio = many.ms > 0 && linear > 0 ? many.ms / linear : 0;
    AddRow({std::string("PDF of ") + l + " tenants, " + job.name + " (tenants-file and tenants-paper), median",
            many.ms < 0 ? "failed" : Fixed(many.ms, 0) + " ms",
            Fixed(linear, 0) + " ms (linear: " + std::to_string(large / small) + "x the " + s + "-tenant " +
                Fixed(few.ms, 0) + " ms)",
            Fixed(timeRatio, 2) + "x", "<= 1.5x", PassOrMiss(many.ms > 0 && timeRatio <= 1.5)});
    const double memoryRatio = few.peakKb > 0 ? static_cast<double>(many.peakKb) / few.peakKb : 0;
    // receipts keep one page; the report keeps its tenants for the table after the charts
    const double memoryTarget = std::string(job.name) == "receipts --pdf" ? 1.2 : 2.0;
    AddRow({std::string("peak memory of that PDF, ") + job.name, Mb(many.peakKb), Mb(few.peakKb) + " (" + s + " tenants)",
            Fixed(memoryRatio, 2) + "x", "<= " + Fixed(memoryTarget, 1) + "x",
            PassOrMiss(many.peakKb > 0 && memoryRatio <= memoryTarget)});
  }
  AddNote("PDF of " + l + ": `tenants-file receipts reg.dat --pdf out.pdf` and `tenants-file report reg.dat --pdf "
          "out.pdf`, from the spawn to the exit, median of " + std::to_string(runs) +
          " runs for " + s + ", one for " + l + ", every receipt with its payment code; the peak is the larger resident set of tenants-file and of tenants-paper, which it runs (wait4, from a small process of its own: a spawned program's peak counts the memory of the process it was spawned from).");
  if (oldConfig != nullptr) setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  RemoveDir(dir);
}

}  // namespace bench
