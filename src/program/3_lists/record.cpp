// The tenant list and the register window's rows.
#include "program/3_lists/record.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TENANTS_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TENANTS_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TENANTS_POISON(p, n) ((void)(p), (void)(n))
#define TENANTS_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include "console/console.h"
#include "register/record_image.h"
#include "program/1_screen/io.h"
#include "program/2_windows/window.h"

namespace {

// The number of record rows in the register window.
int windowRows() { return win.bottom - win.top - 3; }

// The tenants' blocks. Each is 2 MiB at an address that is a multiple of 2 MiB, so a
// tenant's block is found from its address alone; its head comes first, then the places.
// A block filled by a read of a large register is asked for huge pages: a full register's
// records then cost the start two page faults instead of about nine hundred.
constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
constexpr std::size_t kHeadBytes = 64;
constexpr int kPerBlock = static_cast<int>((kBlockBytes - kHeadBytes) / sizeof(CVarsel));

struct FreePlace {
  FreePlace* next;
};

struct Block {
  int used = 0;               // places handed out from the front at least once
  int live = 0;               // tenants that stand in it, or places taken and not given back
  FreePlace* free = nullptr;  // places given back, for the next tenants
  bool withFree = false;      // listed in Pool::withFree

  CVarsel* place(int i) {
    return reinterpret_cast<CVarsel*>(reinterpret_cast<char*>(this) + kHeadBytes) + i;
  }
};
static_assert(sizeof(Block) <= kHeadBytes, "the block's head fits before its places");

Block* blockOf(void* p) {
  return reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(p) & ~(kBlockBytes - 1));
}

struct Pool {
  std::mutex mutex;
  int live = 0;                  // the places held in all blocks
  int blocks = 0;                // the blocks that hold any
  Block* current = nullptr;      // new places come from its front when no given-back one is left
  std::vector<Block*> withFree;  // the blocks that hold given-back places
  // The last block emptied, kept for the next: a register closed and another read, or a
  // merge's list made while the old one is freed, need no fresh pages for it.
  Block* spare = nullptr;
};

// Never destroyed: a tenant may be deleted while the program's statics are.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

// With the pool's lock held: an empty block, the spare one if it is there. A block is
// asked for huge pages when a reader fills it or when it is not the first: a small
// register keeps to small pages.
Block* newBlock(Pool& pl, bool large) {
  ++pl.blocks;
  if (Block* b = pl.spare) {
    pl.spare = nullptr;
    return b;
  }
  const bool huge = large || pl.blocks > 1;
  // twice the size mapped, then cut to the aligned 2 MiB within
  void* raw = mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    --pl.blocks;
    return nullptr;
  }
  const auto from = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t at = (from + kBlockBytes - 1) & ~(kBlockBytes - 1);
  if (at > from) munmap(raw, at - from);
  if (from + 2 * kBlockBytes > at + kBlockBytes)
    munmap(reinterpret_cast<void*>(at + kBlockBytes), from + 2 * kBlockBytes - at - kBlockBytes);
  if (huge) madvise(reinterpret_cast<void*>(at), kBlockBytes, MADV_HUGEPAGE);
  auto* b = new (reinterpret_cast<void*>(at)) Block{};
  TENANTS_POISON(b->place(0), sizeof(CVarsel) * kPerBlock);
  return b;
}

// With the pool's lock held: one place, or nullptr.
void* takeOne(Pool& pl) {
  if (!pl.withFree.empty()) {
    Block* b = pl.withFree.back();
    FreePlace* f = b->free;
    TENANTS_UNPOISON(f, sizeof(CVarsel));
    b->free = f->next;
    if (b->free == nullptr) {
      b->withFree = false;
      pl.withFree.pop_back();
    }
    ++b->live;
    ++pl.live;
    return f;
  }
  if (pl.current == nullptr || pl.current->used == kPerBlock) {
    Block* b = newBlock(pl, false);
    if (b == nullptr) return nullptr;
    pl.current = b;
  }
  Block* b = pl.current;
  CVarsel* p = b->place(b->used++);
  ++b->live;
  ++pl.live;
  TENANTS_UNPOISON(p, sizeof(CVarsel));
  return p;
}

// With the pool's lock held: the place of `p` back to its block, and the block back to the
// system once nothing stands in it.
void giveOne(Pool& pl, void* p) {
  Block* b = blockOf(p);
  --pl.live;
  if (--b->live == 0) {
    if (b->withFree) pl.withFree.erase(std::find(pl.withFree.begin(), pl.withFree.end(), b));
    if (pl.current == b) pl.current = nullptr;
    --pl.blocks;
    if (pl.spare == nullptr) {
      pl.spare = new (static_cast<void*>(b)) Block{};
      TENANTS_POISON(b->place(0), sizeof(CVarsel) * kPerBlock);
    } else {
      munmap(b, kBlockBytes);
    }
    return;
  }
  auto* f = static_cast<FreePlace*>(p);
  f->next = b->free;
  b->free = f;
  TENANTS_POISON(p, sizeof(CVarsel));
  if (!b->withFree) {
    b->withFree = true;
    pl.withFree.push_back(b);
  }
}

}  // namespace

void* CVarsel::operator new(std::size_t size) {
  void* p = operator new(size, std::nothrow);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* CVarsel::operator new(std::size_t, const std::nothrow_t&) noexcept {
  Pool& pl = pool();
  std::lock_guard<std::mutex> lock(pl.mutex);
  return takeOne(pl);
}

void CVarsel::operator delete(void* p) noexcept {
  if (p == nullptr) return;
  Pool& pl = pool();
  std::lock_guard<std::mutex> lock(pl.mutex);
  giveOne(pl, p);
}

void CVarsel::operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

CVarsel* TakeRecords(int want, int& got) {
  Pool& pl = pool();
  std::lock_guard<std::mutex> lock(pl.mutex);
  got = 0;
  if (pl.current == nullptr || pl.current->used == kPerBlock) {
    Block* b = newBlock(pl, want >= kPerBlock / 8);
    if (b == nullptr) return nullptr;
    pl.current = b;
  }
  Block* b = pl.current;
  got = std::min(std::max(want, 1), kPerBlock - b->used);
  CVarsel* first = b->place(b->used);
  b->used += got;
  b->live += got;
  pl.live += got;
  TENANTS_UNPOISON(first, sizeof(CVarsel) * static_cast<std::size_t>(got));
  return first;
}

void GiveBackRecords(CVarsel* first, int count) {
  if (count <= 0) return;
  Pool& pl = pool();
  std::lock_guard<std::mutex> lock(pl.mutex);
  for (int i = 0; i < count; ++i) giveOne(pl, first + i);
}

int RecordPlacesInUse() {
  Pool& pl = pool();
  std::lock_guard<std::mutex> lock(pl.mutex);
  return pl.live;
}

namespace {

// Links `rec` behind the last record of the list.
void linkLast(Register& reg, CVarsel* rec) {
  if (reg.fdist == nullptr) {
    reg.fdist = rec;
    return;
  }
  // from the current record, which after an add is the last: typing tenant after tenant
  // walks no list
  CVarsel* last = reg.dist != nullptr ? reg.dist : reg.fdist;
  while (last->next != nullptr) last = last->next;
  last->next = rec;
  rec->prev = last;
}

}  // namespace

bool AppendRecord(Register& reg) {
  if (reg.maxRec >= kMaxTenants) return false;
  auto* rec = new (std::nothrow) CVarsel{};  // value-initialised: the bytes a clear skips are 0
  if (rec == nullptr) return false;
  linkLast(reg, rec);
  rec->origin = -1 - reg.adds++;
  ++reg.added;
  reg.dist = rec;
  ++reg.maxRec;
  reg.unsaved = true;
  return true;
}

CVarsel* UnlinkRecord(Register& reg, int& oldRec) {
  CVarsel* gone = reg.dist;
  CVarsel* tmp = nullptr;
  if (gone->next != nullptr && gone->prev != nullptr) {
    gone->prev->next = gone->next;
    gone->next->prev = gone->prev;
    tmp = gone->next;
  } else if (gone->next == nullptr && gone->prev == nullptr) {
    reg.fdist = nullptr;
  } else if (gone->next == nullptr) {
    gone->prev->next = nullptr;
    tmp = gone->prev;
    if (oldRec > 1) --oldRec;
  } else {
    gone->next->prev = nullptr;
    reg.fdist = gone->next;
    tmp = gone->next;
  }
  TakenOut out{ImageOf(*gone), FromBase(*gone), BaseImageOf(reg, *gone), gone->prev != nullptr, gone->next != nullptr, {}, {}};
  if (out.hadPrev) out.prev = ImageOf(*gone->prev);
  if (out.hadNext) out.next = ImageOf(*gone->next);
  reg.takenOut.push_back(out);
  if (FromBase(*gone))
    reg.deleted.push_back(DeleteChange(reg, *gone));
  else
    --reg.added;
  delete gone;
  reg.dist = nullptr;
  --reg.maxRec;
  reg.unsaved = HasOurChanges(reg);
  return tmp;
}

namespace {

// The tenant a restored one goes before, as RestoreRecord tells it; null for the end.
CVarsel* placeOf(Register& reg, const TakenOut& t) {
  if (!t.hadNext) return nullptr;
  CVarsel* first = nullptr;
  for (CVarsel* r = reg.fdist; r != nullptr; r = r->next) {
    if (!SameTenant(ImageOf(*r), t.next)) continue;
    if (first == nullptr) first = r;
    if (t.hadPrev ? r->prev != nullptr && SameTenant(ImageOf(*r->prev), t.prev) : r->prev == nullptr) return r;
  }
  return first;
}

}  // namespace

CVarsel* RestoreRecord(Register& reg, Change& change) {
  if (reg.takenOut.empty() || reg.maxRec >= kMaxTenants) return nullptr;
  auto* rec = new (std::nothrow) CVarsel{};
  if (rec == nullptr) return nullptr;
  const TakenOut t = reg.takenOut.back();
  reg.takenOut.pop_back();
  DecodeRecord(t.image.data(), *rec);
  if (CVarsel* before = placeOf(reg, t)) {
    rec->next = before;
    rec->prev = before->prev;
    (before->prev != nullptr ? before->prev->next : reg.fdist) = rec;
    before->prev = rec;
  } else {
    linkLast(reg, rec);
  }
  // its delete, which another program's save shown since may have moved to another place
  auto deleted = reg.deleted.rend();
  if (t.fromBase)
    deleted = std::find_if(reg.deleted.rbegin(), reg.deleted.rend(),
                           [&t](const Change& d) { return SameTenant(d.image, t.base); });
  if (deleted != reg.deleted.rend()) {
    rec->origin = deleted->basePlace;
    change = {Change::Kind::kRestore, deleted->basePlace, t.base};
    reg.deleted.erase(std::next(deleted).base());
  } else {
    // a base tenant whose delete their save had made already: that delete is no longer ours
    // to count at F2
    if (t.fromBase && reg.shown.missed > 0) --reg.shown.missed;
    rec->origin = -1 - reg.adds++;
    ++reg.added;
    change = AddChange(*rec);
  }
  reg.dist = rec;
  ++reg.maxRec;
  reg.unsaved = HasOurChanges(reg);
  return rec;
}

void ClearRecordData(Register& reg) { ClearRecord(*reg.dist); }

namespace {

// Our changes since the base, and what was shown of others', forgotten: the list as it
// stands is the base, or is about to be freed.
void forgetChanges(Register& reg) {
  reg.unsaved = false;
  reg.shown = {};
  reg.deleted.clear();
  reg.takenOut.clear();
  reg.baseImages.clear();
  reg.lastSaved.clear();
  reg.lastSavedKept = false;
  reg.beforeKept = {};
  reg.adds = 0;
  reg.added = 0;
}

}  // namespace

// Frees the records from the first to the last; the counters are the caller's. Nothing is
// left that a file lacks.
void DeleteSpisok(Register& reg) {
  forgetChanges(reg);
  if (reg.fdist == nullptr) return;
  {
    // every place back under one hold of the pool's lock
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.mutex);
    for (CVarsel* r = reg.fdist; r != nullptr;) {
      CVarsel* next = r->next;
      r->~CVarsel();
      giveOne(pl, r);
      r = next;
    }
  }
  reg.fdist = nullptr;
  reg.dist = nullptr;
}

Changes OurChanges(Register& reg) {
  Changes ours = reg.deleted;
  if (!reg.baseImages.empty())
    for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next) {
      if (!FromBase(*r)) continue;
      const auto kept = reg.baseImages.find(r->origin);
      if (kept != reg.baseImages.end()) ours.push_back({Change::Kind::kCorrect, r->origin, ImageOf(*r), kept->second});
    }
  std::stable_sort(ours.begin(), ours.end(),
                   [](const Change& a, const Change& b) { return a.basePlace < b.basePlace; });
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next)
    if (!FromBase(*r)) ours.push_back(AddChange(*r));
  return ours;
}

bool HasOurChanges(Register& reg) { return !reg.deleted.empty() || reg.added > 0 || !reg.baseImages.empty(); }

void MakeBase(Register& reg) {
  // With no tenant deleted from the base and none ever added, every tenant is at its place
  // already; the walk is spared, which on a full register is a cache miss a tenant.
  if (!reg.deleted.empty() || reg.adds > 0) {
    std::int32_t place = 0;
    for (CVarsel* r = reg.fdist; r != nullptr; r = r->next) r->origin = place++;
  }
  forgetChanges(reg);
}

void TheirsShown::add(const MergeCounts& counts) {
  added += counts.theyAdded;
  removed += counts.theyDeleted;
  missed += counts.alreadyDeleted;
  corrected += counts.theyCorrected;
  addConflicts(counts.conflicts, counts.named);
}

void TheirsShown::addConflicts(std::size_t count, const std::vector<MergeCounts::Named>& more) {
  conflicts += count;
  for (const MergeCounts::Named& n : more)
    if (named.size() < MergeCounts::kNamed) named.push_back(n);
}

void TheirsShown::countsSince(const TheirsShown& since) {
  added = since.added;
  removed = since.removed;
  corrected = since.corrected;
}

RecordImage BaseImageOf(const Register& reg, const CVarsel& r) {
  if (FromBase(r) && !reg.baseImages.empty()) {
    const auto kept = reg.baseImages.find(r.origin);
    if (kept != reg.baseImages.end()) return kept->second;
  }
  return ImageOf(r);
}

Change CorrectTenant(Register& reg, CVarsel& r, const TenantRecord& now) {
  const RecordImage before = BaseImageOf(reg, r);
  const RecordImage was = ImageOf(r);
  static_cast<TenantRecord&>(r) = now;
  if (FromBase(r)) {
    // corrected back to what the base holds, as the entry sees it: the base's bytes again
    TenantRecord base{};
    DecodeRecord(before.data(), base);
    if (SameEntry(base, now)) static_cast<TenantRecord&>(r) = base;
  }
  const RecordImage image = ImageOf(r);
  Change change{};
  if (FromBase(r)) {
    if (image == before)
      reg.baseImages.erase(r.origin);
    else
      reg.baseImages.emplace(r.origin, before);
    change = {Change::Kind::kCorrect, r.origin, image, before};
  } else {
    change = {Change::Kind::kCorrectAdded, AddNumber(r), image, was};
  }
  reg.unsaved = HasOurChanges(reg);
  return change;
}

Change AddChange(const CVarsel& r) { return {Change::Kind::kAdd, -1, ImageOf(r)}; }

Change DeleteChange(const Register& reg, const CVarsel& r) {
  if (FromBase(r)) return {Change::Kind::kDelete, r.origin, BaseImageOf(reg, r)};
  return {Change::Kind::kDeleteAdded, AddNumber(r), ImageOf(r)};
}

// Draws the row cell by cell: a control byte that a loaded record holds shows as its picture
// instead of moving the cursor, so no record can scroll or overwrite the rest of the screen.
// Every row is 66 cells, columns 6 to 71: an address loaded without its NUL shows its first
// 24 characters, as a typed one has at most, and column 72 stays blank.
void OutputRecord(Register& reg, int vis) {
  char row[96];
  const int length = std::snprintf(row, sizeof row, "%-13s %-13s %-13s %-24.24s",
                                   FieldText(reg.dist->zLastName).c_str(),
                                   FieldText(reg.dist->zFirstName).c_str(),
                                   FieldText(reg.dist->zName).c_str(),
                                   FieldText(reg.dist->zAddr).c_str());
  textattr(vis);
  const int y = win.top + reg.curRec + 2;
  for (int i = 0; i < length; ++i) {
    gotoxy(win.left + 2 + i, y);
    writechar(row[i], static_cast<char>(vis), 0);
  }
  gotoxy(win.left + 2 + length, y);
}

// Makes the previous (1) or next (2) record current, scrolling at the window's edges.
void MoveTo(Register& reg, int direction) {
  if (reg.fdist == nullptr) return;
  if (direction == 2) {
    if (reg.dist->next == nullptr) return;
    OutputRecord(reg, kRow);
    if (++reg.curRec > windowRows()) {
      reg.curRec = windowRows();
      scroll(1);
    }
    reg.dist = reg.dist->next;
    OutputRecord(reg, kCurrentRow);
  } else if (direction == 1) {
    if (reg.dist->prev == nullptr) return;
    OutputRecord(reg, kRow);
    if (--reg.curRec < 1) {
      reg.curRec = 1;
      scroll(2);
    }
    reg.dist = reg.dist->prev;
    OutputRecord(reg, kCurrentRow);
  }
}

// Moves up to `count` records up (1) or down (2) and leaves the window as that many MoveTo
// calls would: the rows between keep what they show, the window scrolls once by as many rows
// as those moves scroll in all, and only the rows that scroll in are drawn.
void MoveBy(Register& reg, int direction, int count) {
  if (reg.fdist == nullptr || (direction != 1 && direction != 2)) return;
  const bool down = direction == 2;
  auto step = [down](CVarsel* r) { return down ? r->next : r->prev; };
  CVarsel* to = reg.dist;
  int moved = 0;
  for (; moved < count && step(to) != nullptr; ++moved) to = step(to);
  if (moved == 0) return;
  OutputRecord(reg, kRow);
  const int rows = windowRows();
  const int row = down ? reg.curRec + moved : reg.curRec - moved;
  const int scrolled = std::min(down ? row - rows : 1 - row, rows);
  if (scrolled > 0) {
    scroll(down ? 1 : 2, scrolled);  // moving down moves the rows up
    // the rows uncovered show the records that came in, `to` at the window's edge
    reg.curRec = down ? rows : 1;
    reg.dist = to;
    for (int i = 1; i < scrolled; ++i) {
      reg.dist = down ? reg.dist->prev : reg.dist->next;
      reg.curRec += down ? -1 : 1;
      OutputRecord(reg, kRow);
    }
    reg.curRec = down ? rows : 1;
  } else {
    reg.curRec = row;
  }
  reg.dist = to;
  OutputRecord(reg, kCurrentRow);
}

void ShowAt(Register& reg, std::int32_t place, int row) {
  DrawWindow(RegisterCaption());
  CVarsel* current = reg.fdist;
  int at = 0;
  for (; current != nullptr && current->next != nullptr && at < place; ++at) current = current->next;
  const int rows = win.bottom - win.top - 3;
  const int below = reg.maxRec - 1 - at;
  row = std::max({1, std::min({std::max(row, rows - below), rows, at + 1})});
  CVarsel* top = current;
  for (int i = 1; top != nullptr && i < row; ++i) top = top->prev;
  reg.dist = top;
  for (reg.curRec = 1; reg.curRec <= rows && reg.dist != nullptr; ++reg.curRec) {
    OutputRecord(reg, kRow);
    reg.dist = reg.dist->next;
  }
  reg.curRec = row;
  reg.dist = current;
  if (current != nullptr) OutputRecord(reg, kCurrentRow);
}

void ShowFromFirst(Register& reg) {
  DrawWindow(RegisterCaption());
  const int rows = win.bottom - win.top - 3;
  reg.dist = reg.fdist;
  for (reg.curRec = 1; reg.curRec <= rows && reg.dist != nullptr; ++reg.curRec) {
    OutputRecord(reg, kRow);
    reg.dist = reg.dist->next;
  }
  reg.curRec = 1;
  reg.dist = reg.fdist;
  if (reg.dist != nullptr) OutputRecord(reg, kCurrentRow);
}
