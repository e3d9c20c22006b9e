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

CVarsel* fdist = nullptr;
CVarsel* dist = nullptr;
int maxRec = 0;
int curRec = 0;
bool unsaved = false;

namespace {

// The number of record rows in the register window.
int windowRows() { return bottom - top - 3; }

}  // namespace

bool AppendRecord() {
  if (maxRec >= kMaxTenants) return false;
  auto* rec = new (std::nothrow) CVarsel{};  // value-initialised: the bytes a clear skips are 0
  if (rec == nullptr) return false;
  if (fdist == nullptr) {
    fdist = rec;
  } else {
    CVarsel* last = fdist;
    while (last->next != nullptr) last = last->next;
    last->next = rec;
    rec->prev = last;
  }
  dist = rec;
  ++maxRec;
  unsaved = true;
  return true;
}

CVarsel* UnlinkRecord(int& oldRec) {
  CVarsel* gone = dist;
  CVarsel* tmp = nullptr;
  if (gone->next != nullptr && gone->prev != nullptr) {
    gone->prev->next = gone->next;
    gone->next->prev = gone->prev;
    tmp = gone->next;
  } else if (gone->next == nullptr && gone->prev == nullptr) {
    fdist = nullptr;
  } else if (gone->next == nullptr) {
    gone->prev->next = nullptr;
    tmp = gone->prev;
    if (oldRec > 1) --oldRec;
  } else {
    gone->next->prev = nullptr;
    fdist = gone->next;
    tmp = gone->next;
  }
  delete gone;
  dist = nullptr;
  --maxRec;
  unsaved = true;
  return tmp;
}

void ClearRecordData() { ClearRecord(*dist); }

// Frees the records from the first to the last; the counters are the caller's. Nothing is
// left that a file lacks.
void DeleteSpisok() {
  unsaved = false;
  if (fdist == nullptr) return;
  while (fdist->next != nullptr) {
    fdist = fdist->next;
    delete fdist->prev;
  }
  delete fdist;
  fdist = nullptr;
  dist = nullptr;
}


// Draws the row cell by cell: a control byte that a loaded record holds shows as its picture
// instead of moving the cursor, so no record can scroll or overwrite the rest of the screen.
// Every row is 66 cells, columns 6 to 71: an address loaded without its NUL shows its first
// 24 characters, as a typed one has at most, and column 72 stays blank.
void OutputRecord(int vis) {
  char row[96];
  const int length = std::snprintf(row, sizeof row, "%-13s %-13s %-13s %-24.24s",
                                   FieldText(dist->zLastName).c_str(),
                                   FieldText(dist->zFirstName).c_str(),
                                   FieldText(dist->zName).c_str(),
                                   FieldText(dist->zAddr).c_str());
  textattr(vis);
  const int y = top + curRec + 2;
  for (int i = 0; i < length; ++i) {
    gotoxy(left + 2 + i, y);
    writechar(row[i], static_cast<char>(vis), 0);
  }
  gotoxy(left + 2 + length, y);
}

// Makes the previous (1) or next (2) record current, scrolling at the window's edges.
void MoveTo(int direction) {
  if (fdist == nullptr) return;
  if (direction == 2) {
    if (dist->next == nullptr) return;
    OutputRecord(kRow);
    if (++curRec > windowRows()) {
      curRec = windowRows();
      scroll(1);
    }
    dist = dist->next;
    OutputRecord(kCurrentRow);
  } else if (direction == 1) {
    if (dist->prev == nullptr) return;
    OutputRecord(kRow);
    if (--curRec < 1) {
      curRec = 1;
      scroll(2);
    }
    dist = dist->prev;
    OutputRecord(kCurrentRow);
  }
}

// Moves up to `count` records up (1) or down (2) and leaves the window as that many MoveTo
// calls would: the rows between keep what they show, the window scrolls once by as many rows
// as those moves scroll in all, and only the rows that scroll in are drawn.
void MoveBy(int direction, int count) {
  if (fdist == nullptr || (direction != 1 && direction != 2)) return;
  const bool down = direction == 2;
  auto step = [down](CVarsel* r) { return down ? r->next : r->prev; };
  CVarsel* to = dist;
  int moved = 0;
  for (; moved < count && step(to) != nullptr; ++moved) to = step(to);
  if (moved == 0) return;
  OutputRecord(kRow);
  const int rows = windowRows();
  const int row = down ? curRec + moved : curRec - moved;
  const int scrolled = std::min(down ? row - rows : 1 - row, rows);
  if (scrolled > 0) {
    scroll(down ? 1 : 2, scrolled);  // moving down moves the rows up
    // the rows uncovered show the records that came in, `to` at the window's edge
    curRec = down ? rows : 1;
    dist = to;
    for (int i = 1; i < scrolled; ++i) {
      dist = down ? dist->prev : dist->next;
      curRec += down ? -1 : 1;
      OutputRecord(kRow);
    }
    curRec = down ? rows : 1;
  } else {
    curRec = row;
  }
  dist = to;
  OutputRecord(kCurrentRow);
}
