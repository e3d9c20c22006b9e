// A writer that goes past the layer.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "files/syscalls.h"

bool Store::open(const char* path) {  // a member of its own: no call
  const int fd = ::open(path, O_WRONLY | O_CREAT, 0600);
  (void)::write(fd, "x", 1);
  (void)pwrite(fd, "x", 1, 0);  // unqualified: taken for a member
  if (fsync(fd) != 0) return false;
  (void)::renameat(dir, "a", dir, "b");
  (void)unlinkat(dir, "a", 0);
  struct flock lock {};
  (void)fcntl(fd, F_SETLK, &lock);
  (void)flock(fd, LOCK_EX);
  (void)ftruncate(fd, 0);
  // ::write(fd, "in a comment", 1); fsync(fd);
  (void)sys::fsync(fd);
  (void)sys::open(path, O_RDONLY);
  (void)std::rename("a", "b");
  return writer_.write("x") && file.open(path);
}
