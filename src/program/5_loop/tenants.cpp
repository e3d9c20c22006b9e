// The program's entry: the command line, then the terminal device around the main loop.
#include <csignal>
#include <clocale>
#include <cstdio>
#include <iostream>

#include "program/5_loop/command_line.h"
#include "program/5_loop/main_loop.h"
#include "program/4_commands/keep_unsaved.h"
#include "base/i18n.h"
#include "program/3_lists/row24.h"
#include "program/4_commands/program.h"
#include "program/4_commands/their_saves.h"
#include "terminal/terminal.h"

namespace {

// The terminal's hooks, handed the program.
std::string emergencySave(void* program) { return EmergencySave(static_cast<Program*>(program)->reg); }
void theirSavesWoke(void* program) { TheirSavesWoke(*static_cast<Program*>(program)); }

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  i18n::StartMessages();
  // a FIFO's reader that goes away is a failed save told in a box, not the end of the program
  std::signal(SIGPIPE, SIG_IGN);
  const CommandLine line = ParseCommandLine(argc, argv, std::cout, std::cerr);
  if (!line.run) return line.status;
  terminal::setMouseReports(line.mouse);
  terminal::setFillerRow(kRow24, FillerCells());
  if (!terminal::open()) return 1;
  Program program;
  terminal::setEndHook(emergencySave, &program);
  terminal::setWakeFd(TheirSavesFd(program), theirSavesWoke, &program);
  const int status = tenantsMain(program, line.file, line.path);
  terminal::close();
  if (StartFailure(program.loop) != nullptr) std::fprintf(stderr, "%s\n", _(StartFailure(program.loop)));
  if (!RecoveryNote(program.reg).empty()) std::fprintf(stderr, "%s\n", RecoveryNote(program.reg).c_str());
  return status;
}
