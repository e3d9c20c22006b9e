// The program's entry: the terminal device around the main loop.
#include <cstdio>

#include "console/terminal.h"
#include "main.h"
#include "regfile.h"

int main() {
  if (!terminal::open()) return 1;
  terminal::setEndHook(EmergencySave);
  const int status = tenantsMain();
  terminal::close();
  if (StartFailure() != nullptr) std::fprintf(stderr, "%s\n", StartFailure());
  return status;
}
