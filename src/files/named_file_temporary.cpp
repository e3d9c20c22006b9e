// New files beside the name a file is written by: their names, their making and putting in
// place, and the removal of those left behind by a program killed while saving.
#include "files/named_file_private.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "files/syscalls.h"

namespace named_file {

namespace {

constexpr char kTempMark[] = ".tenants-";

// The process id in a temporary file's name `<file>.tenants-<pid>-XXXXXX`, or 0 when the
// name has another shape.
long temporaryOwner(const char* name) {
  const char* mark = std::strstr(name, kTempMark);
  if (mark == nullptr || mark == name) return 0;
  for (const char* next; (next = std::strstr(mark + 1, kTempMark)) != nullptr;) mark = next;
  const char* p = mark + sizeof kTempMark - 1;
  long pid = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)) != 0 && pid < 100000000; ++p) pid = pid * 10 + (*p - '0');
  if (pid <= 0 || *p != '-' || std::strlen(p + 1) != 6) return 0;
  for (const char* c = p + 1; *c != '\0'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c)) == 0) return 0;
  return pid;
}

// A temporary file of a program that was killed while saving: its process is gone and no
// lock holds the file (the lock also speaks for a program on another machine).
bool isStale(int dir, const char* name, long pid) {
  if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return false;
  const int fd = sys::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_GETLK, &probe) == 0 &&
                     probe.l_type == F_UNLCK;
  ::close(fd);
  return stale;
}

std::uint64_t nextRandom() {
  static std::uint64_t state = 0;
  if (state == 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    state = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec) ^
            (static_cast<std::uint64_t>(getpid()) << 40) ^ 0x9E3779B97F4A7C15ULL;
  }
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

}  // namespace

// Once per folder and run: a run writing thousands of files into one folder reads it once.
// A folder is known by its device, inode and birth time, so one made anew on a reused inode
// is read again.
void removeStaleTemporaries(const Place& place) {
  static std::set<std::tuple<dev_t, ino_t, std::int64_t, std::uint32_t>> scanned;
  struct statx sx {};
  if (!place.readable || statx(place.dir, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) return;
  const auto key = std::make_tuple(makedev(sx.stx_dev_major, sx.stx_dev_minor), static_cast<ino_t>(sx.stx_ino),
                                   static_cast<std::int64_t>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec);
  if (!scanned.insert(key).second) return;
  const int fd = sys::openat(place.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    closeFd(fd);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* e = readdir(dir)) {
    const long pid = temporaryOwner(e->d_name);
    if (pid == 0 || pid == static_cast<long>(getpid())) continue;
    if (isStale(place.dir, e->d_name, pid)) stale.emplace_back(e->d_name);
  }
  closedir(dir);
  for (const std::string& name : stale) (void)sys::unlinkat(place.dir, name.c_str(), 0);
}

// A new file `<leaf>.tenants-<pid>-XXXXXX` in the folder, locked; its name in `name`.
int makeTemporary(const Place& place, mode_t mode, std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t r = nextRandom();
    name = place.leaf + kTempMark + std::to_string(getpid()) + "-";
    for (int i = 0; i < 6; ++i, r /= 62) name += kLetters[r % 62];
    const int fd = named_file::openAt(place.dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      (void)sys::lock(fd, lock);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Puts the new file at the name: over whatever is there, or, for `createOnly`, only where
// nothing is (a file system without the no-replace rename still has hard links).
bool placeTemporary(const Place& place, const std::string& temp, bool createOnly) {
  const char* leaf = place.leaf.c_str();
  if (!createOnly) return named_file::renameAt(place.dir, temp.c_str(), place.dir, leaf) == 0;
  if (named_file::renameAt(place.dir, temp.c_str(), place.dir, leaf, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  const bool linked = sys::linkat(place.dir, temp.c_str(), place.dir, leaf, 0) == 0;
  const int error = errno;
  (void)sys::unlinkat(place.dir, temp.c_str(), 0);
  errno = error;
  return linked;
}

}  // namespace named_file
