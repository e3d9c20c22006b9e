// keep_unsaved.h: where unsaved tenants go when the register is dropped (its journal, left for
// the next start or Open, or a recovery copy where no journal keeps them), and the line
// after the screen that says so.
#pragma once

#include <string>

struct Register;

// Writes the register to a recovery copy named from `base` (WriteRecoveryCopy). Returns the
// name written, or "" with `error` set when none could be.
std::string writeCopy(Register& reg, const std::string& base, int& error);

// Unsaved tenants about to be dropped: their journal stays for the next start or Open of
// the register to offer back; where no journal keeps them, they are written to a copy named
// from `lastFile`. Nothing shows on screen.
void keepUnsaved(Register& reg);

// Called when the program is ended from outside (hang-up, a termination signal): keeps
// unsaved tenants as Close and Open do, and gives up the register's locks as a quit does.
// Returns RecoveryNote().
std::string EmergencySave(Register& reg);

// Forgets the register file's noted state, its lock, its journal and the copies of the run;
// every run of tenantsMain starts so.
void ForgetRegisterFiles(Register& reg);

// The line for stderr once the terminal is given back: where the unsaved tenants of this
// run wait (the journals left and the copies written); "" when nowhere.
std::string RecoveryNote(Register& reg);
