// The main loop: start-up, one event a pass, the command dispatch, shut-down.
#include "program/5_loop/main_loop.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "base/cp866.h"
#include "base/i18n.h"
#include "console/keycodes.h"
#include "program/4_commands/commands.h"
#include "program/4_commands/program.h"
#include "program/4_commands/documents.h"
#include "program/3_lists/file_dialog.h"
#include "program/1_screen/io.h"
#include "program/2_windows/loop.h"
#include "program/3_lists/menu.h"
#include "program/4_commands/menu_loop.h"
#include "program/3_lists/record.h"
#include "program/4_commands/record_commands.h"
#include "program/4_commands/file_commands.h"
#include "program/4_commands/keep_unsaved.h"
#include "program/4_commands/input_keys.h"
#include "program/3_lists/journaling.h"
#include "program/3_lists/row24.h"
#include "program/4_commands/their_saves.h"
#include "program/1_screen/waiting.h"
#include "program/2_windows/window.h"

namespace {

// One pass's dispatch through the key table: a key taken whole, or the event's action that
// comes before the commands (a menu's chosen item becomes the event), then the event's
// command. Says whether a command ran.
bool Dispatch(Program& p, std::uint16_t key) {
  Loop& loop = p.loop;
  if (const EventRow* whole = FindWholeKey(key)) {
    Run(p, whole->does);
    return false;
  }
  const EventRow* row = FindEvent(loop.event);
  if (row != nullptr && !EndsPass(row->does)) {
    Run(p, row->does);
    row = FindEvent(loop.event);
  }
  if (row == nullptr || !EndsPass(row->does)) return false;
  Run(p, row->does);
  return true;
}

}  // namespace

namespace {

// Gives back the screen found at start.
void ShutDown(Program& p) {
  InitMenuBar(p.saved, p.menus, FALSE);
  InitStatusBar(FALSE);
  InitWindow(p.saved, FALSE);
  cursor(2);
}

}  // namespace

const char* StartFailure(Loop& loop) { return loop.startFailure; }

namespace {

// Names the register as `name` shows it and, when the box cannot hold it, as `path`.
void nameRegister(Register& reg, const std::string& name, const std::string& path) {
  std::snprintf(reg.fname, sizeof reg.fname, "%s", name.c_str());
  reg.path = path;
}

// The register named on the command line: F3's command with the name typed into its box
// and Enter, or, for a path the box cannot hold, F3's command on that path. A name that no
// file has yet stays the register's name, so F2 saves it there.
void OpenStartFile(Program& p, const std::string& name, const std::string& path) {
  if (path.empty()) {
    for (char c : name) console::pushKey(static_cast<std::uint8_t>(c));
    console::pushKey(keys::kEnter);
    Open(p);
  } else {
    nameRegister(p.reg, name, path);
    OpenRegister(p);
  }
  struct stat st {};
  const std::string file = path.empty() ? cp866::toUtf8(name) : path;
  if (hasNoFile(p.reg) && lstat(file.c_str(), &st) != 0 && errno == ENOENT) {
    nameRegister(p.reg, name, path);
    OfferJournals(p.reg, p.waits);
  }
}

}  // namespace

void StartUp(Program& p) {
  UseInputKeys(p);
  cursor(1);
  InitWindow(p.saved, TRUE);
  InitStatusBar(TRUE);
  InitMenuBar(p.saved, p.menus, TRUE);
}

int tenantsMain(Program& p, const std::string& startFile, const std::string& startPath) {
  Menus& menus = p.menus;
  Loop& loop = p.loop;
  Waits& waits = p.waits;
  loop.event = 0;
  loop.startFailure = nullptr;
  ForgetRegisterFiles(p.reg);
  StartUp(p);
  if (menus.fmenu == nullptr) {
    loop.startFailure = N_("tenants: not enough memory for the menus");
    ShutDown(p);
    return 1;
  }
  const WaitingFor commands(waits, Waiting::Desktop);
  if (startFile.empty())
    OfferJournals(p.reg, waits);
  else
    OpenStartFile(p, startFile, startPath);
  while (loop.event != events::kEnd) {
    std::uint16_t key = 0;
    loop.event = getKey(key);
    if (!Dispatch(p, key)) WriteRow24(p.reg, menus, loop);
    TellJournalFailure(p.reg, waits);
    CatchUpWithTheirs(p, key != 0);
  }
  ShutDown(p);
  return 0;
}
