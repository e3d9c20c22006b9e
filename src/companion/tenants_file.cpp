// tenants-file: the register files of tenants from the shell.
#include <clocale>
#include <csignal>

#include "subcommands.h"
#include "base/i18n.h"

int main(int argc, char** argv) {
  // Messages in the locale's language and character set; numbers are written as in the C
  // locale whatever the locale, as scripts read them.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  i18n::StartMessages();
  // a reader that goes away is a write error like any other, never the end of the run
  std::signal(SIGPIPE, SIG_IGN);
  return RunCompanion(argc, argv);
}
