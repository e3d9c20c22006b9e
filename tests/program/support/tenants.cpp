// Registers for tests, built without typing.
#include "tenants.h"

#include <cstdio>
#include <cstring>

#include "register/cp866.h"
#include "io.h"
#include "main.h"
#include "window.h"

namespace tenants {

namespace {

// Copies the code page 866 form of `utf8` into a field, keeping the blanks behind its NUL.
void store(char* field, std::size_t size, const std::string& utf8) {
  const std::string text = cp866::fromUtf8(utf8);
  // Leaves room for the NUL: a 14-byte field takes at most 13 characters. Code page 866 has one
  // byte per character, so a cut never splits a letter.
  const std::size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

Tenant Numbered(int i) {
  char num[8];
  // Two digits keep the texts equally long up to 99; 100 gives three.
  std::snprintf(num, sizeof num, "%02d", i);
  return {std::string("Фамилия") + num, std::string("Имя") + num, std::string("Отчество") + num,
          std::string("ул. Мира, ") + num};
}

CVarsel* AddTenant(const Tenant& t) {
  if (!AppendRecord()) return nullptr;
  // Must come before the stores, which write no further than the NUL: what lies behind it in each
  // field is what clearing left there.
  ClearRecordData();
  store(dist->zLastName, sizeof dist->zLastName, t.lastName);
  store(dist->zFirstName, sizeof dist->zFirstName, t.firstName);
  store(dist->zName, sizeof dist->zName, t.name);
  store(dist->zAddr, sizeof dist->zAddr, t.addr);
  return dist;
}

void AddTenants(int n) {
  for (int i = 1; i <= n; ++i) AddTenant(Numbered(i));
}

void AddBlankTenants(int n) {
  // The tail is searched for once and then carried along. It stays null for an empty list, in
  // which case the first new record becomes the head.
  CVarsel* last = fdist;
  while (last != nullptr && last->next != nullptr) last = last->next;
  for (int i = 0; i < n; ++i) {
    auto* rec = new CVarsel{};
    rec->prev = last;
    (last == nullptr ? fdist : last->next) = rec;
    // The new record must be current before ClearRecordData, which is given no record and works on
    // the current one.
    last = dist = rec;
    ClearRecordData();
    ++maxRec;
  }
}

CVarsel* Nth(int i) {
  CVarsel* r = fdist;
  // Any i below 2 gives the first record, and an i past the end gives null.
  for (int k = 1; k < i && r != nullptr; ++k) r = r->next;
  return r;
}

void StartDesktop() { StartUp(); }

void ShowRegister() {
  DrawWindow(RegisterCaption());
  dist = fdist;
  // OutputRecord takes no record or row number, so dist and curRec have to advance together. The
  // loop ends at the window's last row or the last record, whichever comes first.
  for (curRec = 1; curRec <= bottom - top - 3 && dist != nullptr; ++curRec) {
    OutputRecord(kRow);
    dist = dist->next;
  }
  curRec = 1;
  dist = fdist;
  // Draws the first record again, now highlighted; an empty register has none to draw.
  if (dist != nullptr) OutputRecord(kCurrentRow);
}

void Move(int n) {
  // Only one of the loops does anything: Move(-3) skips this one and calls MoveTo(1) three times.
  for (; n > 0; --n) MoveTo(2);
  for (; n < 0; ++n) MoveTo(1);
}

std::string Pad(const std::string& s, int width) {
  int chars = 0;
  // Skips UTF-8 continuation bytes: "Имя01" is 8 bytes but 5 characters, so a width of 13 adds 8
  // blanks. Longer text comes back uncut.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++chars;
  return chars >= width ? s : s + std::string(static_cast<std::size_t>(width - chars), ' ');
}

std::string RowOf(const Tenant& t) {
  // The widths and three separators add up to 13 + 1 + 13 + 1 + 13 + 1 + 24 = 66 cells.
  return Pad(t.lastName, 13) + " " + Pad(t.firstName, 13) + " " + Pad(t.name, 13) + " " +
         Pad(t.addr, 24);
}

std::string EmptyRow() { return std::string(66, ' '); }

const harness::Legend kRegisterLegend = {{'m', 0x5F}, {'r', 0x53}, {'c', 0x0B}, {'b', 0x07}};

Picture RegisterRows(const std::vector<int>& shown, int current, char blank) {
  Picture p;
  for (int row = 1; row <= 13; ++row) {
    const auto index = static_cast<std::size_t>(row - 1);
    // Rows beyond the end of `shown` count as 0, so a short list still gives all 13 rows.
    const int n = index < shown.size() ? shown[index] : 0;
    p.text.push_back(n == 0 ? EmptyRow() : RowOf(Numbered(n)));
    // The empty row is tested first, so `current` on a row without a record does not highlight it.
    // With shown {1, 2} and current 2, the rows are 'r', 'c' and then eleven of `blank`.
    p.attrs.push_back(std::string(66, n == 0 ? blank : row == current ? 'c' : 'r'));
  }
  return p;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  // Both ends are included; from above to gives an empty list.
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

}  // namespace tenants
