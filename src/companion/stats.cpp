// stats FILE: the month's figures of a register.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "shell.h"

namespace {

struct StatsOptions {
  std::string file;
};

int runStats(const StatsOptions& o) {
  RegisterRead reg;
  if (!ReadRegisterFile(o.file, reg)) return kDataProblem;
  int gas = 0, water = 0, light = 0;
  long total = 0;
  const TenantRecord* smallest = nullptr;
  const TenantRecord* largest = nullptr;
  int smallestAt = 0, largestAt = 0, n = 0;
  for (const TenantRecord& r : reg.records) {
    ++n;
    gas += r.zUsl.gaz == TRUE;
    water += r.zUsl.water == TRUE;
    light += r.zUsl.light == TRUE;
    total += r.zMonthInfo;
    if (smallest == nullptr || r.zMonthInfo < smallest->zMonthInfo) {
      smallest = &r;
      smallestAt = n;
    }
    if (largest == nullptr || r.zMonthInfo > largest->zMonthInfo) {
      largest = &r;
      largestAt = n;
    }
  }
  auto sumOf = [](const TenantRecord* r, int at) {
    return r == nullptr ? std::string("-") : std::to_string(r->zMonthInfo) + "  " + Who(at, *r);
  };
  const std::vector<std::vector<std::string>> rows = {
      {"Tenants", std::to_string(n)},
      {"Gas", std::to_string(gas)},
      {"Water", std::to_string(water)},
      {"Light", std::to_string(light)},
      {"Total monthly sum", std::to_string(total)},
      {"Smallest monthly sum", sumOf(smallest, smallestAt)},
      {"Largest monthly sum", sumOf(largest, largestAt)},
  };
  const std::string out = Columns(rows, {false, false});
  std::fwrite(out.data(), 1, out.size(), stdout);
  return WholeOrTold(o.file, reg);
}

}  // namespace

Command AddStatsCommand(CLI::App& app) {
  auto o = std::make_shared<StatsOptions>();
  CLI::App* stats = app.add_subcommand("stats", "the month's figures: tenants, services, sums");
  stats->add_option("FILE", o->file, "the register file (- for standard input)")->required();
  stats->footer(
      "The number of tenants, how many receive gas, water and light, the total of the\n"
      "monthly sums and the smallest and largest sum with the first tenant who pays it.");
  return {stats, [o] { return runStats(*o); }};
}
