// The tenant list and the register window's rows.
#include "record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "console/console.h"
#include "io.h"
#include "window.h"

namespace {

// The number of record rows in the register window.
int windowRows() { return win.bottom - win.top - 3; }

}  // namespace

bool AppendRecord() {
  if (reg.maxRec >= kMaxTenants) return false;
  auto* rec = new (std::nothrow) CVarsel{};  // value-initialised: the bytes a clear skips are 0
  if (rec == nullptr) return false;
  if (reg.fdist == nullptr) {
    reg.fdist = rec;
  } else {
    // from the current record, which after an add is the last: typing tenant after tenant
    // walks no list
    CVarsel* last = reg.dist != nullptr ? reg.dist : reg.fdist;
    while (last->next != nullptr) last = last->next;
    last->next = rec;
    rec->prev = last;
  }
  rec->origin = -1 - reg.adds++;
  ++reg.added;
  reg.dist = rec;
  ++reg.maxRec;
  reg.unsaved = true;
  return true;
}

CVarsel* UnlinkRecord(int& oldRec) {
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
  if (FromBase(*gone))
    reg.deleted.push_back(DeleteChange(*gone));
  else
    --reg.added;
  delete gone;
  reg.dist = nullptr;
  --reg.maxRec;
  reg.unsaved = HasOurChanges();
  return tmp;
}

void ClearRecordData() { ClearRecord(*reg.dist); }

// Frees the records from the first to the last; the counters are the caller's. Nothing is
// left that a file lacks.
void DeleteSpisok() {
  reg.unsaved = false;
  reg.shown = {};
  reg.deleted.clear();
  reg.adds = 0;
  reg.added = 0;
  if (reg.fdist == nullptr) return;
  while (reg.fdist->next != nullptr) {
    reg.fdist = reg.fdist->next;
    delete reg.fdist->prev;
  }
  delete reg.fdist;
  reg.fdist = nullptr;
  reg.dist = nullptr;
}

Changes OurChanges() {
  Changes ours = reg.deleted;
  std::stable_sort(ours.begin(), ours.end(),
                   [](const Change& a, const Change& b) { return a.basePlace < b.basePlace; });
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next)
    if (!FromBase(*r)) ours.push_back(AddChange(*r));
  return ours;
}

bool HasOurChanges() { return !reg.deleted.empty() || reg.added > 0; }

void MakeBase() {
  // With no tenant deleted from the base and none ever added, every tenant is at its place
  // already; the walk is spared, which on a full register is a cache miss a tenant.
  if (!reg.deleted.empty() || reg.adds > 0) {
    std::int32_t place = 0;
    for (CVarsel* r = reg.fdist; r != nullptr; r = r->next) r->origin = place++;
  }
  reg.deleted.clear();
  reg.adds = 0;
  reg.added = 0;
  reg.unsaved = false;
  reg.shown = {};
}

Change AddChange(const CVarsel& r) { return {Change::Kind::kAdd, -1, ImageOf(r)}; }

Change DeleteChange(const CVarsel& r) {
  if (FromBase(r)) return {Change::Kind::kDelete, r.origin, ImageOf(r)};
  return {Change::Kind::kDeleteAdded, AddNumber(r), ImageOf(r)};
}

// Draws the row cell by cell: a control byte that a loaded record holds shows as its picture
// instead of moving the cursor, so no record can scroll or overwrite the rest of the screen.
// Every row is 66 cells, columns 6 to 71: an address loaded without its NUL shows its first
// 24 characters, as a typed one has at most, and column 72 stays blank.
void OutputRecord(int vis) {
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
void MoveTo(int direction) {
  if (reg.fdist == nullptr) return;
  if (direction == 2) {
    if (reg.dist->next == nullptr) return;
    OutputRecord(kRow);
    if (++reg.curRec > windowRows()) {
      reg.curRec = windowRows();
      scroll(1);
    }
    reg.dist = reg.dist->next;
    OutputRecord(kCurrentRow);
  } else if (direction == 1) {
    if (reg.dist->prev == nullptr) return;
    OutputRecord(kRow);
    if (--reg.curRec < 1) {
      reg.curRec = 1;
      scroll(2);
    }
    reg.dist = reg.dist->prev;
    OutputRecord(kCurrentRow);
  }
}

// Moves up to `count` records up (1) or down (2) and leaves the window as that many MoveTo
// calls would: the rows between keep what they show, the window scrolls once by as many rows
// as those moves scroll in all, and only the rows that scroll in are drawn.
void MoveBy(int direction, int count) {
  if (reg.fdist == nullptr || (direction != 1 && direction != 2)) return;
  const bool down = direction == 2;
  auto step = [down](CVarsel* r) { return down ? r->next : r->prev; };
  CVarsel* to = reg.dist;
  int moved = 0;
  for (; moved < count && step(to) != nullptr; ++moved) to = step(to);
  if (moved == 0) return;
  OutputRecord(kRow);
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
      OutputRecord(kRow);
    }
    reg.curRec = down ? rows : 1;
  } else {
    reg.curRec = row;
  }
  reg.dist = to;
  OutputRecord(kCurrentRow);
}

void ShowFromFirst() {
  DrawWindow(RegisterCaption());
  const int rows = win.bottom - win.top - 3;
  reg.dist = reg.fdist;
  for (reg.curRec = 1; reg.curRec <= rows && reg.dist != nullptr; ++reg.curRec) {
    OutputRecord(kRow);
    reg.dist = reg.dist->next;
  }
  reg.curRec = 1;
  reg.dist = reg.fdist;
  if (reg.dist != nullptr) OutputRecord(kCurrentRow);
}
