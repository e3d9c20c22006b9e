// The main loop: start-up, one event a pass, the command dispatch, shut-down.
#include "main.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "register/cp866.h"
#include "console/keycodes.h"
#include "documents.h"
#include "io.h"
#include "menu.h"
#include "record.h"
#include "record_commands.h"
#include "regfile.h"
#include "input_keys.h"
#include "row24.h"
#include "window.h"

char fname[13] = "nofiles";

namespace {

void Quit() {
  Close();
  event = 45;
}

void ToggleDebug() { debug = debug == FALSE ? TRUE : FALSE; }

CMenu* NthMenu(int n) {
  CMenu* m = fmenu;
  for (int i = 1; i < n && m != nullptr; ++i) m = m->next;
  return m;
}

// Opens a menu for its key; the chosen item's code replaces the event in this same pass.
void MenuKeys() {
  CMenu* chosen = nullptr;
  switch (event) {
    case 33: chosen = NthMenu(1); break;
    case 50: chosen = NthMenu(2); break;
    case 35: chosen = NthMenu(3); break;
    case 68: event = DrawMenu(); return;
    case 72: MoveTo(1); return;
    case 80: MoveTo(2); return;
    default: return;
  }
  if (chosen != nullptr) menu = chosen;
  event = DrawMenu();
}

// The paging keys, told apart by their whole code: the scan codes they fold to (71, 73, 79,
// 81, 117, 119) are also the character codes of G, I, O, Q, u and w, which page nothing.
// Like Up and Down they leave the event as it is and run no command.
bool PageKeys(std::uint16_t key) {
  const int page = bottom - top - 3;
  switch (key) {
    case keys::kPgUp: MoveBy(1, page); return true;
    case keys::kPgDn: MoveBy(2, page); return true;
    case keys::kHome: case keys::kCtrlHome: MoveBy(1, maxRec); return true;
    case keys::kEnd: case keys::kCtrlEnd: MoveBy(2, maxRec); return true;
    default: return false;
  }
}

// Runs the command of the event, if it has one; says whether one ran. Ctrl-Z runs none:
// it suspends the program for the shell, and the pass goes on as for any key without one.
bool Dispatch() {
  switch (event) {
    case 26: console::requestSuspend(); return false;
    case 1: case 16: case 82: AddRecord(); return true;
    case 2: case 61: Open(); return true;
    case 3: case 60: Save(); return true;
    case 4: SaveAs(); return true;
    case 5: case 106: Close(); return true;
    case 6: case 66: ToggleDebug(); return true;
    case 7: case 45: Quit(); return true;
    case 17: case 83: DeleteRecord(); return true;
    case 18: case 62: GetManInfo(); return true;
    case 19: case 63: GenerateSchet(); return true;
    case 20: case 65: FindRecord(); return true;
    case 32: case 59: Helper(); return true;
    default: return false;
  }
}

}  // namespace

namespace {

const char* startFailure = nullptr;

// Gives back the screen found at start.
void ShutDown() {
  InitMenuBar(FALSE);
  InitStatusBar(FALSE);
  InitWindow(FALSE);
  cursor(2);
}

}  // namespace

const char* StartFailure() { return startFailure; }

namespace {

// The register named on the command line: F3's command with the name typed into its box
// and Enter. A name that no file has yet stays the register's name, so F2 saves it there.
void OpenStartFile(const std::string& name) {
  for (char c : name) console::pushKey(static_cast<std::uint8_t>(c));
  console::pushKey(keys::kEnter);
  Open();
  struct stat st {};
  if (std::strcmp(fname, "nofiles") == 0 && lstat(cp866::toUtf8(name).c_str(), &st) != 0 &&
      errno == ENOENT) {
    std::snprintf(fname, sizeof fname, "%s", name.c_str());
  }
}

}  // namespace

void StartUp() {
  UseInputKeys();
  cursor(1);
  InitWindow(TRUE);
  InitStatusBar(TRUE);
  InitMenuBar(TRUE);
}

int tenantsMain(const std::string& startFile) {
  event = 0;
  startFailure = nullptr;
  ForgetRegisterFiles();
  StartUp();
  if (fmenu == nullptr) {
    startFailure = "tenants: not enough memory for the menus";
    ShutDown();
    return 1;
  }
  const WaitingFor commands(Waiting::Desktop);
  if (!startFile.empty()) OpenStartFile(startFile);
  while (event != 45) {
    std::uint16_t key = 0;
    event = getKey(key);
    if (!PageKeys(key)) MenuKeys();
    if (!Dispatch()) WriteRow24();
  }
  ShutDown();
  return 0;
}
