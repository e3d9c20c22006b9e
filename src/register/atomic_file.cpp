// Files replaced atomically on disk.
#include "register/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Makes a finished rename durable; a failure here no longer endangers either file.
void syncDirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

// A symbolic link keeps pointing at the register: the file it names is the one replaced.
std::string resolveLink(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string target(real);
  std::free(real);
  return target;
}

mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A synced new file beside `target` holding `bytes`, with the rights of `old` when given.
// Its name is left in `temp`; false (and nothing left) on an error.
bool writeBeside(const std::string& target, const std::string& bytes, const struct stat* old,
                 std::vector<char>& temp) {
  temp.assign(target.begin(), target.end());
  for (char c : std::string(".XXXXXX")) temp.push_back(c);
  temp.push_back('\0');
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // The owner is kept where the rights allow it; otherwise the file becomes the saver's.
  if (old != nullptr) {
    const bool owned = fchown(fd, old->st_uid, old->st_gid) == 0;
    (void)owned;
  }
  bool ok = fchmod(fd, old != nullptr ? (old->st_mode & 0777) : newFileMode()) == 0;
  ok = ok && WriteAll(fd, bytes) && fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temp.data());
    errno = error;
  }
  return ok;
}

}  // namespace

bool WriteAll(int fd, const std::string& bytes) {
  // Past RLIMIT_FSIZE the kernel sends SIGXFSZ, whose default ends the process; ignored,
  // the write fails with EFBIG instead.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &old);
  std::size_t done = 0;
  bool ok = true;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  sigaction(SIGXFSZ, &old, nullptr);
  if (!ok) errno = error;
  return ok;
}

bool ReplaceFile(const std::string& path, const std::string& bytes) {
  const std::string target = resolveLink(path);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  std::vector<char> temp;
  if (!writeBeside(target, bytes, existed ? &old : nullptr, temp)) return false;
  if (std::rename(temp.data(), target.c_str()) != 0) {
    const int error = errno;
    unlink(temp.data());
    errno = error;
    return false;
  }
  syncDirectoryOf(target);
  return true;
}

bool CreateNewFile(const std::string& path, const std::string& bytes) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  std::vector<char> temp;
  if (!writeBeside(path, bytes, nullptr, temp)) return false;
  // Neither step replaces: a file that appeared meanwhile stays as it is. A file system
  // without the no-replace rename still has hard links.
  bool placed = renameat2(AT_FDCWD, temp.data(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
  if (!placed && (errno == EINVAL || errno == ENOSYS)) {
    placed = ::link(temp.data(), path.c_str()) == 0;
    const int error = errno;
    unlink(temp.data());
    errno = error;
  }
  if (!placed) {
    const int error = errno;
    unlink(temp.data());
    errno = error;
    return false;
  }
  syncDirectoryOf(path);
  return true;
}
