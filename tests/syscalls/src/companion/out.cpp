// Output past the layer, and output through it.
#include <unistd.h>

#include "files/syscalls.h"

void Out::write(std::string_view bytes) { (void)sys::write(1, bytes.data(), bytes.size()); }
void Out::sync() { (void)fdatasync(fd_); }
void Out::place() { (void)fallocate(fd_, 0, 0, 1); }
