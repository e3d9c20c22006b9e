// record.h: the register (the tenant list, its current record, the file it belongs to) and
// the register window's rows.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "program/1_screen/common.h"
#include "program/3_lists/storage.h"
#include "register/changes.h"
#include "register/merge_registers.h"
#include "files/journal.h"
#include "register/tenant_record.h"

// A tenant of the list: the record's data, where it comes from, and its two links.
//
// Tenants are not allocated one by one from the free store but handed out from blocks of
// 2 MiB that hold many of them (a full register is two blocks): new and delete of a CVarsel
// take a place in a block and give it back for the next tenant, and a block goes back to
// the system once the last of its tenants is deleted. Any thread may new or delete them.
struct CVarsel : TenantRecord {
  // 0 or more: the tenant's place (0-based) in the base, the file as last read or written;
  // below 0: added since the base, as add number -1 - origin (AddNumber). It sits in the
  // padding before the links, so a tenant takes no more memory for it.
  std::int32_t origin;
  CVarsel* next;
  CVarsel* prev;

  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, const std::nothrow_t&) noexcept;
  static void operator delete(void*, void*) noexcept {}
};

// Up to `want` (at least 1) places for tenants one after another, taken at once, for a
// reader that links many: `got` tells how many (0 and nullptr when there is no room). Each
// is raw memory to construct a CVarsel in with placement new, and goes back by delete once
// constructed, or by GiveBackRecords while still unused.
CVarsel* TakeRecords(int want, int& got);
void GiveBackRecords(CVarsel* first, int count);
// The places that tenants (or taken, unused places) hold in all the blocks at this moment.
int RecordPlacesInUse();

inline bool FromBase(const CVarsel& r) { return r.origin >= 0; }
// A tenant added since the base: how many adds were made before it since then (cancelled
// ones too), the number a journal names it by.
inline std::int32_t AddNumber(const CVarsel& r) { return -1 - r.origin; }

// The journal that keeps the register's changes on disk as they are made (journal.h writes
// it and offers journals back).
struct RegisterJournal {
  Journal file;         // open from the first change after the base until a save or the end
  bool failed = false;  // it could not be written: recovery copies keep unsaved tenants instead
  bool told = false;    // that was said, once a run
  int untold = 0;       // why it failed, until the box says it: 0 when there is nothing to say
  std::string name;     // the register it belongs to, as the clerk names it ("" without a file)
  std::vector<std::string> leftFor;  // the registers whose journals this run left for the next
};

// What other programs' saves, shown in the window since the base was last read or written
// by us, added and removed, and how many of our deletes they had made already: F2's box
// tells them with the rest of its merge, as if the window had shown nothing.
struct TheirsShown {
  std::size_t added = 0, removed = 0, missed = 0;
  std::size_t corrected = 0;  // tenants they corrected
  // the conflicts of their changes with ours, the first MergeCounts::kNamed of them named
  std::size_t conflicts = 0;
  std::vector<MergeCounts::Named> named;
  bool any() const { return added + removed + missed + corrected + conflicts > 0; }
  // adds what one more merge with their file counted
  void add(const MergeCounts& counts);
  // the conflicts of one more merge or recovery, the first kNamed of all of them named
  void addConflicts(std::size_t count, const std::vector<MergeCounts::Named>& more);
  // what they added, deleted and corrected as counted from our last save (`since`), in
  // place of the sums of the merges shown
  void countsSince(const TheirsShown& since);
};

// A tenant deleted since the base was read or written, as Alt-Backspace brings it back: its
// bytes, and its neighbours' then, which tell its place.
struct TakenOut {
  RecordImage image;
  bool fromBase = false;  // of the base: bringing it back takes its delete back
  RecordImage base{};     // a tenant of the base: its bytes as the base has them
  bool hadPrev = false, hadNext = false;
  RecordImage prev{}, next{};  // the tenants before and after it, when there were any
};

// The register: the tenants as the program holds them, and the file they were read from or
// are written to, with what was noted of it and the copies that kept its unsaved tenants.
struct Register {
  CVarsel* fdist = nullptr;  // first record
  CVarsel* dist = nullptr;   // current record
  int maxRec = 0;            // number of records
  int curRec = 0;            // row 1-13 of the current record in the register window
  // The list holds tenants added or deleted since it was last read from or written to its
  // file: AppendRecord and UnlinkRecord set it, DeleteSpisok and a successful save clear it,
  // and a delete that takes back the last of our changes clears it too.
  bool unsaved = false;
  // Our changes since the base beyond what the list shows: the base tenants deleted (their
  // places there and images, in the order deleted), the adds made since (the next add's
  // number) and how many of them still stand.
  Changes deleted;
  std::int32_t adds = 0;
  std::int32_t added = 0;
  char fname[13] = "nofiles";  // register file name, code page 866; "nofiles" means none
  // The file's whole path when `fname` only shows its last part (a register named on the
  // command line by a path the box cannot hold); "" when the name is the path.
  std::string path;
  // The file the register was last read from or written to; recovery copies are named from
  // it. "" when there is none.
  std::string lastFile;
  // Where the register is kept (StorageFor, Storage): what was noted of it as last read or
  // written, its locks, its watch.
  std::unique_ptr<RegisterStorage> storage;
  std::uint64_t storages = 0;  // the storages held so far (UseStorage)
  std::vector<std::string> keptIn;  // the recovery copies written in this run
  bool keepFailed = false;          // unsaved tenants that no copy could take
  RegisterJournal journal;
  TheirsShown shown;  // emptied with our changes
  // Every tenant deleted since the base was read or written, the last deleted last; another
  // program's save shown in the window keeps them.
  std::vector<TakenOut> takenOut;
  // The bytes as the base has them of each tenant of the base corrected since, by its place
  // there; kept after its delete too, which bringing it back may take back. A tenant
  // corrected back to those bytes has no entry.
  std::unordered_map<std::int32_t, RecordImage> baseImages;
  // The base as our last read or save left it, kept from the first refresh with another
  // program's save on (when the base becomes theirs), so that F2 tells what other programs
  // did since then as it stands, however many of their saves the window showed between.
  std::vector<RecordImage> lastSaved;
  bool lastSavedKept = false;
  TheirsShown beforeKept;  // what was shown before it was kept (a journal's, after a recovery)
  // The room of the last merge's images (another program's register, then the result made
  // in it), emptied and kept for the next: its pages stay, where fresh ones would cost about
  // as much as reading their file.
  std::vector<RecordImage> mergeRoom;
};

// Our changes since the base as a list: the deletes and the corrections of base tenants in
// the order of their places there, then the tenants added since, in list order with their
// images as they are now. Empty when the list is the base again (what was added has been
// deleted, what was corrected holds its base bytes again).
Changes OurChanges(Register& reg);
bool HasOurChanges(Register& reg);

// The list as it stands becomes the base (after a read or a save): every tenant from the
// base at its place, no changes, nothing unsaved.
void MakeBase(Register& reg);

// The entries a log of changes as they are made (a journal) gets for adding `r` (once its
// entry is finished) and for deleting it (before it is unlinked): a base tenant's delete
// names its place and its base bytes, an added one's names its add (Change::Kind::
// kDeleteAdded).
Change AddChange(const CVarsel& r);
Change DeleteChange(const Register& reg, const CVarsel& r);

// Appends a new record at the end of the list and makes it current. False when there is
// no room for one (the free store is out, or the register holds kMaxTenants): nothing changed.
bool AppendRecord(Register& reg);

// Unlinks and frees the current record, kept as a delete when it is from the base, its add
// taken back when it was added since. Returns the record that becomes current (none when
// the list is now empty) and sets `oldRec` to its row.
CVarsel* UnlinkRecord(Register& reg, int& oldRec);

// Links the tenant deleted last back into the list (the last of reg.takenOut) and makes it
// current: before the tenant that followed it, after the one before it where that pair still
// stands, else before the first with the follower's bytes, else at the end. A tenant of the
// base takes its delete back (`change` a Change::Kind::kRestore of its place); one added
// since, or one whose delete another program's save made already, is an add again. Null
// when nothing was deleted, or the register has no room for it: nothing changed.
CVarsel* RestoreRecord(Register& reg, Change& change);

// Gives `r` the data `now`, a correction typed over it, and returns the entry a log of
// changes gets for it: a tenant of the base keeps its base bytes beside (Change::Kind::
// kCorrect, from them), one added since names its add (kCorrectAdded).
Change CorrectTenant(Register& reg, CVarsel& r, const TenantRecord& now);
// A tenant's bytes as the base has them: its bytes now unless it was corrected since.
RecordImage BaseImageOf(const Register& reg, const CVarsel& r);

// Gives the current record the blank image (ClearRecord); the links and the last two bytes
// of each name are left as they were.
void ClearRecordData(Register& reg);
// Frees the whole list and forgets our changes.
void DeleteSpisok(Register& reg);

// The current record's row in the register window, in attribute `vis`.
void OutputRecord(Register& reg, int vis);
void MoveTo(Register& reg, int direction);
// Moves `count` records up (1) or down (2), or as far as the list goes: the window ends as
// `count` MoveTo calls leave it.
void MoveBy(Register& reg, int direction, int count);

// Draws the register window as Open shows a register: its frame, the first tenants in
// its rows, the first of them current (curRec 1).
void ShowFromFirst(Register& reg);
// The window as an Open draws it, but with the tenant at `place` (0-based; the first when
// there is none) current: on row `row`, unless that leaves rows blank at the bottom while
// tenants above are out of view.
void ShowAt(Register& reg, std::int32_t place, int row);
