// stats FILE: the month's figures of a register.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "subcommands.h"
#include "base/i18n.h"
#include "register/tenant_fields.h"
#include "shell.h"

namespace {

constexpr std::size_t kBarCells = 24;

// `part` of `whole` as a bar of block characters, kBarCells wide when whole: eighths of a
// cell drawn with the partial blocks.
std::string Bar(long part, long whole) {
  static const char* const kEighths[8] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
  if (whole <= 0 || part <= 0) return "";
  const long eighths = (part * static_cast<long>(kBarCells) * 8 + whole / 2) / whole;
  std::string bar;
  for (long i = 0; i < eighths / 8; ++i) bar += "█";
  bar += kEighths[eighths % 8];
  return bar;
}

struct StatsOptions {
  std::string file;
};

int runStats(const StatsOptions& o) {
  RegisterRead reg;
  if (!ReadRegisterFile(o.file, reg)) return kDataProblem;
  std::vector<int> received(kTenantFieldCount);  // of each answer, the tenants who said yes
  std::vector<long> sums(kTenantFieldCount);     // of each answer, its tariffs added up
  long total = 0;
  const TenantRecord* smallest = nullptr;
  const TenantRecord* largest = nullptr;
  int smallestAt = 0, largestAt = 0, n = 0;
  for (const TenantRecord& r : reg.records) {
    ++n;
    for (std::size_t f = 0; f < kTenantFieldCount; ++f)
      if (kTenantFields[f].kind == FieldKind::kAnswer && FieldWord(r, kTenantFields[f]) == TRUE) {
        ++received[f];
        sums[f] += TariffValue(TariffOf(r, *kTenantFields[f].service));
      }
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
  // the numbers as in C; the words beside them in the reader's language, in UTF-8 like the name
  auto sumOf = [](const TenantRecord* r, int at) {
    return r == nullptr ? std::string("-")
                        : std::to_string(r->zMonthInfo) + "  " +
                              i18n::Format(i18n::Utf8(_("tenant %s (%s)")).c_str(),
                                           {std::to_string(at), Utf8Text(r->zLastName)});
  };
  // the headings in the reader's language, in UTF-8 like the names among the values
  const auto heading = [](std::string_view text) { return i18n::Utf8(i18n::Text(text)); };
  // in a terminal, bars: each service's share of the tenants, and of the services' sums
  const bool bars = isatty(STDOUT_FILENO) == 1;
  long servicesSum = 0;
  for (long s : sums) servicesSum += s;
  std::vector<std::vector<std::string>> rows = {{heading(N_("Tenants")), std::to_string(n)}};
  for (std::size_t f = 0; f < kTenantFieldCount; ++f)
    if (kTenantFields[f].kind == FieldKind::kAnswer) {
      rows.push_back({heading(kTenantFields[f].label), std::to_string(received[f])});
      if (bars) rows.back()[1] += "  " + Bar(received[f], n);
    }
  if (bars)
    for (std::size_t f = 0; f < kTenantFieldCount; ++f)
      if (kTenantFields[f].kind == FieldKind::kAnswer)
        rows.push_back({i18n::Format(heading(N_("%s sum")).c_str(), {heading(kTenantFields[f].label)}),
                        std::to_string(sums[f]) + "  " + Bar(sums[f], servicesSum)});
  rows.push_back({heading(N_("Total monthly sum")), std::to_string(total)});
  rows.push_back({heading(N_("Smallest monthly sum")), sumOf(smallest, smallestAt)});
  rows.push_back({heading(N_("Largest monthly sum")), sumOf(largest, largestAt)});
  const std::string out = Columns(rows, {false, false});
  std::fwrite(out.data(), 1, out.size(), stdout);
  return WholeOrTold(o.file, reg);
}

}  // namespace

Command AddStatsCommand(CLI::App& app) {
  auto o = std::make_shared<StatsOptions>();
  CLI::App* stats = app.add_subcommand("stats", _("the month's figures: tenants, services, sums"));
  stats->add_option(_("FILE"), o->file, _("the register file (- for standard input)"))->required();
  stats->footer(_(
      "The number of tenants, how many receive gas, water and light, the total of the\n"
      "monthly sums and the smallest and largest sum with the first tenant who pays it."));
  return {stats, [o] { return runStats(*o); }};
}
