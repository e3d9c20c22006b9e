// journaling.h: the register's journal in the program: each change on disk before the next key
// is read, a save's hash before its rename, emptied by a finished save, left as it is when
// the register is dropped, and the journals other programs left offered back at Open.
#pragma once

#include <cstdint>
#include <string>

#include "program/3_lists/record.h"
#include "register/changes.h"

struct Register;
struct Waits;

// A change just made (an add once its tenant is finished, a delete before its record is
// freed): appended to the journal and synced; the first since the base begins the journal.
// When the journal cannot be written, a box says so once a run, and unsaved tenants go to a
// recovery copy when they are dropped, as where there is no journal.
void JournalChange(Register& reg, Waits& waits, const Change& change);

// A save is about to put bytes of this hash in place as `savedAs` (what the storage names
// the save: a file's resolved path). A journal that fails then is told by
// TellJournalFailure, once the save is over.
void JournalSaving(Register& reg, std::uint64_t hash, const std::string& savedAs);

// The box that says the journal could not be written, when it is still to be said: the
// main loop calls it after every command, so that no box waits for a key while a save
// holds the writers' lock or its new file.
void TellJournalFailure(Register& reg, Waits& waits);

// Another program's save became the base (noteTheirs) and our changes were restated against
// it as `ours`: the journal is made anew under its header, holding them and what the window
// has shown of theirs; it replaces the old one whole, so that a crash leaves one or the
// other. With no changes, the journal goes. The tenant list is not read.
void JournalRestated(Register& reg, const Changes& ours, const TheirsShown& shown);

// The save finished and the register is its file's base again: the journal goes.
void JournalSaved(Register& reg);

// The register is being dropped (a quit, Close, Open, an ending signal). A journal holding
// its unsaved changes stays as it is for the next start or Open to offer back, and true is
// returned; one holding none is removed. False when no journal keeps the unsaved tenants.
bool LeaveJournal(Register& reg);

// At Open of a register (or at a start without one: the journals of registers without a
// file), every journal for it that no running program holds: a broken one is put aside and
// said so; one whose changes the file holds already, or that cancel out, is removed without
// a word; any other is offered in a box that says what it holds and when it was written.
// Y applies its changes to the register as a merge applies them and makes the journal this
// program's; N writes its added tenants to a recovery copy, says where, and removes it.
void OfferJournals(Register& reg, Waits& waits);

// A box for each file of the state folder left in place unread this run (another user's,
// one others may write, no regular file), once: where it is and why. OfferJournals ends
// with it, after Open's look for an interrupted write.
void TellLeftInState(Waits& waits);

// The journals left this run, as the line after the screen tells them: "" when none.
std::string JournalNote(Register& reg);

// Gives up the journal's file and forgets what was left and said; a run starts so.
void ForgetJournal(Register& reg);
