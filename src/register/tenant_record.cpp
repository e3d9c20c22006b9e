// The blank record and the entry's derived fields.
#include "register/tenant_record.h"

namespace {

// Appends a service letter to zUVal, which holds at most the three letters and a NUL.
void appendLetter(char* letters, char letter) {
  std::size_t n = 0;
  while (n < sizeof TenantRecord::zUVal && letters[n] != '\0') ++n;
  if (n + 1 >= sizeof TenantRecord::zUVal) return;
  letters[n] = letter;
  letters[n + 1] = '\0';
}

}  // namespace

void ClearRecord(TenantRecord& r) {
  auto blank = [](char* field, std::size_t blanks) {
    field[0] = '\0';
    std::memset(field + 1, ' ', blanks);
  };
  for (char* name : {r.zLastName, r.zFirstName, r.zName}) {
    blank(name, 9);
    name[10] = '\0';
  }
  blank(r.zAddr, 24);
  r.zUsl = {FALSE, FALSE, FALSE};
  blank(r.zTar.gaz, 4);
  blank(r.zTar.water, 4);
  blank(r.zTar.light, 4);
  blank(r.zUVal, 4);
  r.zMonthInfo = 0;
}

TenantRecord BlankRecord() {
  TenantRecord r{};
  ClearRecord(r);
  return r;
}

void ReceiveService(TenantRecord& r, Service s) {
  switch (s) {
    case Service::kGas:
      r.zUsl.gaz = TRUE;
      std::strcpy(r.zUVal, "G");
      break;
    case Service::kWater:
      r.zUsl.water = TRUE;
      appendLetter(r.zUVal, 'W');
      break;
    case Service::kLight:
      r.zUsl.light = TRUE;
      appendLetter(r.zUVal, 'L');
      break;
  }
}

Letters ServiceLetters(const TenantRecord& r) {
  TenantRecord probe{};  // all zero, so the letters start blank; only they are read back
  if (r.zUsl.gaz == TRUE) ReceiveService(probe, Service::kGas);
  if (r.zUsl.water == TRUE) ReceiveService(probe, Service::kWater);
  if (r.zUsl.light == TRUE) ReceiveService(probe, Service::kLight);
  Letters letters;
  std::memcpy(letters.text, probe.zUVal, sizeof letters.text);
  return letters;
}

ServiceAnswer AnswerOf(std::string_view text) {
  if (text.size() != 1) return ServiceAnswer::kNone;
  if (text[0] == 'Y' || text[0] == 'y') return ServiceAnswer::kYes;
  if (text[0] == 'N' || text[0] == 'n') return ServiceAnswer::kNo;
  return ServiceAnswer::kNone;
}

bool IsTariffText(std::string_view text) {
  if (text.size() > kTariffChars) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// atoi's reading, within the field: white space skipped, a sign, the digits up to the
// first other byte. Five bytes at most, so no overflow.
int TariffValue(const char* field) {
  // the NUL is neither white space, nor a sign, nor a digit: it ends the reading
  constexpr std::size_t n = sizeof TenantRecord::zTarif::gaz;
  std::size_t i = 0;
  while (i < n && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
  const bool negative = i < n && field[i] == '-';
  if (i < n && (field[i] == '-' || field[i] == '+')) ++i;
  int value = 0;
  for (; i < n && field[i] >= '0' && field[i] <= '9'; ++i) value = value * 10 + (field[i] - '0');
  return negative ? -value : value;
}

int TariffSum(const TenantRecord& r) {
  return TariffValue(r.zTar.gaz) + TariffValue(r.zTar.water) + TariffValue(r.zTar.light);
}

void AddTariffsToSum(TenantRecord& r) {
  r.zMonthInfo = static_cast<std::int16_t>(r.zMonthInfo + TariffSum(r));
}

void MakeLettersAndSum(TenantRecord& r) {
  const TenantRecord blank = BlankRecord();
  std::memcpy(r.zUVal, blank.zUVal, sizeof r.zUVal);
  const BOOL gaz = r.zUsl.gaz, water = r.zUsl.water, light = r.zUsl.light;
  if (gaz == TRUE) ReceiveService(r, Service::kGas);
  if (water == TRUE) ReceiveService(r, Service::kWater);
  if (light == TRUE) ReceiveService(r, Service::kLight);
  r.zMonthInfo = 0;
  AddTariffsToSum(r);
}

bool SameEntry(const TenantRecord& a, const TenantRecord& b) {
  const auto same = [](const auto& x, const auto& y) { return FieldText(x) == FieldText(y); };
  const auto yes = [](BOOL flag) { return flag == TRUE; };
  return same(a.zLastName, b.zLastName) && same(a.zFirstName, b.zFirstName) && same(a.zName, b.zName) &&
         same(a.zAddr, b.zAddr) && yes(a.zUsl.gaz) == yes(b.zUsl.gaz) && yes(a.zUsl.water) == yes(b.zUsl.water) &&
         yes(a.zUsl.light) == yes(b.zUsl.light) && same(a.zTar.gaz, b.zTar.gaz) && same(a.zTar.water, b.zTar.water) &&
         same(a.zTar.light, b.zTar.light);
}
