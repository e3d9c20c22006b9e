// whole_io.h: the loop around a read or write that the kernel may do in part.
#pragma once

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
