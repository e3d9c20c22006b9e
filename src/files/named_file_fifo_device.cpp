// Writing to a FIFO or a device named on purpose: checked before it is opened, written
// without blocking for longer than the write wait.
#include "files/named_file_private.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace named_file {

namespace {

// Linux's terminal majors: the virtual consoles and serial lines, /dev/tty and the console,
// the pseudo-terminals. Known before anything is opened.
bool isTerminalDevice(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m == 4 || m == 5 || (m >= 136 && m <= 143);
}

}  // namespace

// Writes to a FIFO or device opened without blocking, waiting for room at most
// WriteWaitMs() at a time.
bool writeWithDeadline(int fd, const char* data, std::size_t size) {
  const int stallMs = WriteWaitMs();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = named_file::writeSome(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      if (n == 0) errno = EIO;
      return false;
    }
    pollfd p{fd, POLLOUT, 0};
    int ready = 0;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (spent >= stallMs) break;
      ready = ::poll(&p, 1, static_cast<int>(stallMs - spent));
      if (ready >= 0 || errno != EINTR) break;
    }
    if (ready == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    if (ready < 0) return false;
    if ((p.revents & POLLOUT) == 0 && (p.revents & (POLLERR | POLLHUP)) != 0) {
      errno = EPIPE;
      return false;
    }
  }
  return true;
}

// A FIFO or a device is no file to replace (a rename over it would put a plain file in its
// place, for root even over /dev/null): it takes the bytes itself, when it was named on
// purpose and is no terminal. Its descriptor, or -1 with errno set.
int openFifoOrDevice(const Place& place, const NamedFileRules& rules) {
  const struct stat& st = place.st;
  int error = 0;
  if (isTerminalDevice(st)) error = ENOTTY;
  else if (!rules.onPurpose || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) error = ENODEV;
  if (error != 0) {
    errno = error;
    return -1;
  }
  const int fd = named_file::openAt(place.dir, place.leaf.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ELOOP) errno = ESTALE;
    return -1;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    error = errno;
  } else if (!sameFile(opened, st) || (rules.expect != nullptr && !sameFile(opened, *rules.expect))) {
    error = ESTALE;
  } else if (isatty(fd) != 0) {
    error = ENOTTY;
  }
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace named_file
