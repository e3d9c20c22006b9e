// tenants.h: registers built directly in the list for tests, the register window drawn as
// loading a register draws it, and the texts a record row shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "program/3_lists/record.h"

namespace tenants {

// A tenant's texts in UTF-8; they are stored in code page 866.
struct Tenant {
  std::string lastName, firstName, name, addr;
};

// Tenant number i (from 1): "Фамилия01", "Имя01", "Отчество01", "ул. Мира, 01".
Tenant Numbered(int i);

// The record AddTenant(t) appends, as a value.
TenantRecord RecordOf(const Tenant& t);
// A register file of the Numbered tenants in `numbers`, as the program writes it; the list
// is not touched.
std::string FileOf(const std::vector<int>& numbers);
// The register file a save writes of the Numbered tenants in `numbers`: they are appended
// to the list as AddTenant appends them, encoded from it, and the list is emptied again.
std::string SavedFileOf(const std::vector<int>& numbers);
// The Numbered tenant each record of the list is (0 for one that is none of them).
std::vector<int> ListNumbers();

// Appends a cleared record holding the texts of `t` and makes it current. `maxRec` counts it.
CVarsel* AddTenant(const Tenant& t);

// F3, the name typed and Enter: the register `name` opened as a clerk opens it.
std::vector<harness::Step> OpenKeys(const std::string& name);
// Another program saves `numbers` as reg.dat, as every save does: a new file renamed over.
void TheySave(const std::vector<int>& numbers);
// Makes the tenant with that number current, as the arrow keys do.
void MakeCurrent(int number);
// Deletes the current tenant as Delete does, and shows the register.
void DeleteCurrent();

// The records of the Numbered tenants in `numbers`, as RecordOf makes them.
std::vector<TenantRecord> RecordsOf(const std::vector<int>& numbers);
// `r` with its address typed over as the line editor leaves it (the bytes behind kept).
TenantRecord WithAddress(TenantRecord r, const std::string& utf8);
// The steps of all `parts`, one after another.
std::vector<harness::Step> Joined(std::initializer_list<std::vector<harness::Step>> parts);
// F6 over a tenant that receives no service: the names kept, the address typed, the
// answers kept.
std::vector<harness::Step> NewAddressKeys(const std::string& utf8);

// Each test starts from a fresh program that has drawn its start-up screen (StartDesktop),
// and leaves a fresh program behind.
class OnDesktop : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Appends tenants Numbered(1) to Numbered(n).
void AddTenants(int n);

// The keys that add `t` as a clerk does (Insert, the four fields, no service), so that the
// program journals it.
std::vector<harness::Step> TypedTenant(const Tenant& t);

// Links n cleared records behind the last one without walking the list for each, for
// registers of thousands; the last one becomes current.
void AddBlankTenants(int n);

// The i-th record of the list (from 1), or none.
CVarsel* Nth(int i);

// The program's start-up screen: hidden cursor, desktop, status line and menu bar.
void StartDesktop();

// Draws the register window as loading a register does: the first 13 records on rows 1 to
// 13, the first one current and highlighted on row 1.
void ShowRegister();

// A step that appends Numbered(1) to Numbered(n) and shows them, as if a register had just
// been opened while the program runs.
harness::Step ShownRegister(int n);

// Moves the current record down (or up, for negative n) n times, as the arrow keys do.
void Move(int n);

// The 66 cells a record row shows for `t` (texts padded to 13, 13, 13 and 24 cells), UTF-8.
std::string RowOf(const Tenant& t);
// The 66 blanks of a row without a record.
std::string EmptyRow();

// The register window's attributes: 'm' frame and cleared interior 0x5F, 'r' a row 0x53,
// 'c' the current row 0x0B, 'b' a row a scroll uncovered 0x07.
extern const harness::Legend kRegisterLegend;

// The record rows 1 to 13 (columns 6 to 71) as a picture: shown[i] is the number of the
// Numbered tenant on row i + 1, 0 for a row without a record (in attribute `blank`);
// row `current` is the highlighted one.
struct Picture {
  std::vector<std::string> text, attrs;
};
Picture RegisterRows(const std::vector<int>& shown, int current, char blank = 'm');

// Numbers from..to, for RegisterRows.
std::vector<int> Range(int from, int to);

// `s` padded with blanks to `width` characters (UTF-8 aware).
std::string Pad(const std::string& s, int width);

}  // namespace tenants

// Expects the register window's record rows to show RegisterRows(shown, current[, blank]).
#define EXPECT_REGISTER_ROWS(...)                                                   \
  do {                                                                              \
    const tenants::Picture registerRows = tenants::RegisterRows(__VA_ARGS__);       \
    EXPECT_SCREEN(6, 7, registerRows.text, registerRows.attrs, tenants::kRegisterLegend); \
  } while (0)
