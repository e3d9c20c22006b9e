// The test binary's own PostgreSQL cluster, as a gtest environment.
#include "pg_cluster.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "files.h"
#include "pg_programs.h"

namespace fs = std::filesystem;

namespace pg {

namespace {

// Runs one PostgreSQL cluster for the whole test binary and gives tests SQL access to it through
// psql. SetUp fills these shared variables and the PG* environment, which Psql and its child
// processes inherit, so the functions below work only after it has run. Start and Stop act on the
// same data folder, so databases outlast a restart.
std::string dir_;      // the temporary folder: the socket, the log, data/
std::string bin_;      // the server's own programs (initdb, pg_ctl, psql)
int databases_ = 0;

class Cluster : public ::testing::Environment {
 public:
  void SetUp() override {
    bin_ = ServerPrograms();
    ASSERT_FALSE(bin_.empty()) << "no PostgreSQL server under /usr/lib/postgresql (Debian: postgresql)";
    temp_ = std::make_unique<files::TempDir>(files::TempDir::kFolder, "pg");
    dir_ = temp_->path();
    // RunProgram switches initdb and pg_ctl to nobody under root, so that user must own the folder
    // they write to.
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      ASSERT_NE(nobody, nullptr);
      ASSERT_EQ(chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    // only this cluster: none of the user's own settings, no service, no other server
    for (const char* v : {"PGSERVICE", "PGSERVICEFILE", "PGHOSTADDR", "PGOPTIONS", "PGPASSWORD", "PGPASSFILE",
                          "PGSSLMODE", "PGCONNECT_TIMEOUT", "PGAPPNAME", "PGTARGETSESSIONATTRS", "PGREQUIRESSL"})
      unsetenv(v);
    // A host that begins with a slash makes libpq look for a Unix socket in that folder; the port
    // is part of the socket's file name.
    setenv("PGHOST", dir_.c_str(), 1);
    setenv("PGPORT", "5432", 1);
    setenv("PGUSER", kSuperuser, 1);
    setenv("PGDATABASE", "postgres", 1);
    const std::string log = dir_ + "/initdb.log";
    ASSERT_EQ(RunProgram({bin_ + "/initdb", "-D", dir_ + "/data", "-A", "trust", "-U", kSuperuser, "-E", "UTF8",
                   "--locale=C.UTF-8", "--no-sync"},
                  log, true),
              0)
        << files::ReadFile(log);
    {
      // The server takes the first matching line, so the password clerk's line must come before
      // the one that trusts everyone.
      std::ofstream hba(dir_ + "/data/pg_hba.conf", std::ios::trunc);
      hba << "local all " << kPasswordClerk << " scram-sha-256\nlocal all all trust\n";
    }
    ASSERT_TRUE(Start()) << files::ReadFile(dir_ + "/server.log");
    // Set only once the server is up, so that TearDown does not stop one that never started.
    started_ = true;
    std::string roles = "CREATE ROLE " + std::string(kAuthority) + " LOGIN;";
    for (const char* clerk : kClerks) roles += " CREATE ROLE " + std::string(clerk) + " LOGIN;";
    roles += " CREATE ROLE " + std::string(kPasswordClerk) + " LOGIN PASSWORD '" + kPassword + "';";
    const Sql made = Psql(kSuperuser, roles);
    ASSERT_EQ(made.status, 0) << made.err;
  }

  void TearDown() override {
    // The server must be down before its data folder is removed.
    if (started_) Stop();
    temp_.reset();
  }

 private:
  std::unique_ptr<files::TempDir> temp_;
  bool started_ = false;
};

// GoogleTest takes ownership of the environment; registering it during static initialization puts
// it in place before the tests run.
[[maybe_unused]] const auto* const kCluster = ::testing::AddGlobalTestEnvironment(new Cluster);

}  // namespace

const std::string& SocketDir() { return dir_; }

bool Start() {
  // no TCP at all; the socket in our folder; no waiting for the disk
  return RunProgram({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-w", "-o",
              "-c listen_addresses='' -k " + dir_ + " -c fsync=off -c synchronous_commit=off", "start"},
             dir_ + "/pg_ctl.log", true) == 0;
}

bool Stop() {
  // An immediate stop skips the shutdown checkpoint, so the next start goes through crash
  // recovery.
  return RunProgram({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, dir_ + "/pg_ctl.log",
             true) == 0;
}

// Runs psql in a child with output and errors in temporary files, read back after it ends. The
// status stays -1 if no file or child could be made or a signal killed psql; 126 means the child
// could not open its files, 127 that psql could not be executed.
Sql Psql(const std::string& user, const std::string& sql) {
  char outName[] = "/tmp/tenants-psql-XXXXXX";
  const int fd = mkstemp(outName);
  Sql result;
  if (fd < 0) return result;
  close(fd);
  const std::string errName = std::string(outName) + ".err";
  const pid_t pid = fork();
  if (pid == 0) {
    std::FILE* out = std::fopen(outName, "w");
    std::FILE* err = std::fopen(errName.c_str(), "w");
    if (out == nullptr || err == nullptr) _exit(126);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    const std::string psql = bin_ + "/psql";
    execl(psql.c_str(), "psql", "-X", "-A", "-t", "-q", "-v", "ON_ERROR_STOP=1", "-U", user.c_str(), "-c",
          sql.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = files::ReadFile(outName);
  result.err = files::ReadFile(errName);
  unlink(outName);
  unlink(errName.c_str());
  return result;
}

std::string UseNewDatabase() {
  const std::string name = "registers" + std::to_string(++databases_);
  // Connects to a database that is there whatever the previous call selected. Names count up:
  // registers1, registers2.
  setenv("PGDATABASE", "postgres", 1);
  const Sql made = Psql(kSuperuser, "CREATE DATABASE " + name + " OWNER " + kAuthority + " ENCODING 'UTF8'");
  EXPECT_EQ(made.status, 0) << made.err;
  setenv("PGDATABASE", name.c_str(), 1);
  return name;
}

}  // namespace pg
