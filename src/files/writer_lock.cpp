// Where a register name leads, and the writers' lock on its folder.
#include "files/writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "files/file_read.h"
#include "files/syscalls.h"

namespace {

constexpr int kDefaultLockWaitMs = 5000;

long long nowMs() {
  timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

void sleepMs(long long ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// The folder part and the last part of a path; "." for a name without one.
void split(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

}  // namespace

RegisterPlace PlaceOf(const std::string& path) {
  RegisterPlace place;
  if (path.empty()) return place;
  char real[PATH_MAX];
  std::string resolved;
  if (::realpath(path.c_str(), real) != nullptr) {
    resolved = real;
  } else {
    if (errno != ENOENT) return place;
    // no file there (or a link to none): the folder is resolved, the name kept
    std::string folder, name;
    split(path, folder, name);
    if (name.empty() || name == "." || name == ".." || ::realpath(folder.c_str(), real) == nullptr) return place;
    resolved = std::string(real) + (real[1] == '\0' ? "" : "/") + name;
  }
  split(resolved, place.folder, place.name);
  struct stat st {};
  if (::stat(place.folder.c_str(), &st) != 0) return place;
  place.dev = st.st_dev;
  place.ino = st.st_ino;
  place.found = true;
  return place;
}

bool SamePlace(const RegisterPlace& a, const RegisterPlace& b) {
  return a.found && b.found && a.dev == b.dev && a.ino == b.ino && a.name == b.name;
}

int LockWaitMs() { return WaitMsFromEnvironment("TENANTS_LOCK_WAIT", kDefaultLockWaitMs); }

bool WriterLock::take(const std::string& path) {
  release();
  const RegisterPlace place = PlaceOf(path);
  if (!place.found) return true;
  const int fd = sys::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  const long long deadline = nowMs() + LockWaitMs();
  // another writer holds it for one save: a few milliseconds, so look again soon
  long long pause = 1;
  for (;;) {
    if (sys::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      ::close(fd);
      return true;
    }
    const long long left = deadline - nowMs();
    if (left <= 0) {
      ::close(fd);
      errno = EWOULDBLOCK;
      return false;
    }
    sleepMs(std::min(pause, left));
    pause = std::min(pause * 2, 20LL);
  }
}

void WriterLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
