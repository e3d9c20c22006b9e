// idle_probe: runs tenants in an 80 x 25 pseudo-terminal and prints what it costs while idle
// (CPU time, bytes written) and what one debug-line toggle writes.
//
//   idle_probe [seconds] [path-to-tenants]
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

int master = -1;
long bytes = 0;

// Reads the program's output for `ms`, counting it.
void drain(int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return;
    bytes += n;
  }
}

// Reads until the program has written nothing for `quietMs`.
void settle(int quietMs) {
  long seen = -1;
  while (seen != bytes) {
    seen = bytes;
    drain(quietMs);
  }
}

// User plus system CPU time of the process in clock ticks, from /proc.
long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) {
      stime = std::atol(field.c_str());
      break;
    }
  }
  return utime + stime;
}

// How often the process went to sleep and woke again, from /proc.
long wakeups(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
  return 0;
}

// Bytes written in answer to `keys`, once the screen has settled.
long bytesFor(const std::string& keys) {
  const long before = bytes;
  (void)!write(master, keys.data(), keys.size());
  settle(300);
  return bytes - before;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const char* binary = argc > 2 ? argv[2] : TENANTS_BINARY;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    execl(binary, "tenants", static_cast<char*>(nullptr));
    _exit(127);
  }
  settle(500);
  const long startBytes = bytes;
  const long startTicks = cpuTicks(pid);
  const long startWakeups = wakeups(pid);
  drain(seconds * 1000);
  const long idleWakeups = wakeups(pid) - startWakeups;
  const long idleBytes = bytes - startBytes;
  const long idleTicks = cpuTicks(pid) - startTicks;
  const long onBytes = bytesFor("B");
  const long offBytes = bytesFor("B");
  const long f8OnBytes = bytesFor("\x1b[19~");
  const long f8OffBytes = bytesFor("\x1b[19~");
  (void)!write(master, "-", 1);
  int status = 0;
  drain(500);
  waitpid(pid, &status, 0);

  const long hz = sysconf(_SC_CLK_TCK);
  std::printf("%-44s %s\n", "measure", "value");
  std::printf("%-44s %d\n", "idle seconds", seconds);
  std::printf("%-44s %.3f s (%ld ticks of 1/%ld s)\n", "CPU time while idle",
              double(idleTicks) / double(hz), idleTicks, hz);
  std::printf("%-44s %ld\n", "bytes written while idle", idleBytes);
  std::printf("%-44s %ld\n", "wake-ups while idle", idleWakeups);
  std::printf("%-44s %ld on, %ld off\n", "bytes for the debug toggle, key B", onBytes, offBytes);
  std::printf("%-44s %ld on, %ld off\n", "bytes for the debug toggle, F8 (ESC [ 1 9 ~)", f8OnBytes,
              f8OffBytes);
  std::printf("%-44s %d\n", "exit status after '-'", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
