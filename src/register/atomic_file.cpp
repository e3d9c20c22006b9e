// Files replaced atomically on disk.
#include "register/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char kTempMark[] = ".tenants-";

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a finished rename durable; a failure here no longer endangers either file.
void syncDirectoryOf(const std::string& path) {
  const std::string dir = folderOf(path);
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
bool isStale(const std::string& path, long pid) {
  if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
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

void removeStaleTemporaries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* e = readdir(dir)) {
    const long pid = temporaryOwner(e->d_name);
    if (pid == 0 || pid == static_cast<long>(getpid())) continue;
    const std::string path = folder + "/" + e->d_name;
    if (isStale(path, pid)) stale.push_back(path);
  }
  closedir(dir);
  for (const std::string& path : stale) unlink(path.c_str());
}

// For root the mode bits grant nothing, so a file with no write bit at all counts as
// protected too; for anyone else the kernel's own answer counts.
int writeRefusal(const std::string& target, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return EPERM;
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  return errno == EACCES ? EPERM : errno;
}

// Ends a write on `fd`: describes the file when asked, closes it, and keeps in errno the
// first error of the write, the description or the close.
bool finishWrite(int fd, bool ok, struct stat* written) {
  if (ok && written != nullptr) ok = fstat(fd, written) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) errno = error;
  return ok;
}

// Writes `bytes` over the file itself, as a save without a new file does. Space is reserved
// first, so a full disk fails before anything is overwritten where the file system can.
bool writeInPlace(const std::string& target, const std::string& bytes, struct stat* written) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &old);
  const off_t size = static_cast<off_t>(bytes.size());
  bool ok = size == 0 || fallocate(fd, 0, 0, size) == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
  sigaction(SIGXFSZ, &old, nullptr);
  ok = ok && WriteAll(fd, bytes) && ftruncate(fd, size) == 0 && fsync(fd) == 0;
  return finishWrite(fd, ok, written);
}

// A device, a FIFO or a socket at the name is no file to replace (a rename over it would put
// a plain file in its place, for root even over /dev/null): the bytes are written to it.
// The open does not wait for a FIFO's reader; the writes then wait for room as usual.
bool writeToSpecial(const std::string& target, const std::string& bytes, struct stat* written) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const int flags = fcntl(fd, F_GETFL);
  bool ok = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && WriteAll(fd, bytes);
  return finishWrite(fd, ok, written);
}

// Errors of making a file that leave writing in place as the way to save.
bool noNewFileHere(int error) {
  return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT || error == EMLINK;
}

// A synced new file beside `target` holding `bytes`, with the rights of `old` when given.
// Its name is left in `temp`, which is empty when no file could be made; false (and
// nothing left) on an error.
bool writeBeside(const std::string& target, const std::string& bytes, const struct stat* old,
                 std::vector<char>& temp, struct stat* written = nullptr) {
  removeStaleTemporaries(folderOf(target));
  const std::string pattern = target + kTempMark + std::to_string(getpid()) + "-XXXXXX";
  temp.assign(pattern.begin(), pattern.end());
  temp.push_back('\0');
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    temp.clear();
    return false;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  (void)fcntl(fd, F_SETLK, &lock);
  // The owner is kept where the rights allow it; otherwise the file becomes the saver's.
  if (old != nullptr) {
    const bool owned = fchown(fd, old->st_uid, old->st_gid) == 0;
    (void)owned;
  }
  bool ok = fchmod(fd, old != nullptr ? (old->st_mode & 0777) : newFileMode()) == 0;
  ok = ok && WriteAll(fd, bytes) && fsync(fd) == 0;
  if (ok && written != nullptr) ok = fstat(fd, written) == 0;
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

bool ReplaceFile(const std::string& path, const std::string& bytes, struct stat* written) {
  const std::string target = resolveLink(path);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (existed) {
    const int refusal = writeRefusal(target, old);
    if (refusal != 0) {
      errno = refusal;
      return false;
    }
    if (!S_ISREG(old.st_mode)) return writeToSpecial(target, bytes, written);
  }
  std::vector<char> temp;
  if (!writeBeside(target, bytes, existed ? &old : nullptr, temp, written)) {
    if (existed && S_ISREG(old.st_mode) && temp.empty() && noNewFileHere(errno))
      return writeInPlace(target, bytes, written);
    return false;
  }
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
