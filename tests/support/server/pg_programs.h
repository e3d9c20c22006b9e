// pg_programs.h: the PostgreSQL server's own programs (initdb, pg_ctl, psql), found where
// Debian keeps them, and run as the user the server runs as, for the tests' and the
// benchmarks' throwaway clusters.
#pragma once

#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pg {

// The newest server's programs: /usr/lib/postgresql/VERSION/bin, which is not on PATH; ""
// when there is none.
inline std::string ServerPrograms() {
  glob_t found{};
  std::string best;
  int bestVersion = -1;
  if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) {
      const std::filesystem::path initdb = found.gl_pathv[i];
      const int version = std::atoi(initdb.parent_path().parent_path().filename().c_str());
      if (version > bestVersion) {
        bestVersion = version;
        best = initdb.parent_path().string();
      }
    }
  }
  globfree(&found);
  return best;
}

// Runs `argv` (as nobody when we are root and `asServer`, since the server refuses root),
// its output into `log`; the exit status, -1 when it did not exit.
inline int RunProgram(const std::vector<std::string>& argv, const std::string& log, bool asServer) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (asServer && geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0)
        _exit(126);
    }
    std::FILE* out = std::fopen(log.c_str(), "a");
    if (out != nullptr) {
      dup2(fileno(out), 1);
      dup2(fileno(out), 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pg
