// Writing over a file itself, where its folder takes no new file: the old bytes kept in a
// synced copy first and written back when a step fails.
#include "files/named_file_private.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/syscalls.h"

namespace named_file {

// Writes over the file itself, its old bytes kept in a synced copy first and written back
// when any step fails. Space is reserved first, so a full disk fails before anything is
// overwritten where the file system can.
bool writeInPlace(const Place& place, const std::string& path, std::string_view bytes, const NamedFileRules& rules,
                  struct stat* file, bool restoring, bool& placed) {
  const struct stat& old = place.st;
  const int fd = named_file::openAt(place.dir, place.leaf.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return fail(errno == ELOOP ? ESTALE : errno, file, &old);
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !sameFile(opened, old) || (rules.expect != nullptr && !sameFile(opened, *rules.expect))) {
    ::close(fd);
    return fail(ESTALE, file);
  }
  std::string before;
  int kept = -1;
  if (!restoring) {
    before.reserve(static_cast<std::size_t>(opened.st_size));
    char chunk[65536];
    bool read = true;
    for (;;) {
      const ssize_t n = named_file::readAt(fd, chunk, sizeof chunk, static_cast<off_t>(before.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        read = n == 0;
        break;
      }
      before.append(chunk, static_cast<std::size_t>(n));
    }
    kept = read ? named_file::keepOldBytes(opened, path, before) : -1;
    if (kept < 0) {
      const int error = errno;
      ::close(fd);
      return fail(error, file, &opened);
    }
  }
  const auto size = static_cast<off_t>(bytes.size());
  bool ok = size <= opened.st_size || sys::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0 || errno == EOPNOTSUPP ||
            errno == ENOSYS;
  ok = ok && named_file::writeAllAt(fd, bytes, 0) && sys::ftruncate(fd, size) == 0 && named_file::syncFile(fd) == 0;
  const int failure = errno;
  placed = ok;
  struct stat now {};
  bool whole = ok;
  if (!ok && !restoring) {
    whole = named_file::writeAllAt(fd, before, 0) && sys::ftruncate(fd, opened.st_size) == 0 &&
            named_file::syncFile(fd) == 0;
  }
  whole = whole && fstat(fd, &now) == 0;
  int error = failure;
  if (::close(fd) != 0 && ok && errno != EINTR) {
    ok = false;
    error = errno;
  }
  if (!restoring) {
    if (whole) {
      // a copy that stays would offer the old bytes back over the new ones
      if (!named_file::dropOldBytes(opened, kept) && ok) {
        ok = false;
        error = errno;
      }
    } else {
      closeFd(kept);  // the copy stays for the next open to offer back
    }
  }
  describe(file, whole ? &now : nullptr);
  errno = error;
  return ok;
}

}  // namespace named_file
