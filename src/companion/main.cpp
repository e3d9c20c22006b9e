// tenants-file: the register files of tenants from the shell.
#include <csignal>

#include "commands.h"

int main(int argc, char** argv) {
  // a reader that goes away is a write error like any other, never the end of the run
  std::signal(SIGPIPE, SIG_IGN);
  return RunCompanion(argc, argv);
}
