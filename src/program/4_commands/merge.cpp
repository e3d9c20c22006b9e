// A save over a register another program saved since ours was read: the merge, the window
// it leaves, and the boxes that tell it.
#include "program/4_commands/merge.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "program/4_commands/program.h"
#include "program/1_screen/common.h"
#include "program/3_lists/journaling.h"
#include "program/1_screen/quiet_thread.h"
#include "program/3_lists/record.h"
#include "program/4_commands/keep_unsaved.h"
#include "base/byte_hash.h"
#include "register/changes.h"
#include "register/merge_registers.h"
#include "base/cp866.h"
#include "register/record_image.h"
#include "register/register_file.h"
#include "program/3_lists/list_bytes.h"
#include "program/3_lists/storage_of.h"
#include "program/3_lists/row24.h"
#include "program/2_windows/window.h"
#include "program/1_screen/write_failure.h"

namespace {

const std::string kSaveFailed = cp866::fromUtf8("Не удалось сохранить реестр в файл");
const std::string kChangedElsewhere = cp866::fromUtf8("Файл изменён другой программой после открытия:");
const std::string kTheyChanged = cp866::fromUtf8("она добавила жильцов: %zu, удалила: %zu");
const std::string kNotFound = cp866::fromUtf8("удалённых нами уже не было в файле: %zu");
const std::string kMerged = cp866::fromUtf8("Наши изменения добавлены, реестр записан");
const std::string kTheyChangedAndCorrected = cp866::fromUtf8("она добавила жильцов: %zu, удалила: %zu, исправила: %zu");
const std::string kConflicts = cp866::fromUtf8("Исправлены обеими сторонами: %zu");
const std::string kBothCorrected = cp866::fromUtf8(": исправлен обеими, оставлено наше");
const std::string kCorrectedTheyDeleted = cp866::fromUtf8(": удалён ею, исправлен нами, оставлен");
const std::string kDeletedTheyCorrected = cp866::fromUtf8(": исправлен ею, удалён нами");
const std::string kAndMore = cp866::fromUtf8("и ещё %zu");
const std::string kNoRegister = cp866::fromUtf8("Файл изменён другой программой и больше не реестр:");
const std::string kKeptIn = cp866::fromUtf8("реестр записан в файл ");
const std::string kNotKept = cp866::fromUtf8("реестр не записан: ");
const std::string kTooMany = cp866::fromUtf8("Реестр заполнен: вместе вышло бы %zu жильцов, можно 32767");

// The base as it was read or written: the tenants still in the list at their places, and
// those we deleted at theirs. Its size is what the counts of our changes give, which the
// walk checks.
std::vector<RecordImage> baseTenants(Register& reg) {
  std::size_t size = static_cast<std::size_t>(std::max(reg.maxRec - reg.added, 0)) + reg.deleted.size();
  std::vector<RecordImage> base;
  for (bool again = false;; again = true) {
    base.assign(size, RecordImage{});
    std::size_t fromBase = 0;
    for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next) {
      if (!FromBase(*r)) continue;
      ++fromBase;
      if (static_cast<std::size_t>(r->origin) < size) base[static_cast<std::size_t>(r->origin)] = BaseImageOf(reg, *r);
    }
    if (again || fromBase + reg.deleted.size() == size) break;
    size = fromBase + reg.deleted.size();
  }
  for (const Change& d : reg.deleted)
    if (d.basePlace >= 0 && static_cast<std::size_t>(d.basePlace) < size) base[static_cast<std::size_t>(d.basePlace)] = d.image;
  return base;
}

// Where the current tenant stands in the merged result, whose last `added` are our adds:
// one of ours keeps its turn among them, one of the base stands where the merge put it
// (`resultOfBase`), whoever corrected it. -1 when it is no longer there.
std::int32_t placeIn(const Register& reg, const MergeResult& merge, std::size_t added, const CVarsel* current) {
  if (current == nullptr) return -1;
  if (!FromBase(*current)) {
    std::size_t before = 0;
    for (const CVarsel* r = reg.fdist; r != current; r = r->next) before += FromBase(*r) ? 0 : 1;
    return static_cast<std::int32_t>(merge.tenants.size() - added + before);
  }
  const std::size_t origin = static_cast<std::size_t>(current->origin);
  return origin < merge.resultOfBase.size() ? merge.resultOfBase[origin] : -1;
}

// The tenants of `images` as a list of their own, each from the base at its place (as a
// register read from their file holds them), built apart from the register's own so that
// it can be made while the file is written. Where the free store takes no more, the list
// ends there, as a read of the file would.
struct List {
  CVarsel* first = nullptr;
  int count = 0;
};

// With `origins`, each tenant's origin is given there (its place in the base, or its add).
List listOf(const std::vector<RecordImage>& images, const std::vector<std::int32_t>* origins = nullptr) {
  List list;
  CVarsel* last = nullptr;
  // the places are taken as many at a time as the images still want, as a read takes them:
  // the pool's lock a few times, not once a tenant, and blocks that may be huge pages
  CVarsel* places = nullptr;
  int left = 0;
  for (const RecordImage& image : images) {
    if (left == 0) {
      places = TakeRecords(static_cast<int>(std::min<std::size_t>(images.size() - static_cast<std::size_t>(list.count),
                                                                  static_cast<std::size_t>(kMaxTenants))),
                           left);
      if (places == nullptr) break;
    }
    auto* rec = new (places) CVarsel{};
    ++places;
    --left;
    DecodeRecord(image.data(), *rec);
    rec->origin = origins != nullptr ? (*origins)[static_cast<std::size_t>(list.count)] : list.count;
    ++list.count;
    rec->prev = last;
    (last == nullptr ? list.first : last->next) = rec;
    last = rec;
  }
  GiveBackRecords(places, left);
  return list;
}

void freeList(CVarsel* r) {
  while (r != nullptr) {
    CVarsel* next = r->next;
    delete r;
    r = next;
  }
}

// The list in place of the register's, every tenant of it from the base. The register's
// old records are freed on a thread of their own (here, where none can be had): freeing a
// full register's records takes about as long as a quarter of its write.
void install(Register& reg, const List& list) {
  CVarsel* old = reg.fdist;
  reg.fdist = nullptr;
  DeleteSpisok(reg);  // the counts of our changes, as for any register read
  reg.fdist = list.first;
  reg.dist = list.first;
  reg.maxRec = list.count;
  std::thread freer = StartQuietThread([old] { freeList(old); });
  if (freer.joinable())
    freer.detach();
  else
    freeList(old);
}

std::string counted(const std::string& format, std::size_t a, std::size_t b = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format.c_str(), a, b);
  return text;
}

// What stands at the name is no register to merge into: it stays, ours goes beside it.
void keepBeside(Program& p, const std::string& path) {
  Register& reg = p.reg;
  int error = 0;
  const std::string copy = writeCopy(reg, path, error);
  if (!copy.empty()) reg.unsaved = false;
  Storage(reg).unlockWriters();
  MessageBox(p.waits, ErrorCaption(), {kNoRegister, FieldText(reg.fname),
                      copy.empty() ? kNotKept + WriteFailureText(error) : kKeptIn + cp866::fromUtf8(copy)});
}

}  // namespace

void NoteWritten(Register& reg, const std::string& path) {
  Storage(reg).noteWritten(path);
  reg.lastFile = path;
  MakeBase(reg);
  JournalSaved(reg);
}

void TellTheirSaves(Program& p, const TheirsShown& theirs) {
  Register& reg = p.reg;
  std::vector<std::string> lines = {kChangedElsewhere, FieldText(reg.fname)};
  if (theirs.corrected == 0 && theirs.conflicts == 0) {
    lines.push_back(counted(kTheyChanged, theirs.added, theirs.removed));
  } else {
    char text[128];
    std::snprintf(text, sizeof text, kTheyChangedAndCorrected.c_str(), theirs.added, theirs.removed, theirs.corrected);
    lines.push_back(text);
  }
  lines.push_back(counted(kNotFound, theirs.missed));
  if (theirs.conflicts > 0) {
    lines.push_back(counted(kConflicts, theirs.conflicts));
    for (const MergeCounts::Named& n : theirs.named) {
      const std::string& how = n.kind == ConflictKind::kBothCorrected         ? kBothCorrected
                               : n.kind == ConflictKind::kCorrectedTheyDeleted ? kCorrectedTheyDeleted
                                                                               : kDeletedTheyCorrected;
      lines.push_back(n.name + how);
    }
    if (theirs.conflicts > theirs.named.size()) lines.push_back(counted(kAndMore, theirs.conflicts - theirs.named.size()));
  }
  lines.push_back(kMerged);
  MessageBox(p.waits, WarningCaption(), lines);
}

// What other programs did since our last save to make `theirs`, as the merge pairs their
// tenants with the register we left (and what was shown before that was kept): the tenants
// added, deleted and corrected, in `shown`.
void countSince(const Register& reg, const std::vector<RecordImage>& theirs, TheirsShown& shown) {
  const std::vector<RecordImage>& from = reg.lastSaved;
  const std::vector<RecordImage>& to = theirs;
  const Pairing pairs = PairTenants(from, to);
  shown.added = reg.beforeKept.added;
  shown.removed = reg.beforeKept.removed;
  shown.corrected = reg.beforeKept.corrected;
  for (const std::int32_t b : pairs.baseOf) shown.added += b < 0 ? 1 : 0;
  for (std::size_t i = 0; i < pairs.theirsOf.size(); ++i) {
    const std::int32_t t = pairs.theirsOf[i];
    if (t < 0)
      ++shown.removed;
    else if (!SameTenant(from[i], to[static_cast<std::size_t>(t)]))
      ++shown.corrected;
  }
}

namespace {

// The room of the last merge's images, empty, for their register to be read into.
std::vector<RecordImage> takeRoom(Register& reg) {
  std::vector<RecordImage> room = std::move(reg.mergeRoom);
  room.clear();
  return room;
}

// Keeps the room of `images`, the merge's result, for the next merge.
void keepRoom(Register& reg, std::vector<RecordImage>& images) {
  images.clear();
  reg.mergeRoom = std::move(images);
}

}  // namespace

bool SaveOverTheirs(Program& p, const std::string& path) {
  Register& reg = p.reg;
  RegisterStorage& storage = Storage(reg);
  const TheirsShown shown = reg.shown;  // the merge's start is the base last shown
  // the base and our changes are taken from the list while their register is read:
  // nothing changes the list meanwhile
  std::vector<RecordImage> base;
  Changes changes;
  const auto take = [&reg, &base, &changes] {
    base = baseTenants(reg);
    changes = OurChanges(reg);
  };
  std::thread taker = StartQuietThread(take);
  if (!taker.joinable()) take();
  TheirRegister theirs;
  theirs.tenants = takeRoom(reg);
  const bool read = storage.readTheirs(path, theirs, static_cast<std::size_t>(reg.added), false);
  if (taker.joinable()) taker.join();
  if (!read || !theirs.sound) {
    keepBeside(p, path);
    return false;
  }
  // after the window showed their saves, what they did since our last save is counted from
  // it, not added up save by save
  TheirsShown since;
  const bool shownBefore = reg.lastSavedKept;
  if (shownBefore) countSince(reg, theirs.tenants, since);
  // their file paired with our base, so that a tenant they corrected is that tenant still
  MergeResult merge = MergeRegisters(base, std::move(theirs.tenants), changes);
  std::vector<RecordImage>& result = merge.tenants;
  const MergeCounts& ours = merge.counts;
  if (result.size() > static_cast<std::size_t>(kMaxTenants)) {
    storage.unlockWriters();
    MessageBox(p.waits, ErrorCaption(), {kSaveFailed, FieldText(reg.fname), counted(kTooMany, result.size())});
    return false;
  }
  // the list the register becomes is made while the file is written (here, where no
  // thread can be had), and takes the register's place once the file has taken the bytes;
  // the bytes are made a piece at a time as a save makes them, the journal told their hash
  // before the file changes
  List merged;
  std::thread maker = StartQuietThread([&merged, &result] { merged = listOf(result); });
  if (!maker.joinable()) merged = listOf(result);
  // where the current tenant stands in the result is found meanwhile too: nothing it reads
  // (the list, the result) changes before the write is done
  std::int32_t current = -1;
  const auto find = [&] { current = placeIn(reg, merge, ours.added, reg.dist); };
  std::thread finder = StartQuietThread(find);
  if (!finder.joinable()) find();
  // the journal tells the save, with the hash of its bytes, before the register takes them
  const StorageWrite written = storage.writeImages(path, result, [&reg](std::uint64_t h, const std::string& savedAs) {
    JournalSaving(reg, h, savedAs);
  });
  // a merge whose bytes stand at the name but could not be made durable is shown as
  // written, since the register holds it now, and told as failed instead of merged
  const int undone = written.written ? 0 : written.error;
  if (maker.joinable()) maker.join();
  if (finder.joinable()) finder.join();
  if (!written.placed) {
    freeList(merged.first);
    storage.writeFailed();
    MessageBox(p.waits, ErrorCaption(), {kSaveFailed, FieldText(reg.fname), WriteFailureText(undone)});
    return false;
  }
  const int row = reg.curRec;
  install(reg, merged);
  keepRoom(reg, result);
  NoteWritten(reg, path);
  ShowAt(reg, current, row);
  WriteRow24(reg, p.menus, p.loop);  // the debug line tells the new row while the box is up
  if (undone != 0) {
    // not done: a quit still keeps the register in a recovery copy
    reg.unsaved = true;
    MessageBox(p.waits, ErrorCaption(), {kSaveFailed, FieldText(reg.fname), WriteFailureText(undone)});
    return false;
  }
  // (the register kept is forgotten once the merge is the base: asked before it)
  TheirsShown told = shown;
  told.add(ours);
  if (shownBefore) told.countsSince(since);
  TellTheirSaves(p, told);
  return true;
}

namespace {

const std::string kTheySaved = cp866::fromUtf8("Другая программа записала реестр: +%zu, -%zu");
const std::string kTheySavedAndCorrected = cp866::fromUtf8("Другая программа записала реестр: +%zu, -%zu, исправлено %zu");

// Where `r` of the list stands in `result`, or, when it is there no more, the nearest tenant
// after it that is; the last of the result when none is.
std::int32_t placeOrNext(const Register& reg, const MergeResult& merge, std::size_t added, const CVarsel* r) {
  for (; r != nullptr; r = r->next) {
    const std::int32_t place = placeIn(reg, merge, added, r);
    if (place >= 0) return place;
  }
  return static_cast<std::int32_t>(merge.tenants.size()) - 1;
}

}  // namespace

namespace {

// Runs `work` on a quiet thread of its own, or here where none can be had; `join` waits
// for it.
std::thread meanwhile(const std::function<void()>& work) {
  std::thread t = StartQuietThread(work);
  if (!t.joinable()) work();
  return t;
}

void join(std::thread& t) {
  if (t.joinable()) t.join();
}

}  // namespace

bool RefreshFromTheirs(Program& p, const std::string& path) {
  Register& reg = p.reg;
  RegisterStorage& storage = Storage(reg);
  if (!storage.noted() || storage.savedSince(path) != SavedSince::kYes) return false;
  // the base and our changes are taken from the list while their register is read: nothing
  // changes the list before the new one takes its place
  std::vector<RecordImage> base;
  Changes ours;
  std::thread takingBase = meanwhile([&] { base = baseTenants(reg); });
  std::thread takingOurs = meanwhile([&] { ours = OurChanges(reg); });
  TheirRegister theirs;
  theirs.tenants = takeRoom(reg);
  bool read = false;
  if (storage.lockWriters(path)) read = storage.readTheirs(path, theirs, static_cast<std::size_t>(reg.added), true);
  storage.unlockWriters();
  join(takingOurs);
  join(takingBase);
  if (!read || !theirs.sound) return false;
  // what they did since our last save: counted from it once the window has shown a save of
  // theirs before this one
  TheirsShown since = reg.shown;
  const bool shownBefore = reg.lastSavedKept;
  if (shownBefore) countSince(reg, theirs.tenants, since);
  // their file paired with our base and our changes laid over it: the register our F2
  // would write, each tenant with its origin in their file as the new base
  MergeResult merge = MergeRegisters(base, std::move(theirs.tenants), ours);
  std::vector<RecordImage>& result = merge.tenants;
  const std::vector<std::int32_t>& origins = merge.origins;
  const Changes& restated = merge.restated;
  std::int32_t adds = 0;
  for (const Change& c : restated) adds += c.kind == Change::Kind::kAdd ? 1 : 0;
  // a register the window could not hold stays out of it; F2 refuses it with its box
  if (result.size() > static_cast<std::size_t>(kMaxTenants)) return false;
  // the list is made while the journal is written anew against their file
  List list;
  std::thread making = meanwhile([&] { list = listOf(result, &origins); });
  // our own adds come last; a tenant we corrected that they deleted is an add of the new
  // base too, but stays at its place among theirs
  const std::size_t added = merge.counts.added;
  const std::int32_t current = placeOrNext(reg, merge, added, reg.dist);
  const CVarsel* top = reg.dist;
  for (int i = 1; top != nullptr && top->prev != nullptr && i < reg.curRec; ++i) top = top->prev;
  const std::int32_t first = placeOrNext(reg, merge, added, top);
  const int row = current >= first ? current - first + 1 : reg.curRec;
  TheirsShown shown = reg.shown;
  shown.add(merge.counts);
  if (shownBefore) shown.countsSince(since);
  storage.noteTheirs(path);
  JournalRestated(reg, restated, shown);
  join(making);
  std::vector<TakenOut> takenOut = std::move(reg.takenOut);  // their save shown keeps them
  std::vector<RecordImage> lastSaved = shownBefore ? std::move(reg.lastSaved) : std::move(base);
  const TheirsShown beforeKept = shownBefore ? reg.beforeKept : reg.shown;
  install(reg, list);
  keepRoom(reg, result);
  reg.takenOut = std::move(takenOut);
  reg.lastSaved = std::move(lastSaved);
  reg.lastSavedKept = true;
  reg.beforeKept = beforeKept;
  reg.deleted.clear();
  for (const Change& c : restated) {
    if (c.kind == Change::Kind::kDelete) reg.deleted.push_back(c);
    // their bytes of a tenant we corrected are its base bytes now
    if (c.kind == Change::Kind::kCorrect) reg.baseImages[c.basePlace] = c.before;
  }
  reg.adds = adds;
  reg.added = adds;
  reg.unsaved = HasOurChanges(reg);
  reg.shown = shown;
  ShowAt(reg, current, row);
  if (merge.counts.theyCorrected == 0) {
    SetRow24Note(reg, p.menus, p.loop, counted(kTheySaved, merge.counts.theyAdded, merge.counts.theyDeleted));
  } else {
    char text[96];
    std::snprintf(text, sizeof text, kTheySavedAndCorrected.c_str(), merge.counts.theyAdded, merge.counts.theyDeleted,
                  merge.counts.theyCorrected);
    SetRow24Note(reg, p.menus, p.loop, text);
  }
  return true;
}
