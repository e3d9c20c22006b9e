// main.h: the main loop with its event and debug globals, the register file commands, the
// receipt and the tenant card.
#pragma once

#include <cstdint>
#include <string>

#include "common.h"

extern int event;     // the event code of the current pass
extern BOOL debug;    // which row-24 line is shown
extern char fname[13];  // register file name; "nofiles" means none

// Start-up, the loop until quit, shut-down. Returns the exit status.
int tenantsMain();

// The start-up screen: cursor hidden, the screen found at start kept, desktop, status line
// and menu bar drawn.
void StartUp();

// Why the last tenantsMain could not start, for the user once the terminal is given back;
// null when it started.
const char* StartFailure();

// Writes the row-24 line: the debug line or the filler line.
void WriteRow24();

void FileDialog();
void Open();
void Save();
void SaveAs();
void Close();

extern std::uint32_t randomState;  // the receipt numbers' generator; 1 at start, never seeded

void GenerateSchet();
int random(int n);
void GetManInfo();

// Called when the program is ended from outside (hang-up, a termination signal): keeps
// unsaved tenants in a copy of their own, as Close and Open do. Returns RecoveryNote().
std::string EmergencySave();

// Forgets the register file's noted state, its lock and the copies of the run; every run
// of tenantsMain starts so.
void ForgetRegisterFiles();

// The line that names every recovery copy written in this run, for stderr once the
// terminal is given back; "" when none was written.
std::string RecoveryNote();
