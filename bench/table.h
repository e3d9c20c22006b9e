// table.h: the one table the benchmarks print, and the notes under it.
#pragma once

#include <string>
#include <vector>

namespace bench {

// One figure beside its floor or reference: `ratio` is value / reference where both are
// measured, `target` the aim it is held against, `result` pass, miss or "-" for no target.
struct Row {
  std::string measure, value, reference, ratio, target, result;
};

void AddRow(const Row& row);
void AddNote(const std::string& note);
void PrintTable();

std::string Fixed(double value, int decimals);
std::string PassOrMiss(bool pass);

// The value below which `p` percent of `values` lie (nearest rank); 0 for none.
double Percentile(std::vector<double> values, double p);

}  // namespace bench
