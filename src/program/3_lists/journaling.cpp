// The register's journal in the program, and the journals of other programs offered back.
#include "program/3_lists/journaling.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "program/1_screen/common.h"
#include "program/3_lists/file_dialog.h"
#include "program/3_lists/record.h"
#include "program/3_lists/storage_of.h"
#include "base/cp866.h"
#include "base/i18n.h"
#include "files/journal.h"
#include "register/record_image.h"
#include "files/recovery_name.h"
#include "files/state_folder.h"
#include "register/register_file.h"
#include "program/2_windows/window.h"
#include "program/1_screen/write_failure.h"

namespace {

const std::string kNoJournal = cp866::fromUtf8("Не удалось вести журнал изменений:");
const std::string kCopiesInstead = cp866::fromUtf8("несохранённые жильцы будут записаны в копию");
const std::string kFound = cp866::fromUtf8("Найдены несохранённые изменения реестра");
const std::string kWithoutFile = cp866::fromUtf8("(реестр без файла)");
const std::string kCounts = cp866::fromUtf8("добавлено жильцов: %zu, удалено: %zu");
const std::string kCountsWithCorrected = cp866::fromUtf8("добавлено жильцов: %zu, удалено: %zu, исправлено: %zu");
const std::string kAt = cp866::fromUtf8("записаны %s");
const std::string kBetween = cp866::fromUtf8("записаны с %s по %s");
const std::string kChangedSince = cp866::fromUtf8("Файл реестра с тех пор изменён");
const std::string kGiveBack = cp866::fromUtf8("Вернуть их в реестр? (Y/N)");
const std::string kCopied = cp866::fromUtf8("Добавленные жильцы записаны в файл");
const std::string kCopiedWithCorrected = cp866::fromUtf8("Добавленные и исправленные жильцы записаны в файл");
const std::string kNotCopied = cp866::fromUtf8("Не удалось записать добавленных жильцов:");
const std::string kJournalKept = cp866::fromUtf8("журнал изменений сохранён");
const std::string kTooMany = cp866::fromUtf8("В реестре не хватит места: 32767 жильцов");
const std::string kBroken = cp866::fromUtf8("Журнал изменений повреждён и отложен:");
const std::string kNoMemory = cp866::fromUtf8("Не хватает памяти");
const std::string kLeftInPlace = cp866::fromUtf8("Файл не прочитан и оставлен на месте:");

// The path of the register as the clerk knows it: the file last read or written, else the
// name it will be saved under; "" for a register without a file.
std::string registerName(Register& reg) {
  if (!reg.lastFile.empty()) return reg.lastFile;
  return hasNoFile(reg) ? std::string() : registerPath(reg);
}

// The register as it stands for the journal: its key, and what was noted of it when read
// or written.
JournalBase currentBase(Register& reg) { return Storage(reg).journalBase(registerName(reg)); }

// The journal could not be written: it goes, so that unsaved tenants wait in one place,
// the recovery copy; the first time in a run a box says so, once nothing is in the middle
// (a save that failed to journal holds the writers' lock and its new file until it ends).
void fail(Register& reg, int error) {
  RegisterJournal& j = reg.journal;
  j.failed = true;
  (void)j.file.remove();
  j.file.leave();
  if (j.told) return;
  j.told = true;
  reg.journal.untold = error;
}

void append(Register& reg, const JournalEntry& entry) {
  RegisterJournal& j = reg.journal;
  if (j.failed) return;
  if (!j.file.open()) {
    if (!j.file.begin(JournalFolder(), currentBase(reg), ::getpid())) {
      fail(reg, errno);
      return;
    }
    j.name = registerName(reg);
  }
  if (!j.file.append(entry)) fail(reg, errno);
}

// A time of an entry as the boxes show it: day, month, year, hours and minutes, local.
std::string shownTime(std::int64_t ns) {
  const std::time_t t = static_cast<std::time_t>(ns / 1000000000);
  std::tm tm {};
  char text[32] = "";
  if (localtime_r(&t, &tm) != nullptr) std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &tm);
  return text;
}

// Draws the register window as Open shows it: an empty window for a register of a file
// that lost every tenant, nothing for an empty register without one.
void showFromFirst(Register& reg) {
  if (reg.fdist == nullptr && reg.lastFile.empty()) return;
  ShowFromFirst(reg);
}

// Applies a journal's changes to the register as they stand, as a merge applies ours to
// another program's file: each delete removes the base tenant with its bytes nearest its
// place, each correction gives the base tenant with its bytes before, nearest its place,
// its bytes now (one whose bytes before are not there any more comes in as an add, a
// conflict that F2's box names: both corrected it, ours kept), each
// add is appended. They become the register's own changes. False, with the reason's text,
// when the result would not fit a register (nothing changed) or the free store took no more
// tenants (those applied so far stay).
bool applyToRegister(Register& reg, const Changes& ours, std::string& why) {
  std::vector<CVarsel*> records;
  std::vector<RecordImage> images;
  for (CVarsel* r = reg.fdist; r != nullptr; r = r->next)
    if (FromBase(*r)) {
      records.push_back(r);
      images.push_back(ImageOf(*r));
    }
  const std::vector<std::int32_t> places = FindDeleted(images, ours);
  // each correction's tenant among those the deletes leave, each taken once
  std::vector<bool> taken(images.size(), false);
  for (std::int32_t place : places)
    if (place >= 0) taken[static_cast<std::size_t>(place)] = true;
  std::vector<std::int32_t> corrected;
  long removed = 0, added = 0;
  for (std::int32_t place : places) removed += place >= 0 ? 1 : 0;
  for (const Change& c : ours) {
    if (c.kind == Change::Kind::kAdd) ++added;
    if (c.kind != Change::Kind::kCorrect) continue;
    std::int32_t found = -1;
    std::int32_t best = -1;
    for (std::size_t i = 0; i < images.size(); ++i) {
      if (taken[i] || !SameTenant(images[i], c.before)) continue;
      const std::int32_t distance = std::abs(static_cast<std::int32_t>(i) - c.basePlace);
      if (found < 0 || distance < best) {
        found = static_cast<std::int32_t>(i);
        best = distance;
      }
    }
    if (found >= 0) taken[static_cast<std::size_t>(found)] = true;
    else ++added;
    corrected.push_back(found);
  }
  if (reg.maxRec - removed + added > kMaxTenants) {
    why = kTooMany;
    return false;
  }
  for (std::int32_t place : places) {
    if (place < 0) continue;
    reg.dist = records[static_cast<std::size_t>(place)];
    int row = 1;
    UnlinkRecord(reg, row);
  }
  bool whole = true;
  std::size_t next = 0;
  for (const Change& c : ours) {
    if (c.kind != Change::Kind::kCorrect) continue;
    const std::int32_t place = corrected[next++];
    if (place < 0) continue;
    TenantRecord now{};
    DecodeRecord(c.image.data(), now);
    CorrectTenant(reg, *records[static_cast<std::size_t>(place)], now);
  }
  next = 0;
  for (const Change& c : ours) {
    const bool lost = c.kind == Change::Kind::kCorrect && corrected[next++] < 0;
    if (c.kind != Change::Kind::kAdd && !lost) continue;
    if (!AppendRecord(reg)) {
      why = kNoMemory;
      whole = false;
      break;
    }
    DecodeRecord(c.image.data(), *reg.dist);
    // corrected here, and changed in the file since: both corrected it, ours is kept, and
    // the next F2's box names it
    if (lost) reg.shown.addConflicts(1, {{ConflictKind::kBothCorrected, TenantName(c.image)}});
  }
  reg.dist = reg.fdist;
  reg.curRec = 1;
  return whole;
}

// N: the added tenants go to a recovery copy named from the register, and the journal
// goes once they are there.
void declineJournal(Register& reg, Waits& waits, const std::string& folder, FoundJournal& found, const JournalChanges& changes) {
  if (changes.added == 0 && changes.corrected == 0) {
    RemoveJournal(folder, found);
    return;
  }
  RegisterEncoder encoder(static_cast<int>(changes.added + changes.corrected));
  for (const Change& c : changes.ours)
    if (c.kind == Change::Kind::kAdd || c.kind == Change::Kind::kCorrect) encoder.addImage(c.image.data());
  int error = 0;
  const std::string copy = WriteRecoveryCopy(registerName(reg), encoder.bytes(), error);
  if (copy.empty()) {
    MessageBox(waits, ErrorCaption(), {kNotCopied, WriteFailureText(error), kJournalKept});
    ReleaseJournal(found);
    return;
  }
  MessageBox(waits, WarningCaption(), {changes.corrected == 0 ? kCopied : kCopiedWithCorrected, cp866::fromUtf8(copy)});
  RemoveJournal(folder, found);
}

// The box that offers a journal back; TRUE for Y.
BOOL askAbout(Register& reg, Waits& waits, const JournalContents& journal, const JournalChanges& changes, const JournalBase& file) {
  char counts[96], when[128];
  if (changes.corrected == 0)
    std::snprintf(counts, sizeof counts, kCounts.c_str(), changes.added, changes.removed);
  else
    std::snprintf(counts, sizeof counts, kCountsWithCorrected.c_str(), changes.added, changes.removed, changes.corrected);
  const std::string first = shownTime(changes.firstTime), last = shownTime(changes.lastTime);
  if (first == last)
    std::snprintf(when, sizeof when, kAt.c_str(), first.c_str());
  else
    std::snprintf(when, sizeof when, kBetween.c_str(), first.c_str(), last.c_str());
  const std::string name = registerName(reg);
  std::vector<std::string> lines = {kFound, name.empty() ? kWithoutFile : cp866::fromUtf8(name), counts, when};
  if (!SameBase(journal.base, file)) lines.push_back(kChangedSince);
  lines.push_back(kGiveBack);
  return AskBox(waits, WarningCaption(), lines);
}

}  // namespace

void JournalChange(Register& reg, Waits& waits, const Change& change) {
  append(reg, EntryOf(change, JournalNow()));
  TellJournalFailure(reg, waits);
}

void TellJournalFailure(Register& reg, Waits& waits) {
  if (reg.journal.untold == 0) return;
  const int error = reg.journal.untold;
  reg.journal.untold = 0;
  std::string folder;
  StateDoubt why = StateDoubt::kNone;
  // a state folder refused for its link, owner or rights is named, with why
  if (error == EACCES && StateFolderRefusal(folder, why)) {
    MessageBox(waits, ErrorCaption(), {kNoJournal, cp866::fromUtf8(folder), StateDoubtText(why), kCopiesInstead});
    return;
  }
  MessageBox(waits, ErrorCaption(), {kNoJournal, WriteFailureText(error), kCopiesInstead});
}

void TellLeftInState(Waits& waits) {
  for (const LeftInState& left : UnsaidLeftInState())
    MessageBox(waits, WarningCaption(), {kLeftInPlace, cp866::fromUtf8(left.path), StateDoubtText(left.why)});
}

void JournalSaving(Register& reg, std::uint64_t hash, const std::string& savedAs) {
  if (!reg.journal.file.open()) return;
  JournalEntry e;
  e.kind = EntryKind::kSave;
  e.time = JournalNow();
  e.hash = hash;
  e.name = savedAs;
  append(reg, e);
}

namespace {

// A journal's entries for our changes, then what the window has shown of other programs'
// saves: what they added and deleted, and what they corrected with the conflicts.
std::vector<JournalEntry> entriesOf(const Changes& ours, const TheirsShown& shown, std::int64_t now) {
  std::vector<JournalEntry> entries;
  for (const Change& c : ours) entries.push_back(EntryOf(c, now));
  if (shown.added + shown.removed + shown.missed > 0) {
    JournalEntry e;
    e.kind = EntryKind::kShown;
    e.time = now;
    e.shown = {shown.added, shown.removed, shown.missed};
    entries.push_back(e);
  }
  if (shown.corrected + shown.conflicts > 0) {
    JournalEntry e;
    e.kind = EntryKind::kShownCorrections;
    e.time = now;
    e.shownCorrected = shown.corrected;
    e.conflicts = shown.conflicts;
    e.named = shown.named;
    entries.push_back(e);
  }
  return entries;
}

}  // namespace

void JournalRestated(Register& reg, const Changes& ours, const TheirsShown& shown) {
  RegisterJournal& j = reg.journal;
  if (ours.empty()) {
    if (j.file.open() && !j.file.remove()) fail(reg, errno);
    j.file.leave();
    return;
  }
  if (j.failed) return;
  // the new journal names the old as taken over: where the old outlives a crash between
  // the two, the next start drops it
  const std::int64_t now = JournalNow();
  std::vector<JournalEntry> entries = entriesOf(ours, shown, now);
  std::vector<std::string> old;
  if (j.file.open()) {
    JournalEntry over;
    over.kind = EntryKind::kTakeOver;
    over.time = now;
    over.name = j.file.name();
    over.firstTime = now;
    over.lastTime = now;
    entries.push_back(over);
    old.push_back(j.file.name());
  }
  Journal fresh;
  if (!fresh.begin(JournalFolder(), currentBase(reg), ::getpid(), entries, old)) {
    fail(reg, errno);
    return;
  }
  j.file = std::move(fresh);
  j.name = registerName(reg);
}

void JournalSaved(Register& reg) {
  RegisterJournal& j = reg.journal;
  if (j.file.open() && !j.file.remove()) {
    fail(reg, errno);
    return;
  }
  // a new base: the next change tries a journal again
  j.failed = false;
}

bool LeaveJournal(Register& reg) {
  RegisterJournal& j = reg.journal;
  if (!j.file.open()) return false;
  if (!reg.unsaved) {
    (void)j.file.remove();
    return false;
  }
  j.file.leave();
  j.leftFor.push_back(j.name);
  return true;
}

void OfferJournals(Register& reg, Waits& waits) {
  const std::string folder = JournalFolder();
  const JournalBase file = currentBase(reg);
  RemoveDeadTemporaries(folder, file.path);
  std::vector<FoundJournal> found = FindJournals(folder, file.path);
  std::vector<JournalEntry> takeOvers;
  std::vector<std::string> taken;
  bool applied = false;
  for (FoundJournal& f : found) {
    if (f.contents.state == JournalContents::State::kBroken) {
      const std::string aside = PutJournalAside(folder, f);
      if (!aside.empty()) MessageBox(waits, WarningCaption(), {kBroken, cp866::fromUtf8(aside)});
      continue;
    }
    const SaveStands stands = [&reg](const std::string& savedAs, std::uint64_t hash) {
      return Storage(reg).holdsSave(savedAs, hash);
    };
    if (f.takenOver || JudgeJournal(f.contents, file, stands) != JournalVerdict::kOffer) {
      RemoveJournal(folder, f);
      continue;
    }
    const JournalChanges changes = ChangesOf(f.contents.entries);
    if (askAbout(reg, waits, f.contents, changes, file) == FALSE) {
      declineJournal(reg, waits, folder, f, changes);
      continue;
    }
    std::string why;
    if (!applyToRegister(reg, changes.ours, why)) {
      showFromFirst(reg);
      MessageBox(waits, ErrorCaption(), {why, kJournalKept});
      ReleaseJournal(f);
      continue;
    }
    applied = true;
    reg.shown.added += changes.shown[0];
    reg.shown.removed += changes.shown[1];
    reg.shown.missed += changes.shown[2];
    reg.shown.corrected += changes.shownCorrected;
    reg.shown.addConflicts(changes.conflicts, changes.named);
    JournalEntry over;
    over.kind = EntryKind::kTakeOver;
    over.time = JournalNow();
    over.name = f.name;
    over.firstTime = changes.firstTime;
    over.lastTime = changes.lastTime;
    takeOvers.push_back(over);
    taken.push_back(f.name);
  }
  if (applied) {
    // the journals taken are this program's now: one journal of the register's changes as
    // they stand, made whole before those it replaces go
    RegisterJournal& j = reg.journal;
    std::vector<JournalEntry> entries = entriesOf(OurChanges(reg), reg.shown, JournalNow());
    entries.insert(entries.end(), takeOvers.begin(), takeOvers.end());
    j.file.leave();
    if (j.file.begin(folder, file, ::getpid(), entries, taken))
      j.name = registerName(reg);
    else
      fail(reg, errno);
    showFromFirst(reg);
  }
  for (FoundJournal& f : found) ReleaseJournal(f);
  TellLeftInState(waits);
  TellJournalFailure(reg, waits);
}

std::string JournalNote(Register& reg) {
  std::vector<std::string> names;
  std::string lines;
  for (const std::string& name : reg.journal.leftFor) {
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    if (!lines.empty()) lines += "\n";
    lines += "tenants: " + (name.empty() ? std::string(_("the next start without a register offers the unsaved tenants back"))
                                         : i18n::Format(_("the next start or Open of %s offers its unsaved tenants back"), {name}));
  }
  return lines;
}

void ForgetJournal(Register& reg) {
  RegisterJournal& j = reg.journal;
  j.file.leave();
  j.failed = false;
  j.told = false;
  reg.journal.untold = 0;
  ForgetLeftInState();
  j.name.clear();
  j.leftFor.clear();
}
