// The record image, the blank record and the entry's derived fields.
#include "register/tenant_record.h"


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

// Appends a service letter to zUVal, which holds at most the three letters and a NUL.
void appendLetter(char* letters, char letter) {
  std::size_t n = 0;
  while (n < sizeof TenantRecord::zUVal && letters[n] != '\0') ++n;
  if (n + 1 >= sizeof TenantRecord::zUVal) return;
  letters[n] = letter;
  letters[n + 1] = '\0';
}

}  // namespace

// Offsets: names 0, 13, 26, address 39, services 64-69, tariffs 70-84, letters 85, sum 90,
// link words 92 and 94.
void EncodeRecord(const TenantRecord& r, std::uint8_t* image) {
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

void DecodeRecord(const std::uint8_t* image, TenantRecord& r) {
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
int TariffValue(const char (&field)[5]) {
  // the NUL is neither white space, nor a sign, nor a digit: it ends the reading
  constexpr std::size_t n = sizeof field;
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
