// server_measures.cpp: a full register on a PostgreSQL server of the run's own (initdb and
// pg_ctl in a temporary folder, on a Unix socket there, as nobody when run as root, since
// the server refuses root): tenants-file's read of it beside psql's \copy of the same rows,
// and a copy that changes one tenant beside one that writes them all.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "measures.h"
#include "pg_programs.h"
#include "table.h"

namespace bench {

namespace {

// Runs `argv` as the server's user; true when it exits 0.
bool RunAsServer(const std::vector<std::string>& argv, const std::string& log) {
  return pg::RunProgram(argv, log, true) == 0;
}

std::string Ms(double ms) { return ms < 0 ? std::string("failed") : Fixed(ms, 2) + " ms"; }

// The median of `runs` runs of `binary` with `args` in `dir`; -1 when one failed.
double Median(const std::string& binary, const std::vector<std::string>& args, const std::string& dir, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const double one = TimeProcess(binary, args, dir);
    if (one < 0) return -1;
    ms.push_back(one);
  }
  return Percentile(ms, 50);
}

}  // namespace

void MeasureServer(const std::string& companion, int tenants, int runs) {
  const std::string bin = pg::ServerPrograms();
  if (bin.empty()) {
    AddNote("server: no PostgreSQL server under /usr/lib/postgresql (Debian: postgresql); its rows were not measured.");
    return;
  }
  const std::string dir = MakeTempDir();
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return RemoveDir(dir);
  }
  const std::string log = dir + "/server.log";
  const bool started =
      RunAsServer({bin + "/initdb", "-D", dir + "/data", "-A", "trust", "-U", "postgres", "-E", "UTF8",
                   "--locale=C.UTF-8", "--no-sync"},
                  log) &&
      RunAsServer({bin + "/pg_ctl", "-D", dir + "/data", "-l", log, "-w", "-o",
                   "-c listen_addresses='' -k " + dir, "start"},
                  log);
  // only this server, as a role held to the registers' row-level security, as a clerk is
  for (const char* v : {"PGSERVICE", "PGSERVICEFILE", "PGHOSTADDR", "PGOPTIONS", "PGSSLMODE", "PGPASSFILE"}) unsetenv(v);
  setenv("PGHOST", dir.c_str(), 1);
  setenv("PGPORT", "5432", 1);
  setenv("PGUSER", "postgres", 1);
  setenv("PGDATABASE", "postgres", 1);
  const std::string psql = bin + "/psql";
  const std::vector<std::string> quiet = {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-c"};
  auto sql = [&](const std::string& text) {
    std::vector<std::string> args = quiet;
    args.push_back(text);
    return TimeProcess(psql, args, dir) >= 0;
  };
  bool ok = started && sql("CREATE ROLE authority LOGIN") && sql("CREATE DATABASE registers OWNER authority");
  setenv("PGUSER", "authority", 1);
  setenv("PGDATABASE", "registers", 1);
  WriteFile(dir + "/full.dat", RegisterBytes(tenants));
  ok = ok && TimeProcess(companion, {"server", "init"}, dir) >= 0;
  const double written = ok ? TimeProcess(companion, {"copy", "full.dat", "pg:full"}, dir) : -1;
  ok = ok && written >= 0;

  // the read: the register whole, in one statement, against psql's \copy of the same images
  const double read = ok ? Median(companion, {"list", "--count", "pg:full"}, dir, runs) : -1;
  const double copied =
      ok ? Median(psql,
                  {"-X", "-q", "-c",
                   "\\copy (SELECT image FROM tenants.tenants ORDER BY position) TO '/dev/null' WITH (FORMAT binary)"},
                  dir, runs)
         : -1;
  const std::string n = std::to_string(tenants);
  const double ratio = read > 0 && copied > 0 ? read / copied : 0;
  AddRow({"read of " + n + " tenants from a server register (tenants-file list --count pg:NAME), median", Ms(read),
          Ms(copied) + " (psql \\copy of the same images)", Fixed(ratio, 2) + "x", "<= 1.5x",
          PassOrMiss(read > 0 && ratio <= 1.5)});

  // one tenant changed: only its row is written, beside the first copy that wrote them all
  std::string one = RegisterBytes(tenants);
  one[2 + 96 * (tenants / 2)] ^= 1;  // a letter of the middle tenant's last name
  WriteFile(dir + "/one.dat", one);
  std::vector<double> changeMs;
  for (int i = 0; ok && i < runs; ++i) {
    const double ms = TimeProcess(companion, {"copy", "--force", i % 2 == 0 ? "one.dat" : "full.dat", "pg:full"}, dir);
    ok = ms >= 0;
    changeMs.push_back(ms);
  }
  const double change = ok ? Percentile(changeMs, 50) : -1;
  AddRow({"copy --force of " + n + " tenants, one of them changed (one row written), median", Ms(change),
          Ms(written) + " (the first copy, every row written)", written > 0 && change > 0 ? Fixed(change / written, 2) + "x" : "-",
          "-", "-"});
  AddNote("server: a PostgreSQL cluster of the run's own (" + bin + "), on a Unix socket, fsync on; tenants-file "
          "run as a role that owns the database and is held to row-level security, from the spawn to the exit "
          "(connection included), median of " + std::to_string(runs) + " runs, against psql -c \"\\copy (SELECT image "
          "FROM tenants.tenants ORDER BY position) TO '/dev/null' WITH (FORMAT binary)\" as the same role. The copy "
          "--force row turns one tenant's letter back and forth, so each run writes one row and one save" +
          std::string(ok ? "." : "; **a run failed**."));
  RunAsServer({bin + "/pg_ctl", "-D", dir + "/data", "-m", "fast", "-w", "stop"}, log);
  for (const char* v : {"PGHOST", "PGPORT", "PGUSER", "PGDATABASE"}) unsetenv(v);
  RemoveDir(dir);
}

}  // namespace bench
