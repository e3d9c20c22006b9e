// whole_io.h: the loop around a read or write that the kernel may do in part, and the
// size-limit signal held off while a file is written.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

// Moves `size` bytes through `step(done)`, a read or write of the bytes from `done` on that
// returns what it moved: again after EINTR, on from where it stopped; a step that moves
// nothing is an error (EIO). False, with errno set, when a step fails.
template <class Step>
bool MoveAll(std::size_t size, Step step) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = step(done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// While a file is written, SIGXFSZ is ignored: past the file size limit the write fails with
// EFBIG, which the writer tells, instead of ending the program. errno is kept through the
// end.
class IgnoreSizeSignal {
 public:
  IgnoreSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &old_);
  }
  ~IgnoreSizeSignal() {
    const int error = errno;
    sigaction(SIGXFSZ, &old_, nullptr);
    errno = error;
  }
  IgnoreSizeSignal(const IgnoreSizeSignal&) = delete;
  IgnoreSizeSignal& operator=(const IgnoreSizeSignal&) = delete;

 private:
  struct sigaction old_ {};
};
