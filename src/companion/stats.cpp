// stats FILE: the month's figures of a register.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "register/i18n.h"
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
  // the values as scripts read them, whatever the language of the headings
  auto sumOf = [](const TenantRecord* r, int at) {
    return r == nullptr ? std::string("-")
                        : std::to_string(r->zMonthInfo) + "  tenant " + std::to_string(at) + " (" +
                              Utf8Text(r->zLastName) + ")";
  };
  // the headings in UTF-8 like the names among the values
  const auto heading = [](const char* text) { return i18n::Utf8(text); };
  const std::vector<std::vector<std::string>> rows = {
      {heading(_("Tenants")), std::to_string(n)},
      {heading(_("Gas")), std::to_string(gas)},
      {heading(_("Water")), std::to_string(water)},
      {heading(_("Light")), std::to_string(light)},
      {heading(_("Total monthly sum")), std::to_string(total)},
      {heading(_("Smallest monthly sum")), sumOf(smallest, smallestAt)},
      {heading(_("Largest monthly sum")), sumOf(largest, largestAt)},
  };
  const std::string out = Columns(rows, {false, false});
  std::fwrite(out.data(), 1, out.size(), stdout);
  return WholeOrTold(o.file, reg);
}

}  // namespace

Command AddStatsCommand(CLI::App& app) {
  auto o = std::make_shared<StatsOptions>();
  CLI::App* stats = app.add_subcommand("stats", _("the month's figures: tenants, services, sums"));
  stats->add_option("FILE", o->file, _("the register file (- for standard input)"))->required();
  stats->footer(_(
      "The number of tenants, how many receive gas, water and light, the total of the\n"
      "monthly sums and the smallest and largest sum with the first tenant who pays it."));
  return {stats, [o] { return runStats(*o); }};
}
