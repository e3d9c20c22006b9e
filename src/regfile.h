// regfile.h: the register file commands (open, save, save as, close, the emergency save).
#pragma once

#include <string>

void FileDialog();
void Open();
void Save();
void SaveAs();
void Close();

// Called when the program is ended from outside (hang-up, a termination signal): keeps
// unsaved tenants in a copy of their own, as Close and Open do. Returns RecoveryNote().
std::string EmergencySave();

// Forgets the register file's noted state, its lock and the copies of the run; every run
// of tenantsMain starts so.
void ForgetRegisterFiles();

// The line that names every recovery copy written in this run, for stderr once the
// terminal is given back; "" when none was written.
std::string RecoveryNote();
