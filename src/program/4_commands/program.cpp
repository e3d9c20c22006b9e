// The program's state, made new.
#include "program/4_commands/program.h"

#include <unistd.h>

#include "program/3_lists/storage_of.h"

void NewProgram(Program& p) {
  DeleteMenu(p.menus);
  DeleteSpisok(p.reg);
  UseStorage(p.reg, nullptr);  // and with it its base, its locks and its watch
  if (p.watch.fd >= 0) ::close(p.watch.fd);
  p = Program();
}
