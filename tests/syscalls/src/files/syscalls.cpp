// The layer itself makes the real calls.
#include <fcntl.h>
#include <unistd.h>

int realOpen(const char* path) { return ::open(path, O_WRONLY); }
int realSync(int fd) { return ::fsync(fd); }
