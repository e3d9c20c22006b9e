// journal.h: the journal of a register's unsaved changes: a file under the user's state
// folder that gets one synced entry per added, deleted, corrected or restored tenant, so that a power cut loses
// no tenant already typed, and the reading of journals that no running program holds.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "register/changes.h"
#include "register/merge_registers.h"

// The register file a journal's changes were made to, as it stood when they began: the
// changes are relative to these tenants (the base).
struct JournalBase {
  std::string path;  // resolved; "" for a register without a file
  bool noted = false;  // the file was there and read: the fields below describe it
  std::uint64_t dev = 0, ino = 0;
  std::int64_t size = 0, mtimeSec = 0, mtimeNsec = 0;
  std::uint64_t hash = 0;  // ByteHash of the file's bytes
};

enum class EntryKind : std::uint8_t {
  kAdd = 1,          // a tenant added: its image
  kDelete = 2,       // a tenant of the base deleted: its place in the base and its image
  kDeleteAdded = 3,  // a tenant added since the base deleted again: the number of its add
                     // (0-based, every add counted) and its image; it takes that add back
  kSave = 4,         // a save about to put a file in place: the hash of its bytes, its path
  kTakeOver = 5,     // the changes of another journal, `name`, are in this one now
  // what other programs' saves shown since the base's last save added and removed, and how
  // many of our deletes they had made already (`shown`); a journal holding one is of the
  // second version (kJournalMagic2), which a program that knows only the first sets aside
  kShown = 6,
  // a tenant of the base deleted and brought back: its place in the base and its image; it
  // takes that delete back. A journal holding one is of the third version (kJournalMagic3),
  // which a program that knows only the first two sets aside
  kRestore = 7,
  // a tenant of the base corrected: its place in the base, its bytes there and its bytes
  // now; kCorrectAdded the same for a tenant added since the base, by the number of its
  // add. A journal holding one is of the fourth version (TNJOURN4), which a program
  // that knows only the first three sets aside
  kCorrect = 8,
  kCorrectAdded = 9,
  // what other programs' saves shown since the base's last save corrected, and the
  // conflicts of theirs with ours (`shownCorrected`, `conflicts`, the first named); of
  // the fourth version, as kCorrect is
  kShownCorrections = 10,
};

// The version of the journal's format that first holds entries of `kind`: 1, 2 (kShown),
// 3 (kRestore) or 4 (kCorrect, kCorrectAdded, kShownCorrections).
int VersionOf(EntryKind kind);
constexpr int kJournalVersion = 4;  // the latest

struct JournalEntry {
  EntryKind kind = EntryKind::kAdd;
  std::int64_t time = 0;  // nanoseconds since the epoch, when the entry was made
  // kDelete, kRestore, kCorrect: the base place; kDeleteAdded, kCorrectAdded: the add's number
  std::int32_t place = -1;
  RecordImage image{};
  RecordImage before{};  // kCorrect, kCorrectAdded: the tenant's bytes before the correction
  std::uint64_t hash = 0;  // kSave
  // kSave: the resolved path of the file being written (the register's, or another name
  // it is saved as); kTakeOver: the other journal's file name in the state folder
  std::string name;
  std::int64_t firstTime = 0, lastTime = 0;  // kTakeOver: the times that journal spanned
  std::array<std::uint64_t, 3> shown{};       // kShown: added, removed, deletes that found none
  std::uint64_t shownCorrected = 0, conflicts = 0;  // kShownCorrections
  std::vector<MergeCounts::Named> named;            // kShownCorrections: the first conflicts
};

// A journal file's bytes as read.
struct JournalContents {
  enum class State {
    kWhole,   // every byte is the header and whole entries
    kTorn,    // whole up to an entry cut short or spoilt: that entry and the rest left out
    kBroken,  // no whole header: nothing of it can be trusted
  };
  State state = State::kBroken;
  int version = 1;  // of its header: 2 may hold kShown entries, 3 kRestore, 4 kCorrect too
  long pid = 0;  // of the program that began it
  std::int64_t created = 0;  // when it was begun, nanoseconds since the epoch
  JournalBase base;
  std::vector<JournalEntry> entries;  // every whole entry, in order
  std::size_t tornBytes = 0;          // the bytes left out at the end
};

// The header and entries in bytes, as they are written; the parts of a file. `version` the
// highest VersionOf the kinds of entry the journal holds.
std::string JournalHeaderBytes(const JournalBase& base, long pid, std::int64_t created, int version = 1);
std::string JournalEntryBytes(const JournalEntry& entry);
JournalContents ParseJournal(const std::string& bytes);

// Nanoseconds since the epoch, now.
std::int64_t JournalNow();

// The entry that records a change as it is made, at `time`, and the change an entry records.
JournalEntry EntryOf(const Change& change, std::int64_t time);
bool ChangeOf(const JournalEntry& entry, Change& change);

// What a journal's entries leave relative to its base: our changes as a list (FoldChanges
// of the changes in order: an add deleted again cancels out), how many tenants that adds,
// removes and corrects, and when the changes were made.
struct JournalChanges {
  Changes ours;
  std::size_t added = 0, removed = 0, corrected = 0;
  std::int64_t firstTime = 0, lastTime = 0;  // of the entries, taken-over journals included
  std::vector<std::string> takenOver;        // the journals these entries took in
  std::array<std::uint64_t, 3> shown{};       // the sums of the kShown entries
  // the sums of the kShownCorrections entries, and the first MergeCounts::kNamed conflicts
  std::uint64_t shownCorrected = 0, conflicts = 0;
  std::vector<MergeCounts::Named> named;
  bool empty() const { return ours.empty(); }
};
JournalChanges ChangesOf(const std::vector<JournalEntry>& entries);

// The last save entry; null when there is none.
const JournalEntry* LastSave(const std::vector<JournalEntry>& entries);

// ------------------------------------------------------------------ where journals live

// The folder of journals: $XDG_STATE_HOME/tenants when that is an absolute path, else
// $HOME/.local/state/tenants ("" when neither is known). The in-place writes keep their
// copies there too.
std::string JournalFolder();

// A register file's path made absolute, with its links and dots resolved; a file not
// there yet resolves by its folder. "" for "".
std::string ResolvedPath(const std::string& path);

// The prefix of the journal names of the register at `resolved` ("" for a register
// without a file): the file's name (what a file name may hold of it) and a hash of the
// whole path, so that two registers of one name in two folders never share one.
std::string JournalPrefix(const std::string& resolved);

// ------------------------------------------------------------------ writing

// A journal this program writes: open, locked (flock) for as long as it is held, so that
// others can tell it from one whose program is gone.
class Journal {
 public:
  Journal() = default;
  ~Journal() { leave(); }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  // Moved, the journal goes with its descriptor and lock; one moved over is left first.
  Journal(Journal&& other) noexcept { *this = std::move(other); }
  Journal& operator=(Journal&& other) noexcept;

  // Makes a new journal for the register at `base.path` in `folder` (OpenStateFolder: made
  // 0700 when missing, refused with EACCES when it is not the user's own), named from the register and `pid`, holding `entries` from the start: it is
  // written whole under a temporary name and synced before it takes its name, so that no
  // journal is ever seen with half a header. Every name in `takenOver` (journals of the
  // folder whose changes `entries` hold) is then removed. False with errno set on an
  // error; nothing is left behind.
  bool begin(const std::string& folder, const JournalBase& base, long pid,
             const std::vector<JournalEntry>& entries = {},
             const std::vector<std::string>& takenOver = {});
  // Appends an entry and syncs it (fdatasync) before returning. The first entry of a kind
  // newer than the journal's version first puts the header of the kind's version in place
  // of its own (the same size), synced, so that no older program takes the entry for a
  // torn end. On an error the journal
  // is cut back to its whole entries and false returned, errno set; where it cannot be cut
  // back, every later append fails too (EIO).
  bool append(const JournalEntry& entry);
  // Removes the file: its changes are saved. False with errno when it stays.
  bool remove();
  // Closes the file and gives up the lock, leaving it for the next program to offer back.
  void leave();

  bool open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }  // in the folder
  const std::string& folder() const { return folder_; }
  std::size_t entries() const { return entries_; }

 private:
  int fd_ = -1;
  off_t end_ = 0;
  std::size_t entries_ = 0;
  bool spoilt_ = false;  // an entry's part could not be cut off again
  std::string folder_, name_;
  // what its header was made from, for a header of a later version
  JournalBase base_;
  long pid_ = 0;
  std::int64_t created_ = 0;
  int version_ = 1;
};

// ------------------------------------------------------------------ finding

// A journal of the folder for one register, with what it holds.
struct FoundJournal {
  std::string name;       // in the folder
  bool held = false;      // a running program holds it; its contents are not read
  JournalContents contents;
  int fd = -1;            // when not held: open and locked by this process until released
  // Another journal found with it took its changes over (its program died between making
  // that journal and removing this one): it holds nothing that is not there too.
  bool takenOver = false;
  std::int64_t order = 0;  // when it was begun, for the order they are found in
};

// The journals of the register at `resolved` ("" for registers without a file) in the
// folder (opened by OpenStateFolder: none in a folder refused), oldest first (by the time each was begun, as its header has it; by the file's
// time for one held or broken). Those that no running program holds are returned open and locked
// (so no other program offers them meanwhile) and read; `includeHeld` adds the others,
// unread. A journal the user may not trust (DoubtOfStateFile) is left out and in place, and
// noted (NoteLeftInState).
std::vector<FoundJournal> FindJournals(const std::string& folder, const std::string& resolved,
                                       bool includeHeld = false);

// Removes the temporaries of the register's journals whose program died before they took
// their names: nothing in them was ever offered, and the journals they would have replaced
// are still there.
void RemoveDeadTemporaries(const std::string& folder, const std::string& resolved);

// Gives up a found journal's descriptor and lock.
void ReleaseJournal(FoundJournal& found);

// Removes a found journal from the folder and releases it.
bool RemoveJournal(const std::string& folder, FoundJournal& found);

// Renames a found journal aside (`<name>.broken`, never over anything) and releases it;
// returns the new name, "" when it could not be renamed.
std::string PutJournalAside(const std::string& folder, FoundJournal& found);

// ------------------------------------------------------------------ judging

// What recovery makes of a journal read whole or torn, against the register file as it
// now stands (`file` describing it with the hash of its bytes; `file.noted` false when
// there is no file). The register a save entry names, when it is another (a save under a
// new name), is asked whether it holds the save's bytes (`stands`; without it, the file of
// that name is read for its hash).
enum class JournalVerdict {
  kSaved,    // its last save entry names the bytes of its file: everything in it is there
  kNothing,  // its changes cancel out
  kOffer,    // changes to offer back
};
using SaveStands = std::function<bool(const std::string& savedAs, std::uint64_t hash)>;
JournalVerdict JudgeJournal(const JournalContents& journal, const JournalBase& file,
                            const SaveStands& stands = nullptr);

// The hash of the regular file at `path`, as a save entry holds it; false when there is
// none or it cannot be read. Nothing but a regular file is opened: no device or FIFO a
// journal could name.
bool HashOfRegularFile(const std::string& path, std::uint64_t& hash);

// True when the file is still as the journal's base describes it, so the places of its
// deletes hold.
bool SameBase(const JournalBase& a, const JournalBase& b);
