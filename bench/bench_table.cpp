// bench_table: runs every benchmark and prints one Markdown table of the figures beside their
// floors, measured in the same run. Nothing is asserted.
//
//   bench_table [--quick]        (make bench runs it without options)
//   bench_table --receipts-on-disk   only the rows of a full register's receipts on a disk
//   bench_table --only open|keys|keystrokes|merge|start|enter|export|server
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "fixture.h"
#include "measures.h"
#include "program/3_lists/record.h"
#include "table.h"

namespace {

// The path of the running binary, which main hands to MeasureMemory. When the link cannot be read,
// the bare program name stands in for it.
std::string selfPath() {
  char path[PATH_MAX];
  // readlink adds no terminating zero and cuts a longer target without an error, so one byte is
  // held back for the terminator written at path[n].
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "bench_table";
  path[n] = '\0';
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--memory-child") == 0) return bench::MemoryChild(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "--peak-child") == 0) return bench::PeakChild(argv[2], argv + 3);
  const bool quick = argc == 2 && std::strcmp(argv[1], "--quick") == 0;
  const bool receiptsOnly = argc == 2 && std::strcmp(argv[1], "--receipts-on-disk") == 0;
  const int idleSeconds = quick ? 2 : 10;
  const int keystrokes = quick ? 200 : 1000;
  const int starts = quick ? 5 : 20;
  const int runs = quick ? 3 : 11;
  const int typed = quick ? 200 : 1000;

  // the program's journals, in this process and in the programs it starts, go to a state
  // folder of the run's own
  const std::string state = bench::MakeTempDir();
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  if (receiptsOnly) {
    bench::MeasureReceiptsOnDisk(TENANTS_FILE_BINARY, kMaxTenants, 3);
    bench::RemoveDir(state);
    bench::PrintTable();
    return 0;
  }
  // --only NAME: one group of rows, to profile it or run it again on its own
  if (argc == 3 && std::strcmp(argv[1], "--only") == 0) {
    const std::string only = argv[2];
    if (only == "keys") bench::MeasureKeyDecoder(typed, runs);  // the key decoder alone
    if (only == "open") bench::MeasureOpenAndSave(kMaxTenants, runs);
    if (only == "keystrokes") bench::MeasureKeystrokes(TENANTS_BINARY, keystrokes);
    if (only == "merge") bench::MeasureMerge(kMaxTenants, runs);
    if (only == "refresh") bench::MeasureRefresh(kMaxTenants, runs);
    if (only == "idle") bench::MeasureIdle(TENANTS_BINARY, 10);
    if (only == "start") bench::MeasureStartSettled(TENANTS_BINARY, starts);
    if (only == "enter") bench::MeasureEnterGrowth(TENANTS_BINARY, 20);
    if (only == "export") bench::MeasureJsonExport(TENANTS_FILE_BINARY, kMaxTenants, runs);
    if (only == "server") bench::MeasureServer(TENANTS_FILE_BINARY, kMaxTenants, runs);
    bench::RemoveDir(state);
    bench::PrintTable();
    return 0;
  }
  std::fprintf(stderr, "measuring (about %d s)...\n", quick ? 15 : 45);
  bench::MeasureIdle(TENANTS_BINARY, idleSeconds);
  const double keyMedian = bench::MeasureKeystrokes(TENANTS_BINARY, keystrokes);
  bench::MeasureEsc(TENANTS_BINARY, quick ? 20 : 100, keyMedian);
  bench::MeasureStart(TENANTS_BINARY, starts);
  bench::MeasureOpenAndSave(kMaxTenants, runs);
  bench::MeasureMerge(kMaxTenants, runs);
  bench::MeasureRefresh(kMaxTenants, runs);
  bench::MeasureCheck(TENANTS_FILE_BINARY, kMaxTenants, runs);
  bench::MeasureReceiptsGrowth(TENANTS_FILE_BINARY, quick ? 200 : 1000, quick ? 1600 : 8000, 3);
  bench::MeasurePaper(selfPath(), TENANTS_FILE_BINARY, 1000, kMaxTenants, quick ? 1 : 3);
  bench::MeasureReceiptsOnDisk(TENANTS_FILE_BINARY, kMaxTenants, quick ? 1 : 3);
  bench::MeasureMemory(selfPath(), kMaxTenants);
  bench::MeasureExportImport(TENANTS_FILE_BINARY, kMaxTenants, runs);
  bench::MeasureJsonExport(TENANTS_FILE_BINARY, kMaxTenants, runs);
  bench::MeasureServer(TENANTS_FILE_BINARY, kMaxTenants, runs);
  const double typingRate = bench::MeasureTyping(typed, runs);
  bench::MeasureKeyDecoder(typed, runs);
  bench::MeasureTypingThroughPty(TENANTS_BINARY, typed, typingRate);
  bench::MeasureJournal(TENANTS_BINARY, quick ? 50 : 200);
  bench::MeasureEnterGrowth(TENANTS_BINARY, quick ? 10 : 20);
  // after the rows above: its registers, made and freed in this process, would leave the
  // plain read beside Open a heap with room to grow into
  bench::MeasureStartSettled(TENANTS_BINARY, starts);
  bench::RemoveDir(state);

  std::printf("Command: `make bench` (runs `./build-bench/bench/bench_table%s`), Release build; "
              "%u cores.\n\n",
              quick ? " --quick" : "", std::thread::hardware_concurrency());
  bench::PrintTable();
  return 0;
}
