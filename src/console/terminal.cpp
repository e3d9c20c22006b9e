// The terminal device.
#include "console/terminal.h"

#include <cstdio>
#include <unistd.h>

namespace terminal {

bool open() {
  if (!isatty(0) || !isatty(1)) {
    std::fputs("tenants: needs a terminal\n", stderr);
    return false;
  }
  std::fputs("tenants: the terminal device is not built yet\n", stderr);
  return false;
}

void close() {}
void setEndHook(EndHook) {}

}  // namespace terminal
