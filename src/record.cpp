// The tenant list, the record image and the register window's rows.
#include "record.h"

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

void put16(std::uint8_t* p, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  p[0] = static_cast<std::uint8_t>(u & 0xFF);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}

std::int16_t get16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

BOOL getBool(const std::uint8_t* p) { return static_cast<BOOL>(get16(p)); }

// The number of record rows in the register window.
int windowRows() { return bottom - top - 3; }

}  // namespace

// Offsets: names 0, 13, 26, address 39, services 64-69, tariffs 70-84, letters 85, sum 90,
// link words 92 and 94.
void EncodeRecord(const CVarsel& r, std::uint8_t* image) {
  std::memcpy(image + 0, r.zLastName, 13);
  std::memcpy(image + 13, r.zFirstName, 13);
  std::memcpy(image + 26, r.zName, 13);
  std::memcpy(image + 39, r.zAddr, 25);
  put16(image + 64, r.zUsl.gaz);
  put16(image + 66, r.zUsl.water);
  put16(image + 68, r.zUsl.light);
  std::memcpy(image + 70, r.zTar.gaz, 5);
  std::memcpy(image + 75, r.zTar.water, 5);
  std::memcpy(image + 80, r.zTar.light, 5);
  std::memcpy(image + 85, r.zUVal, 5);
  put16(image + 90, r.zMonthInfo);
  put16(image + 92, 0);
  put16(image + 94, 0);
}

// The links are the caller's: the image's link words carry no meaning.
void DecodeRecord(const std::uint8_t* image, CVarsel& r) {
  std::memcpy(r.zLastName, image + 0, 13);
  std::memcpy(r.zFirstName, image + 13, 13);
  std::memcpy(r.zName, image + 26, 13);
  std::memcpy(r.zAddr, image + 39, 25);
  r.zUsl.gaz = getBool(image + 64);
  r.zUsl.water = getBool(image + 66);
  r.zUsl.light = getBool(image + 68);
  std::memcpy(r.zTar.gaz, image + 70, 5);
  std::memcpy(r.zTar.water, image + 75, 5);
  std::memcpy(r.zTar.light, image + 80, 5);
  std::memcpy(r.zUVal, image + 85, 5);
  r.zMonthInfo = get16(image + 90);
}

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

// The blank record: every text empty with blanks behind its NUL, every flag FALSE, sum 0.
// The names also end in a NUL after nine blanks; their last two bytes are not written.
void ClearRecordData() {
  auto blank = [](char* field, std::size_t blanks) {
    field[0] = '\0';
    std::memset(field + 1, ' ', blanks);
  };
  for (char* name : {dist->zLastName, dist->zFirstName, dist->zName}) {
    blank(name, 9);
    name[10] = '\0';
  }
  blank(dist->zAddr, 24);
  dist->zUsl = {FALSE, FALSE, FALSE};
  blank(dist->zTar.gaz, 4);
  blank(dist->zTar.water, 4);
  blank(dist->zTar.light, 4);
  blank(dist->zUVal, 4);
  dist->zMonthInfo = 0;
}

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
void OutputRecord(int vis) {
  char row[96];
  const int length = std::snprintf(row, sizeof row, "%-13s %-13s %-13s %-24s",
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
