// recovery.h: the copies that keep the register's unsaved tenants, and their note.
#pragma once

#include <string>

// Writes the register to a file of its own, named as RecoveryCopyName names it from `base`
// (reg.sav, reg.s01, ...), never over an existing file; where that folder takes no new file
// or no name fits there, tenants.sav here, then in the home folder. Every name but the last
// can be typed back into the box as it is returned. A copy is as readable as the register
// it comes from. Returns the name written, or "" with `error` set when none could be.
std::string writeCopy(const std::string& base, int& error);

// Unsaved tenants about to be dropped are first written to a copy named from `lastFile`.
// Nothing shows on screen.
void keepUnsaved();

// Called when the program is ended from outside (hang-up, a termination signal): keeps
// unsaved tenants in a copy of their own, as Close and Open do. Returns RecoveryNote().
std::string EmergencySave();

// Forgets the register file's noted state, its lock and the copies of the run; every run
// of tenantsMain starts so.
void ForgetRegisterFiles();

// The line that names every recovery copy written in this run, for stderr once the
// terminal is given back; "" when none was written.
std::string RecoveryNote();
