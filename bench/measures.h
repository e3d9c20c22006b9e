// measures.h: the benchmarks, each adding its rows to the table.
#pragma once

#include <string>
#include <vector>

namespace bench {

// Through the pseudo-terminal, on the built program at `binary`.
void MeasureIdle(const std::string& binary, int seconds);
// Returns the median key-to-settled-screen time in ms.
double MeasureKeystrokes(const std::string& binary, int keystrokes);
// Esc closing a menu, with the keyboard protocol and without; beside `keyMedian`.
void MeasureEsc(const std::string& binary, int runs, double keyMedian);
void MeasureStart(const std::string& binary, int runs);
// The start to its settled first screen with an empty register and a full one, beside
// `less` on an empty file.
void MeasureStartSettled(const std::string& binary, int runs);
// The paste of `tenants` tenants, with the journal and without it.
void MeasureTypingThroughPty(const std::string& binary, int tenants, double inProcessRate);
// A tenant's last key to the settled screen with the journal, without it, and one
// fdatasync of 100 bytes on the same disk.
void MeasureJournal(const std::string& binary, int tenants);
// The Enter that finishes a tenant typed into a register one short of full and into an
// empty one, `tenants` in each.
void MeasureEnterGrowth(const std::string& binary, int tenants);

// In this process, on the program's modules over the console model. Returns the median
// milliseconds of an open.
double MeasureOpenAndSave(int tenants, int runs);
// A merge at F2 of two registers of `tenants`, beside the program's plain save. Returns
// the median milliseconds of the merge.
double MeasureMerge(int tenants, int runs);
// Another program's save shown at the desktop with our changes laid over it, beside an Open
// of that file.
void MeasureRefresh(int tenants, int runs);
// Returns the keys per second.
double MeasureTyping(int tenants, int runs);
// The key decoder's bytes per second on the bytes of `tenants` typed tenants.
void MeasureKeyDecoder(int tenants, int runs);

// The milliseconds of one program's `Open` of the file `name` in `dir`, dialog fed.
double TimeOpen(const std::string& dir, const std::string& name);

// Runs `binary` with `args` in `dir`, its output thrown away: the milliseconds from the
// spawn to its exit, or -1 when it did not exit with status 0; with `peakKb` the peak
// resident memory of it and of the children it waited for, the largest of them.
double TimeProcess(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                   long* peakKb = nullptr);

// tenants-file at `companion`, a process a run: receipts of `tenants` tenants, and check of
// a register of `tenants` against the program's own open, run by turns.
// Returns the median time of the command, in ms.
double MeasureReceipts(const std::string& companion, int tenants, int runs);
// Receipts for both numbers of tenants, and how the time grows between them.
void MeasureReceiptsGrowth(const std::string& companion, int small, int large, int runs);
// Receipts of `tenants` tenants written into a folder on a disk (not tmpfs), against plain
// calls writing the same files with one fsync each and one of the folder at the end.
void MeasureReceiptsOnDisk(const std::string& companion, int tenants, int runs);
void MeasureCheck(const std::string& companion, int tenants, int runs);
// tenants-file (at `tool`) export and import of a register of `tenants`, and import's
// memory on a 10 MB line.
void MeasureExportImport(const std::string& tool, int tenants, int runs);
// JSON export beside CSV export and `sqlite3 -json`, and the rows of each in this process.
void MeasureJsonExport(const std::string& tool, int tenants, int runs);

// A register of `tenants` on a PostgreSQL server the run starts itself: tenants-file (at
// `companion`) reading it beside psql's \copy of the same rows, and a copy changing one tenant.
void MeasureServer(const std::string& companion, int tenants, int runs);

// tenants-file receipts --pdf and report --pdf for registers of `small` and `large` tenants:
// the time and the peak memory of each, the large beside the small; the peaks measured by
// `self` (this executable) as PeakChild.
void MeasurePaper(const std::string& self, const std::string& companion, int small, int large, int runs);
// The child's side: runs `argv` and writes into the file `out` the peak resident memory in
// kB of it and the children it waited for. A process of its own, started small, because a
// spawned program's peak counts the memory of the process it was spawned from. Returns the
// command's exit status.
int PeakChild(const char* out, char** argv);

// In child processes started from `self` (this executable).
void MeasureMemory(const std::string& self, int tenants);
// The child's side: opens `file` through the program's path and prints its peak and
// resident memory in kB. Returns the exit status.
int MemoryChild(const std::string& file);

}  // namespace bench
