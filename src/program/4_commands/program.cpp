// The program's state, made new.
#include "program/4_commands/program.h"

#include <unistd.h>

void NewProgram(Program& p) {
  DeleteMenu(p.menus);
  DeleteSpisok(p.reg);
  ForgetFile(p.reg.noted);
  if (p.watch.fd >= 0) ::close(p.watch.fd);  // and with it the watches on the file
  p = Program();
}
