// merge.h: a save that finds another program's register at its name: our changes applied
// to what that program saved, written and shown, or, where that file is no register, ours
// kept in a copy beside it.
#pragma once

#include <string>

#include "program/3_lists/record.h"

struct Register;
struct Program;

// The register just written as `path` becomes the base: the storage notes it (and gives up
// the writers' lock), recovery copies are named from it, nothing is unsaved, and the journal
// of the changes it holds goes.
void NoteWritten(Register& reg, const std::string& path);

// F2 found another program's save at `path`, with the storage's writers' lock held. A
// sound register there is the result's start: less one occurrence of each tenant we
// deleted, plus our adds at the end; it is written as every save is, becomes the base and
// is shown with the current tenant kept current where it is still there, and a box tells
// what the other program added and removed and how many of our deletes found nothing. A
// result over kMaxTenants is refused with the full-register box. Anything else at the name
// is kept, and ours goes to a copy beside it (writeCopy), which a box names. The lock is
// released before any box. True when the merged register was written at `path`. The merge
// itself (MergeRegisters) knows no storage: every storage merges alike.
bool SaveOverTheirs(Program& p, const std::string& path);

// The box F2 shows after a merge: what other programs added and removed since our last save
// and how many of our deletes found nothing.
void TellTheirSaves(Program& p, const TheirsShown& theirs);

// Another program saved the register at `path` since it was noted: where a sound register
// stands there (read under the writers' lock), it becomes the base and the window shows it
// as our next F2 would write it, our unsaved changes laid over it as the merge lays them
// (nothing is written; our changes are restated against it and the journal made anew), the
// current tenant kept current where it is still there, else the nearest after it, the
// window's first row kept where it can be; what it added and removed is kept for F2's box
// (reg.shown) and told on row 24. Anything else there changes nothing. True when the
// window was brought up to date.
bool RefreshFromTheirs(Program& p, const std::string& path);
