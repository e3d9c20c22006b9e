// The Markdown table, printed once every figure is in.
#include "table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

std::vector<Row> rows;
std::vector<std::string> notes;

}  // namespace

void AddRow(const Row& row) {
  rows.push_back(row);
  std::fprintf(stderr, "  %s: %s\n", row.measure.c_str(), row.value.c_str());
}

void AddNote(const std::string& note) { notes.push_back(note); }

void PrintTable() {
  std::printf("| measure | value | floor or reference | ratio | target | result |\n");
  std::printf("|---|---:|---:|---:|---|---|\n");
  for (const Row& r : rows)
    std::printf("| %s | %s | %s | %s | %s | %s |\n", r.measure.c_str(), r.value.c_str(),
                r.reference.c_str(), r.ratio.c_str(), r.target.c_str(), r.result.c_str());
  if (!notes.empty()) std::printf("\n");
  for (const std::string& n : notes) std::printf("- %s\n", n.c_str());
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string PassOrMiss(bool pass) { return pass ? "pass" : "**miss**"; }

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * double(values.size())));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace bench
