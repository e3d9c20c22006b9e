// tenants-file export and import of a full register, run as a user runs them, beside a
// plain read and a plain write of the same bytes in this process; their peak memory at two
// sizes; how soon export's first bytes reach a pipe; and import's memory on a line of 10 MB.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <csv.h>

#include <algorithm>

#include "csv_io.h"
#include "tenant_table.h"
#include "fixture.h"
#include "measures.h"
#include "table.h"

extern char** environ;

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// The ratios to the plain I/O that export and import are held to.
constexpr double kExportTarget = 1.3;
constexpr double kImportTarget = 2.0;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<char*> argvOf(const std::string& tool, std::vector<std::string>& args) {
  args.insert(args.begin(), tool);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Reads `fd` to its end in another thread, so that a child writing a pipe never waits for
// this one; the bytes are only counted.
class Drain {
 public:
  explicit Drain(int fd)
      : thread_([this, fd] {
          char chunk[65536];
          ssize_t n;
          while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes_ += static_cast<std::size_t>(n);
          close(fd);
        }) {}
  std::size_t finish() {
    thread_.join();
    return bytes_;
  }

 private:
  std::size_t bytes_ = 0;
  std::thread thread_;
};

// Runs the tool to its end, its output files named by the arguments, its standard output
// thrown away (or, with `toPipe`, written to a pipe this process reads). True when it
// exited with 0. Spawned, not forked: copying this process's page tables is no part of the
// tool's time.
bool RunTool(const std::string& tool, std::vector<std::string> args) {
  const std::vector<char*> argv = argvOf(tool, args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peak resident memory (VmHWM) of a run of the tool, in KiB, read from /proc as the
// traced child exits (wait4's figure would start from this process's own size, which the
// child has until its exec); its standard output to /dev/null, or to a pipe read to its end.
// -1 when no figure came.
long PeakKiB(const std::string& tool, std::vector<std::string> args, bool toPipe = false) {
  const std::vector<char*> argv = argvOf(tool, args);
  int out[2] = {-1, -1};
  if (toPipe && pipe2(out, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(toPipe ? out[1] : null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (toPipe) close(out[1]);
  Drain* drain = toPipe ? new Drain(out[0]) : nullptr;
  long peak = -1;
  int status = 0;
  waitpid(pid, &status, 0);  // stopped at the exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int signal = WSTOPSIG(status);
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(proc, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
      signal = 0;
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
  if (drain != nullptr) {
    drain->finish();
    delete drain;
  }
  return peak;
}

// The milliseconds from the spawn of the tool to the first byte it writes to a pipe as
// its standard output (the rest is read to the end); -1 when none came.
double FirstByteMs(const std::string& tool, std::vector<std::string> args) {
  const std::vector<char*> argv = argvOf(tool, args);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const Clock::time_point start = Clock::now();
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  double ms = -1;
  char byte;
  if (spawned == 0 && read(out[0], &byte, 1) == 1) ms = msSince(start);
  Drain rest(out[0]);
  rest.finish();
  if (spawned == 0) waitpid(pid, nullptr, 0);
  return ms;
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

// A file read to its end in 64 KiB pieces, as the tools read, keeping nothing: its size.
std::size_t ReadThrough(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char chunk[65536];
  std::size_t size = 0;
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) size += static_cast<std::size_t>(n);
  close(fd);
  return size;
}

// An output made durable as the tools must make theirs, the fastest way found here: 1 MiB
// pieces, each handed to the disk's writeback as it is written, so that the fsync has little
// left; then the rename, and the folder's fsync, without which the rename may be lost.
void WriteDurably(const std::string& dir, const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = pwrite(fd, bytes.data() + done, std::min(kPiece, bytes.size() - done), static_cast<off_t>(done));
    if (n <= 0) break;
    (void)sync_file_range(fd, static_cast<off_t>(done), n, SYNC_FILE_RANGE_WRITE);
    done += static_cast<std::size_t>(n);
  }
  fsync(fd);
  close(fd);
  rename(temporary.c_str(), path.c_str());
  const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fsync(folder);
  close(folder);
}

void RatioRow(const std::string& measure, double value, double reference, const std::string& what, double target) {
  const double ratio = reference > 0 ? value / reference : 0;
  AddRow({measure, Fixed(value, 2) + " ms", Fixed(reference, 2) + " ms (" + what + ")", Fixed(ratio, 2) + "x",
          "<= " + Fixed(target, 1) + "x", PassOrMiss(ratio <= target)});
}

std::string KiB(long kib) { return std::to_string(kib) + " KiB"; }

// A peak beside a reference peak, held to be no more than `room` KiB above it.
void MemoryRow(const std::string& measure, long value, long reference, const std::string& what, long room) {
  const bool known = value > 0 && reference > 0;
  AddRow({measure, KiB(value), KiB(reference) + " (" + what + ")", (value >= reference ? "+" : "") + KiB(value - reference),
          "<= +" + KiB(room), PassOrMiss(known && value - reference <= room)});
}

// The CSV read in 64 KiB pieces in this process, each field counted and nothing more: by
// import's reader, and by libcsv in its strict mode, keeping spaces as RFC 4180 does (as
// the reader is held to it) or trimming them with its own space test. Medians of `runs`.
struct CsvReadTimes {
  double reader = 0, libcsv = 0, libcsvTrimming = 0;
  bool sameFields = false;
};

int keepSpaces(unsigned char) { return 0; }
void countField(void*, std::size_t, void* fields) { ++*static_cast<long*>(fields); }
void rowEnd(int, void*) {}

long LibcsvFields(const std::string& bytes, bool trimming) {
  long fields = 0;
  csv_parser parser;
  csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL);
  if (!trimming) csv_set_space_func(&parser, keepSpaces);
  for (std::size_t at = 0; at < bytes.size(); at += 65536)
    csv_parse(&parser, bytes.data() + at, std::min<std::size_t>(65536, bytes.size() - at), countField, rowEnd,
              &fields);
  csv_fini(&parser, countField, rowEnd, &fields);
  csv_free(&parser);
  return fields;
}

long ReaderFields(const std::string& bytes) {
  long fields = 0;
  csv::Reader reader([&fields](const csv::RowView& row) { fields += static_cast<long>(row.size); });
  for (std::size_t at = 0; at < bytes.size(); at += 65536)
    reader.feed(bytes.data() + at, std::min<std::size_t>(65536, bytes.size() - at));
  reader.finish();
  return fields;
}

CsvReadTimes TimeCsvReads(const std::string& bytes, int runs) {
  std::vector<double> reader, libcsv, trimming;
  CsvReadTimes t;
  t.sameFields = true;
  for (int run = 0; run < runs; ++run) {
    Clock::time_point start = Clock::now();
    const long ours = ReaderFields(bytes);
    reader.push_back(msSince(start));
    start = Clock::now();
    const long theirs = LibcsvFields(bytes, false);
    libcsv.push_back(msSince(start));
    start = Clock::now();
    LibcsvFields(bytes, true);
    trimming.push_back(msSince(start));
    t.sameFields = t.sameFields && ours == theirs;
  }
  t.reader = Percentile(reader, 50);
  t.libcsv = Percentile(libcsv, 50);
  t.libcsvTrimming = Percentile(trimming, 50);
  return t;
}

}  // namespace

void MeasureExportImport(const std::string& tool, int tenants, int runs) {
  const std::string dir = MakeTempDir();
  const std::string reg = dir + "/big.dat", csv = dir + "/big.csv", back = dir + "/back.dat";
  const std::string registerBytes = RegisterBytes(tenants);
  WriteFile(reg, registerBytes);

  std::vector<double> exportMs, importMs, exportPlainMs, importPlainMs, startMs, exportFixedMs, importFixedMs;
  bool ok = true;
  std::size_t csvBytes = 0;
  std::string exported;
  for (int run = 0; run < runs; ++run) {
    Settle(dir);
    auto start = Clock::now();
    ok = RunTool(tool, {"export", reg, "-o", csv, "--force"}) && ok;
    exportMs.push_back(msSince(start));
    exported = ReadAll(csv);
    csvBytes = exported.size();

    Settle(dir);
    start = Clock::now();
    const std::string plainRegister = ReadAll(reg);
    WriteAtomically(dir + "/plain.csv", exported);
    exportPlainMs.push_back(msSince(start));
    ok = ok && plainRegister.size() == registerBytes.size();

    Settle(dir);
    start = Clock::now();
    ok = RunTool(tool, {"import", csv, "-o", back, "--force"}) && ok;
    importMs.push_back(msSince(start));

    Settle(dir);
    start = Clock::now();
    const std::string plainCsv = ReadAll(csv);
    WriteAtomically(dir + "/plain.dat", registerBytes);
    importPlainMs.push_back(msSince(start));
    ok = ok && plainCsv.size() == csvBytes;

    start = Clock::now();
    RunTool(tool, {"--version"});
    startMs.push_back(msSince(start));

    // what each command cannot do without, its start added below: the input read through,
    // the output made durable
    Settle(dir);
    start = Clock::now();
    ok = ok && ReadThrough(reg) == registerBytes.size();
    WriteDurably(dir, dir + "/durable.csv", exported);
    exportFixedMs.push_back(msSince(start) + startMs.back());
    Settle(dir);
    start = Clock::now();
    ok = ok && ReadThrough(csv) == csvBytes;
    WriteDurably(dir, dir + "/durable.dat", registerBytes);
    importFixedMs.push_back(msSince(start) + startMs.back());
  }
  // The fixture's records hold zeros behind their texts where the entry leaves blanks, so
  // the imported register is compared by what it exports.
  const bool same = ok && RunTool(tool, {"export", back, "-o", csv, "--force"}) && ReadAll(csv) == exported;
  const std::string n = std::to_string(tenants);
  RatioRow("tenants-file export of a " + n + "-tenant register to CSV, median", Percentile(exportMs, 50),
           Percentile(exportPlainMs, 50), "plain read of the register, plain write, fsync, rename of the CSV",
           kExportTarget);
  RatioRow("tenants-file import of that CSV, median", Percentile(importMs, 50), Percentile(importPlainMs, 50),
           "plain read of the CSV, plain write, fsync, rename of the register", kImportTarget);
  const CsvReadTimes reads = TimeCsvReads(exported, runs);
  AddRow({"import's CSV reader on that CSV (64 KiB pieces, every field, in this process), median",
          Fixed(reads.reader, 2) + " ms",
          Fixed(reads.libcsv, 2) + " ms (libcsv, strict, spaces kept" + (reads.sameFields ? ")" : "; OTHER FIELDS)"),
          Fixed(reads.libcsv > 0 ? reads.reader / reads.libcsv : 0, 2) + "x", "-", "-"});
  AddRow({"libcsv with its own space test (which trims spaces RFC 4180 keeps) on that CSV, median",
          Fixed(reads.libcsvTrimming, 2) + " ms", Fixed(reads.libcsv, 2) + " ms (libcsv, spaces kept)",
          Fixed(reads.libcsv > 0 ? reads.libcsvTrimming / reads.libcsv : 0, 2) + "x", "-", "-"});

  // The same plain I/O with a process's start and end added, run by run: what no process
  // can beat, which tells how much of each ratio above is the start alone.
  std::vector<double> exportFloorMs, importFloorMs;
  for (std::size_t run = 0; run < startMs.size(); ++run) {
    exportFloorMs.push_back(exportPlainMs[run] + startMs[run]);
    importFloorMs.push_back(importPlainMs[run] + startMs[run]);
  }
  for (const bool isExport : {true, false}) {
    const double floor = Percentile(isExport ? exportFloorMs : importFloorMs, 50);
    const double plain = Percentile(isExport ? exportPlainMs : importPlainMs, 50);
    AddRow({std::string(isExport ? "export" : "import") + "'s plain I/O with the start of `tenants-file --version`, "
                "median",
            Fixed(floor, 2) + " ms", Fixed(plain, 2) + " ms (the plain I/O alone)", Fixed(floor / plain, 2) + "x",
            "-", "-"});
  }
  // The part of each command that no way of making its rows takes away, and so what the
  // rows have within the ratio's target.
  std::string leaves;
  for (const bool isExport : {true, false}) {
    const double fixed = Percentile(isExport ? exportFixedMs : importFixedMs, 50);
    const double plain = Percentile(isExport ? exportPlainMs : importPlainMs, 50);
    const double target = isExport ? kExportTarget : kImportTarget;
    AddRow({std::string(isExport ? "export" : "import") + "'s fixed part: the start, the input read through, "
                "the output made durable (1 MiB pieces to writeback, fsync, rename, the folder's fsync), median",
            Fixed(fixed, 2) + " ms", Fixed(plain, 2) + " ms (the plain I/O alone)", Fixed(fixed / plain, 2) + "x",
            "-", "-"});
    const double room = target * plain - fixed;
    leaves += std::string(leaves.empty() ? "" : "; ") + (isExport ? "export's " : "import's ") + n +
              " rows have " + Fixed(room, 2) + " ms within its " + Fixed(target, 1) + "x (" +
              Fixed(room * 1e6 / tenants, 0) + " ns a row)";
  }

  // How soon the first rows reach a pipe, at both sizes, beside the first bytes of a run
  // that does nothing but start.
  const std::string small = dir + "/small.dat";
  const int fewer = 1000;
  WriteFile(small, RegisterBytes(fewer));
  std::vector<double> firstBig, firstSmall, firstVersion;
  for (int run = 0; run < runs; ++run) {
    firstBig.push_back(FirstByteMs(tool, {"export", reg}));
    firstSmall.push_back(FirstByteMs(tool, {"export", small}));
    firstVersion.push_back(FirstByteMs(tool, {"--version"}));
  }
  const double version = Percentile(firstVersion, 50);
  for (const auto& [count, times] : {std::make_pair(tenants, &firstBig), std::make_pair(fewer, &firstSmall)}) {
    const double first = Percentile(*times, 50);
    AddRow({"First CSV bytes on standard output (a pipe) after the spawn, export of " + std::to_string(count) +
                " tenants, median",
            Fixed(first, 2) + " ms", Fixed(version, 2) + " ms (first bytes of `tenants-file --version`)",
            "+" + Fixed(first - version, 2) + " ms", "<= +2 ms", PassOrMiss(first > 0 && first - version <= 2)});
  }

  // Peak memory: export at two sizes, CSV and JSON, to a file and to a pipe; import beside
  // the register it writes and a run that imports nothing.
  for (const char* format : {"csv", "json"})
    for (const bool toPipe : {false, true}) {
      const auto peak = [&](const std::string& file) {
        std::vector<std::string> args = {"export", file, "--format", format};
        if (!toPipe) args.insert(args.end(), {"-o", dir + "/peak.out", "--force"});
        return PeakKiB(tool, args, toPipe);
      };
      MemoryRow(std::string("Peak memory of export (VmHWM), ") + format + (toPipe ? " to a pipe" : " to a file") +
                    ", " + n + " tenants",
                peak(reg), peak(small), std::to_string(fewer) + " tenants", 1024);
    }
  const std::string header = exported.substr(0, exported.find("\r\n") + 2);
  WriteFile(dir + "/header.csv", header);
  const long importKiB = PeakKiB(tool, {"import", csv, "-o", back, "--force"});
  const long emptyKiB = PeakKiB(tool, {"import", dir + "/header.csv", "-o", dir + "/none.dat"});
  const auto registerKiB = static_cast<long>((registerBytes.size() + 1023) / 1024);
  MemoryRow("Peak memory of import (VmHWM), " + n + " tenants", importKiB, emptyKiB + registerKiB,
            "a CSV of its header alone, " + std::to_string(emptyKiB) + " KiB, and the register, " + KiB(registerKiB),
            1024);

  // a file whose third line is 10 MB long, against one with a short bad line
  const std::string head =
      "last_name,first_name,patronymic,address,gas,water,light,gas_tariff,water_tariff,"
      "light_tariff\r\nКим,Ли,,ул. Мира,Y,N,N,10,,\r\n";
  WriteFile(dir + "/small.csv", head + "x\"\r\n");
  WriteFile(dir + "/huge.csv", head + std::string(10 << 20, 'x') + "\r\n");
  const long smallKiB = PeakKiB(tool, {"import", dir + "/small.csv", "-o", dir + "/x.dat"});
  const long hugeKiB = PeakKiB(tool, {"import", dir + "/huge.csv", "-o", dir + "/x.dat"});
  AddRow({"Peak memory of import refusing a 10 MB line (VmHWM)", KiB(hugeKiB), KiB(smallKiB) + " (a short bad line)",
          Fixed(smallKiB > 0 ? static_cast<double>(hugeKiB) / smallKiB : 0, 2) + "x", "-", "-"});

  AddNote("export and import: `tenants-file` spawned with the files on the command line, timed from the spawn "
          "to its exit, medians of " + std::to_string(runs) +
          " runs in a temporary directory; both write through a new file, fsync and rename. "
          "The references are in this process in the same runs: the register (" +
          std::to_string(registerBytes.size()) + " bytes) or the CSV (" + std::to_string(csvBytes) +
          " bytes) read in 64 KiB pieces, and the other written, fsynced and renamed. Of each run, starting "
          "the tool (`tenants-file --version`) takes " + Fixed(Percentile(startMs, 50), 2) +
          " ms. The imported register exports " + (same ? "to the same CSV byte for byte." : "to ANOTHER CSV."));
  AddNote("Fixed parts: each run's start of the tool (as above) plus, in this process, its input read to "
          "the end in 64 KiB pieces and its output written as the tools must write it, durably: after the "
          "fixed part, " + leaves + ".");
  AddNote("First bytes: `tenants-file export FILE` with its standard output a pipe, from the spawn to the "
          "first byte read from it, medians of " + std::to_string(runs) + " runs by turns with a register of " +
          std::to_string(fewer) + " tenants and `tenants-file --version`, whose first byte is as soon as any "
          "output of the tool can come.");
  AddNote("Peak memory: VmHWM read from /proc as the traced child exits; export of the register above and of "
          "one of " + std::to_string(fewer) + " tenants, to a file with -o or to a pipe read to its end; import "
          "of the exported CSV beside an import of its header row alone (which writes nothing) plus the "
          "register's own size. 10 MB line: import refusing a CSV whose third line is 10 MB, beside one "
          "refusing a short bad line.");
  RemoveDir(dir);
}

namespace {

// Runs the tool, or any program, to its end with its standard output written to the file
// `out`; true when it exited with 0.
bool RunToFile(const std::vector<std::string>& command, const std::string& out) {
  std::vector<std::string> rest(command.begin() + 1, command.end());
  const std::vector<char*> argv = argvOf(command[0], rest);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The nanoseconds a row of `put` over `records`, into a buffer handed on every 683 rows as
// export hands on a piece of the register; the median of `runs`.
template <typename Rows>
double NsPerRow(const Rows& rows, const std::vector<TenantRecord>& records, int runs, std::size_t& bytes) {
  std::vector<char> buffer(700 * Rows::kMostBytes);
  std::vector<double> ns;
  for (int run = 0; run < runs; ++run) {
    bytes = 0;
    const Clock::time_point start = Clock::now();
    char* p = buffer.data();
    for (std::size_t i = 0; i < records.size(); ++i) {
      p = rows.put(records[i], p);
      if (i % 683 == 682) {
        bytes += static_cast<std::size_t>(p - buffer.data());
        p = buffer.data();
      }
    }
    bytes += static_cast<std::size_t>(p - buffer.data());
    ns.push_back(msSince(start) * 1e6 / static_cast<double>(records.size()));
  }
  return Percentile(ns, 50);
}

}  // namespace

void MeasureJsonExport(const std::string& tool, int tenants, int runs) {
  const std::string dir = MakeTempDir();
  const std::string reg = dir + "/big.dat", small = dir + "/small.dat";
  constexpr int kFewer = 1000;
  WriteFile(reg, RegisterBytes(tenants));
  WriteFile(small, RegisterBytes(kFewer));
  bool ok = true;
  // JSON beside CSV, each to a new file made durable, by turns
  std::vector<double> jsonMs, csvMs;
  for (int run = 0; run < runs; ++run) {
    Settle(dir);
    Clock::time_point start = Clock::now();
    ok = RunTool(tool, {"export", reg, "-o", dir + "/big.csv", "--force"}) && ok;
    csvMs.push_back(msSince(start));
    Settle(dir);
    start = Clock::now();
    ok = RunTool(tool, {"export", reg, "--format", "json", "-o", dir + "/big.json", "--force"}) && ok;
    jsonMs.push_back(msSince(start));
  }
  const std::string n = std::to_string(tenants);
  RatioRow("tenants-file export of a " + n + "-tenant register to JSON, median" + (ok ? "" : " (**failed**)"),
           Percentile(jsonMs, 50), Percentile(csvMs, 50), "its export to CSV", 1.5);

  // sqlite3 -json on a database of the same rows, both to standard output into a file
  const bool haveSqlite = access("/usr/bin/sqlite3", X_OK) == 0;
  for (const auto& [count, file] : {std::make_pair(tenants, reg), std::make_pair(kFewer, small)}) {
    if (!haveSqlite) break;
    const std::string db = file + ".sqlite", csv = file + ".csv";
    RunTool(tool, {"export", file, "-o", csv, "--force"});
    std::remove(db.c_str());
    ok = RunToFile({"/usr/bin/sqlite3", db, ".import --csv " + csv + " tenants"}, dir + "/import.log") && ok;
    std::vector<double> ours, theirs;
    for (int run = 0; run < runs; ++run) {
      Clock::time_point start = Clock::now();
      ok = RunToFile({tool, "export", file, "--format", "json"}, dir + "/ours.json") && ok;
      ours.push_back(msSince(start));
      start = Clock::now();
      ok = RunToFile({"/usr/bin/sqlite3", "-json", db, "SELECT * FROM tenants"}, dir + "/theirs.json") && ok;
      theirs.push_back(msSince(start));
    }
    RatioRow("tenants-file export --format json of " + std::to_string(count) + " tenants to standard output, median",
             Percentile(ours, 50), Percentile(theirs, 50), "`sqlite3 -json` of the same rows", 1);
  }

  // the rows alone, in this process, from records in memory
  std::vector<TenantRecord> records;
  for (int i = 1; i <= tenants; ++i) records.push_back(Tenant(i));
  std::size_t csvBytes = 0, jsonBytes = 0;
  const double csvNs = NsPerRow(table::CsvRows(','), records, runs, csvBytes);
  const double jsonNs = NsPerRow(table::JsonRows(), records, runs, jsonBytes);
  AddRow({"export's CSV rows (`CsvRows::put`, " + n + " records in memory, in this process), median",
          Fixed(csvNs, 1) + " ns a row", Fixed(csvBytes / static_cast<double>(tenants), 1) + " bytes a row", "-",
          "<= 55 ns", PassOrMiss(csvNs <= 55)});
  AddRow({"export's JSON objects (`JsonRows::put`, " + n + " records in memory, in this process), median",
          Fixed(jsonNs, 1) + " ns a row", Fixed(jsonBytes / static_cast<double>(tenants), 1) + " bytes a row", "-",
          "-", "-"});
  AddNote("JSON export: `tenants-file export --format json -o FILE --force` by turns with the same export to "
          "CSV, each to a new file synced and renamed, medians of " + std::to_string(runs) + " runs. Beside "
          "`sqlite3 -json DB 'SELECT * FROM tenants'` on a database of the same rows (imported from the CSV "
          "export, every column text): both spawned with standard output a new file, neither synced. Rows "
          "alone: the fixture's tenants as records in memory, put one after another into a buffer of 700 "
          "rows begun again every 683 rows, as export hands on a piece of the register.");
  // the outputs to standard output were left unsynced: they are committed here, not in the
  // syncs of the rows that follow
  Settle(dir);
  RemoveDir(dir);
}

}  // namespace bench
