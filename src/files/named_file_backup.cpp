// The copies of a file's old bytes kept while it is written in place, and their recovery
// after a program died in the middle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/named_file.h"
#include "files/named_file_private.h"
#include "files/syscalls.h"
#include "files/state_folder.h"

namespace {

// "tenants in-place <path length>\n<path>\n" before the old bytes.
constexpr char kHeader[] = "tenants in-place ";

std::string copyName(const struct stat& st) {
  char name[64];
  std::snprintf(name, sizeof name, "inplace-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return name;
}

int openCopies(bool make) { return OpenStateFolder(InterruptedWriteFolder(), make); }

// The whole of a file from its start; false with errno on an error.
bool readWhole(int fd, std::string& out) {
  out.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = named_file::readAt(fd, chunk, sizeof chunk, static_cast<off_t>(out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

// The old bytes of a kept copy, when it is whole and no running program holds it.
bool readCopy(const struct stat& st, std::string& old) {
  const int dir = openCopies(false);
  if (dir < 0) return false;
  const std::string name = copyName(st);
  const int fd = sys::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int error = errno;
  ::close(dir);
  // a link or another user's file at the copy's name is left where it is, and said
  if (fd < 0 && error == ELOOP) NoteLeftInState(InterruptedWriteFolder() + "/" + name, StateDoubt::kNotAFile);
  if (fd < 0) return false;
  struct stat own {};
  const StateDoubt doubt = ::fstat(fd, &own) == 0 ? DoubtOfStateFile(own) : StateDoubt::kNotAFile;
  if (doubt != StateDoubt::kNone) {
    NoteLeftInState(InterruptedWriteFolder() + "/" + name, doubt);
    ::close(fd);
    return false;
  }
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  std::string bytes;
  const bool free = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
  const bool read = free && readWhole(fd, bytes);
  ::close(fd);
  if (!read || bytes.compare(0, sizeof kHeader - 1, kHeader) != 0) return false;
  char* end = nullptr;
  const unsigned long long length = std::strtoull(bytes.c_str() + sizeof kHeader - 1, &end, 10);
  if (end == nullptr || *end != '\n') return false;
  const std::size_t start = static_cast<std::size_t>(end - bytes.c_str()) + 1;
  if (length > bytes.size() - start || bytes.size() - start - length < 1 || bytes[start + length] != '\n')
    return false;
  old = bytes.substr(start + length + 1);
  return true;
}

// Removes the copy of `st`; false, with errno, when one is there and stays.
bool dropCopy(const struct stat& st) {
  const int dir = openCopies(false);
  if (dir < 0) return errno == ENOENT;
  const bool gone = sys::unlinkat(dir, copyName(st).c_str(), 0) == 0 || errno == ENOENT;
  const int error = errno;
  ::close(dir);
  errno = error;
  return gone;
}

}  // namespace

std::string InterruptedWriteFolder() { return StateFolder(); }

bool HasInterruptedWrite(const struct stat& st) {
  std::string old;
  return readCopy(st, old);
}

bool RestoreInterruptedWrite(const std::string& path, const struct stat& st, struct stat* file) {
  std::string old;
  if (!readCopy(st, old)) {
    errno = ENOENT;
    return false;
  }
  NamedFileRules rules;
  rules.onPurpose = true;
  rules.expect = &st;
  // The copy stays until the old bytes are back whole: a second death in the middle still
  // finds it. The write itself, if in place again, keeps the copy as it is.
  if (!named_file::writeNamed(path, old, rules, file, true)) return false;
  DiscardInterruptedWrite(st);
  return true;
}

void DiscardInterruptedWrite(const struct stat& st) { (void)dropCopy(st); }

namespace named_file {

int keepOldBytes(const struct stat& st, const std::string& path, const std::string& old) {
  const int dir = openCopies(true);
  if (dir < 0) return -1;
  const std::string name = copyName(st);
  const std::string temp = name + ".new";
  (void)sys::unlinkat(dir, temp.c_str(), 0);
  const int fd = openAt(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int error = errno;
    ::close(dir);
    errno = error;
    return -1;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  (void)sys::lock(fd, lock);
  const std::string header = kHeader + std::to_string(path.size()) + "\n" + path + "\n";
  bool ok = writeAllAt(fd, header, 0) && writeAllAt(fd, old, static_cast<off_t>(header.size())) &&
            syncFile(fd) == 0 && renameAt(dir, temp.c_str(), dir, name.c_str()) == 0;
  // the copy only keeps the old bytes once its name is on the disk too
  if (ok && syncFolder(dir) != 0) {
    ok = false;
    const int error = errno;
    (void)sys::unlinkat(dir, name.c_str(), 0);
    errno = error;
  }
  const int error = errno;
  if (!ok) {
    (void)sys::unlinkat(dir, temp.c_str(), 0);
    ::close(fd);
  }
  ::close(dir);
  errno = error;
  return ok ? fd : -1;
}

bool dropOldBytes(const struct stat& st, int fd) {
  const bool dropped = dropCopy(st);
  const int error = errno;
  closeFd(fd);
  errno = error;
  return dropped;
}

}  // namespace named_file
