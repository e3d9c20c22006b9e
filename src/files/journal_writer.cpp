// A journal this program writes: begun whole under a temporary name, appended to one
// synced entry at a time, removed once its changes are saved.
#include "files/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/journal_private.h"
#include "files/state_folder.h"
#include "files/syscalls.h"

using namespace journal_files;

bool Journal::begin(const std::string& folder, const JournalBase& base, long pid,
                    const std::vector<JournalEntry>& entries, const std::vector<std::string>& takenOver) {
  leave();
  if (folder.empty()) {
    errno = ENOENT;
    return false;
  }
  const int dir = OpenStateFolder(folder, true);
  if (dir < 0) return false;
  const std::string stem = freeName(dir, JournalPrefix(base.path), pid);
  const std::string temp = stem + kTempSuffix, name = stem + kSuffix;
  int version = 1;
  for (const JournalEntry& e : entries) version = std::max(version, VersionOf(e.kind));
  const std::int64_t created = JournalNow();
  std::string bytes = JournalHeaderBytes(base, pid, created, version);
  for (const JournalEntry& e : entries) bytes += JournalEntryBytes(e);
  const int fd = sys::openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && sys::flock(fd, LOCK_EX | LOCK_NB) == 0 && writeAt(fd, bytes, 0) && sys::fdatasync(fd) == 0 &&
            sys::renameat(dir, temp.c_str(), dir, name.c_str()) == 0 && sys::fsyncFolder(dir) == 0;
  int error = errno;
  if (!ok) {
    if (fd >= 0) {
      (void)sys::unlinkat(dir, temp.c_str(), 0);
      (void)sys::unlinkat(dir, name.c_str(), 0);
      ::close(fd);
    }
    ::close(dir);
    errno = error;
    return false;
  }
  // the journals taken over go only once this one stands whole in their place
  for (const std::string& old : takenOver) (void)sys::unlinkat(dir, old.c_str(), 0);
  if (!takenOver.empty()) (void)sys::fsyncFolder(dir);
  ::close(dir);
  fd_ = fd;
  end_ = static_cast<off_t>(bytes.size());
  entries_ = entries.size();
  folder_ = folder;
  name_ = name;
  base_ = base;
  pid_ = pid;
  created_ = created;
  version_ = version;
  return true;
}

Journal& Journal::operator=(Journal&& other) noexcept {
  if (this == &other) return *this;
  leave();
  fd_ = std::exchange(other.fd_, -1);
  end_ = std::exchange(other.end_, 0);
  entries_ = std::exchange(other.entries_, 0);
  spoilt_ = std::exchange(other.spoilt_, false);
  folder_ = std::move(other.folder_);
  name_ = std::move(other.name_);
  base_ = std::move(other.base_);
  pid_ = other.pid_;
  created_ = other.created_;
  version_ = other.version_;
  other.leave();
  return *this;
}

bool Journal::append(const JournalEntry& entry) {
  if (fd_ < 0 || spoilt_) {
    errno = fd_ < 0 ? EBADF : EIO;
    return false;
  }
  if (VersionOf(entry.kind) > version_) {
    const int version = VersionOf(entry.kind);
    if (!writeAt(fd_, JournalHeaderBytes(base_, pid_, created_, version), 0) || sys::fdatasync(fd_) != 0) {
      // the header is the same size, so the old one or the new one stands whole or the
      // journal is spoilt: no later entry is trusted to follow it
      spoilt_ = true;
      return false;
    }
    version_ = version;
  }
  const std::string bytes = JournalEntryBytes(entry);
  if (!writeAt(fd_, bytes, end_) || sys::fdatasync(fd_) != 0) {
    const int error = errno;
    // what was written of it goes, so that a later entry follows whole ones; a journal
    // that keeps a part of an entry takes no more, since a shorter one after it would
    // leave that part behind it
    if (sys::ftruncate(fd_, end_) != 0) spoilt_ = true;
    errno = error;
    return false;
  }
  end_ += static_cast<off_t>(bytes.size());
  ++entries_;
  return true;
}

bool Journal::remove() {
  if (fd_ < 0) return true;
  const int dir = OpenStateFolder(folder_, false);
  if (dir < 0) return false;
  if (sys::unlinkat(dir, name_.c_str(), 0) != 0 && errno != ENOENT) {
    const int error = errno;
    ::close(dir);
    errno = error;
    return false;
  }
  (void)sys::fsyncFolder(dir);
  ::close(dir);
  leave();
  return true;
}

void Journal::leave() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  end_ = 0;
  entries_ = 0;
  spoilt_ = false;
  name_.clear();
}
