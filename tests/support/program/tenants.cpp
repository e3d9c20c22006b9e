// Registers for tests, built without typing.
#include "tenants.h"

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "files.h"
#include "base/cp866.h"
#include "register/register_file.h"
#include "program/1_screen/io.h"
#include "program/3_lists/list_bytes.h"
#include "program/5_loop/main_loop.h"
#include "program/2_windows/window.h"

namespace tenants {

namespace {

// Copies the code page 866 form of `utf8` into a field, keeping the blanks behind its NUL.
void store(char* field, std::size_t size, const std::string& utf8) {
  const std::string text = cp866::fromUtf8(utf8);
  // A text of `size` bytes or more is cut to `size` - 1, so the NUL still falls inside the field:
  // with 14 bytes, 13 are kept whole and 14 are cut to 13.
  const std::size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

Tenant Numbered(int i) {
  // Two digits at least: 7 gives "07" and 100 gives "100", so the numbers stay distinct past 99.
  char num[8];
  std::snprintf(num, sizeof num, "%02d", i);
  return {std::string("Фамилия") + num, std::string("Имя") + num, std::string("Отчество") + num,
          std::string("ул. Мира, ") + num};
}

TenantRecord RecordOf(const Tenant& t) {
  // Must give the same bytes as AddTenant, those behind each NUL included, because ListNumbers
  // compares whole records.
  TenantRecord r = BlankRecord();
  store(r.zLastName, sizeof r.zLastName, t.lastName);
  store(r.zFirstName, sizeof r.zFirstName, t.firstName);
  store(r.zName, sizeof r.zName, t.name);
  store(r.zAddr, sizeof r.zAddr, t.addr);
  return r;
}

std::vector<TenantRecord> RecordsOf(const std::vector<int>& numbers) {
  std::vector<TenantRecord> records;
  for (int n : numbers) records.push_back(RecordOf(Numbered(n)));
  return records;
}

TenantRecord WithAddress(TenantRecord r, const std::string& utf8) {
  PutText(r.zAddr, cp866::fromUtf8(utf8));
  return r;
}

std::vector<harness::Step> Joined(std::initializer_list<std::vector<harness::Step>> parts) {
  std::vector<harness::Step> all;
  for (const std::vector<harness::Step>& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<harness::Step> NewAddressKeys(const std::string& utf8) {
  using harness::Key;
  // The three Enters after F6 pass the names. Of the four behind the text, the first ends the
  // address and the others pass the three service answers.
  return Joined({{Key(keys::F(6)), Key(keys::kEnter), Key(keys::kEnter), Key(keys::kEnter)}, harness::Typed(utf8),
                 {Key(keys::kEnter), Key(keys::kEnter), Key(keys::kEnter), Key(keys::kEnter)}});
}

std::string FileOf(const std::vector<int>& numbers) {
  std::vector<TenantRecord> records;
  for (int n : numbers) records.push_back(RecordOf(Numbered(n)));
  return EncodeRegister(records);
}

std::string SavedFileOf(const std::vector<int>& numbers) {
  // The tenants go behind whatever the list already holds, and the whole list is then encoded and
  // deleted. Call this with an empty list, or other records end up in the result and are lost from
  // the list.
  for (int n : numbers) AddTenant(Numbered(n));
  const std::string bytes = EncodeRegister(reg);
  DeleteSpisok(reg);
  // The count has to match the emptied list: AddTenant counts on from it, and MakeCurrent takes it
  // as the way to the top.
  reg.maxRec = 0;
  return bytes;
}

std::vector<int> ListNumbers() {
  std::vector<int> numbers;
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next) {
    int n = 0;
    // Tries the numbers 1 to 99 and stops at the first match. A record that matches none,
    // Numbered(100) among them, keeps 0.
    for (int i = 1; i < 100 && n == 0; ++i) {
      const TenantRecord want = RecordOf(Numbered(i));
      // The cast leaves the list links out of the comparison. Equal texts with different bytes
      // behind a NUL do not match.
      if (std::memcmp(static_cast<const TenantRecord*>(r), &want, sizeof want) == 0) n = i;
    }
    numbers.push_back(n);
  }
  return numbers;
}

CVarsel* AddTenant(const Tenant& t) {
  // A failed append returns null before anything is cleared or stored.
  if (!AppendRecord(reg)) return nullptr;
  // Clearing has to come before the texts, which it would wipe.
  ClearRecordData(reg);
  store(reg.dist->zLastName, sizeof reg.dist->zLastName, t.lastName);
  store(reg.dist->zFirstName, sizeof reg.dist->zFirstName, t.firstName);
  store(reg.dist->zName, sizeof reg.dist->zName, t.name);
  store(reg.dist->zAddr, sizeof reg.dist->zAddr, t.addr);
  return reg.dist;
}

void AddTenants(int n) {
  for (int i = 1; i <= n; ++i) AddTenant(Numbered(i));
}

std::vector<harness::Step> TypedTenant(const Tenant& t) {
  // Besides the letters this makes 11 keys: Insert, an Enter after each of the four fields, and
  // "n" with Enter for each of three services.
  std::vector<harness::Step> steps = {harness::Key(keys::kInsert)};
  for (const std::string* field : {&t.lastName, &t.firstName, &t.name, &t.addr}) {
    for (const harness::Step& s : harness::Typed(*field)) steps.push_back(s);
    steps.push_back(harness::Key(keys::kEnter));
  }
  for (int service = 0; service < 3; ++service) {
    steps.push_back(harness::Key(keys::Char('n')));
    steps.push_back(harness::Key(keys::kEnter));
  }
  return steps;
}

void AddBlankTenants(int n) {
  // The end is looked up once; after that `last` follows the new records.
  CVarsel* last = reg.fdist;
  while (last != nullptr && last->next != nullptr) last = last->next;
  for (int i = 0; i < n; ++i) {
    auto* rec = new CVarsel{};
    // With `adds` at 0 the first record gets -1 and the next -2.
    rec->origin = -1 - reg.adds++;  // added since the base, as AppendRecord adds
    ++reg.added;
    // On an empty list `prev` is null and the record becomes the head.
    rec->prev = last;
    (last == nullptr ? reg.fdist : last->next) = rec;
    // The record must be current before ClearRecordData, which is given the register and not the
    // record.
    last = reg.dist = rec;
    ClearRecordData(reg);
    ++reg.maxRec;
  }
}

CVarsel* Nth(int i) {
  CVarsel* r = reg.fdist;
  // An `i` below 1 gives the first record, one past the end gives null.
  for (int k = 1; k < i && r != nullptr; ++k) r = r->next;
  return r;
}

void StartDesktop() { StartUp(program); }

void OnDesktop::SetUp() {
  harness::FreshProgram();
  StartDesktop();
}

void OnDesktop::TearDown() { harness::FreshProgram(); }

void ShowRegister() {
  DrawWindow(RegisterCaption());
  reg.dist = reg.fdist;
  // The limit gives 13 rows when `bottom` lies 16 below `top`; a shorter list ends the loop
  // earlier. OutputRecord is given no record or row, so `dist` and `curRec` advance together.
  for (reg.curRec = 1; reg.curRec <= win.bottom - win.top - 3 && reg.dist != nullptr; ++reg.curRec) {
    OutputRecord(reg, kRow);
    reg.dist = reg.dist->next;
  }
  reg.curRec = 1;
  reg.dist = reg.fdist;
  // Row 1 is drawn a second time, now highlighted; an empty list has no row to highlight.
  if (reg.dist != nullptr) OutputRecord(reg, kCurrentRow);
}

harness::Step ShownRegister(int n) {
  return harness::Check([n] {
    AddTenants(n);
    ShowRegister();
  });
}

void Move(int n) {
  // At most one of the two loops runs, and neither does for 0.
  for (; n > 0; --n) MoveTo(reg, 2);
  for (; n < 0; ++n) MoveTo(reg, 1);
}

std::string Pad(const std::string& s, int width) {
  int chars = 0;
  // Counts lead bytes, as 10xxxxxx bytes continue a character: "Имя01" has 8 bytes but 5
  // characters, so a width of 13 adds 8 blanks.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++chars;
  return chars >= width ? s : s + std::string(static_cast<std::size_t>(width - chars), ' ');
}

std::string RowOf(const Tenant& t) {
  // 13 + 1 + 13 + 1 + 13 + 1 + 24 = 66 cells. Pad does not cut, so a longer text makes the row
  // wider.
  return Pad(t.lastName, 13) + " " + Pad(t.firstName, 13) + " " + Pad(t.name, 13) + " " +
         Pad(t.addr, 24);
}

std::string EmptyRow() { return std::string(66, ' '); }

const harness::Legend kRegisterLegend = {{'m', 0x5F}, {'r', 0x53}, {'c', 0x0B}, {'b', 0x07}};

Picture RegisterRows(const std::vector<int>& shown, int current, char blank) {
  Picture p;
  for (int row = 1; row <= 13; ++row) {
    const auto index = static_cast<std::size_t>(row - 1);
    // Rows past the end of `shown` count as 0. {1, 2} with current 1 gives one 'c' row, one 'r'
    // row and 11 rows in `blank`; a row without a record stays `blank` even when it is `current`.
    const int n = index < shown.size() ? shown[index] : 0;
    p.text.push_back(n == 0 ? EmptyRow() : RowOf(Numbered(n)));
    p.attrs.push_back(std::string(66, n == 0 ? blank : row == current ? 'c' : 'r'));
  }
  return p;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

std::vector<harness::Step> OpenKeys(const std::string& name) {
  std::vector<harness::Step> steps = {harness::Key(keys::F(3))};
  for (const harness::Step& s : harness::Typed(name)) steps.push_back(s);
  steps.push_back(harness::Key(keys::kEnter));
  return steps;
}

void TheySave(const std::vector<int>& numbers) {
  // The rename puts a finished file in place in one step, and whoever has the old reg.dat open
  // still holds the old file.
  files::WriteFile("reg.dat.theirs", FileOf(numbers));
  // A failed ASSERT leaves this function but not the test that called it.
  ASSERT_EQ(std::rename("reg.dat.theirs", "reg.dat"), 0);
}

void MakeCurrent(int number) {
  // At most `maxRec` - 1 moves lead to the first record from anywhere in the list.
  Move(-reg.maxRec);
  const std::vector<int> list = ListNumbers();
  // The first match wins; a number not in the list moves down once for each record.
  for (std::size_t i = 0; i < list.size() && list[i] != number; ++i) Move(1);
}

void DeleteCurrent() {
  // The row goes through a local variable and back into `curRec`, but ShowRegister then makes the
  // first record current on row 1.
  int row = reg.curRec;
  reg.dist = UnlinkRecord(reg, row);
  reg.curRec = row;
  ShowRegister();
}

}  // namespace tenants
