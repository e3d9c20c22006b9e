// main.h: the main loop, the register file commands with the register file name, the receipt
// and the tenant card.
#pragma once

#include <cstdint>
#include <string>

#include "common.h"
#include "row24.h"  // event and debug, read and set by the program's tests too

extern char fname[13];  // register file name; "nofiles" means none

// Start-up, the loop until quit, shut-down. Returns the exit status.
int tenantsMain();

// The start-up screen: cursor hidden, the screen found at start kept, desktop, status line
// and menu bar drawn.
void StartUp();

// Why the last tenantsMain could not start, for the user once the terminal is given back;
// null when it started.
const char* StartFailure();

void FileDialog();
void Open();
void Save();
void SaveAs();
void Close();

extern std::uint32_t randomState;  // the receipt numbers' generator; 1 at start, never seeded

void GenerateSchet();
int random(int n);
void GetManInfo();

// Called when the program is ended from outside (hang-up, termination): keeps a register
// that holds tenants in a file of its own. Returns the line to tell the user, or "".
std::string EmergencySave();
