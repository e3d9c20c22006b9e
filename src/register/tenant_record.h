// tenant_record.h: the tenant record as a value, the blank record a new tenant starts from,
// and the service letters and monthly sum as the entry derives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/bool.h"

// The data of one tenant, texts in code page 866, each NUL-terminated within its field
// unless a file left the NUL out.
struct TenantRecord {
  char zLastName[13];
  char zFirstName[13];
  char zName[13];  // patronymic
  char zAddr[25];
  struct zUslugi {
    BOOL gaz;
    BOOL water;
    BOOL light;
  } zUsl;
  struct zTarif {
    char gaz[5];
    char water[5];
    char light[5];
  } zTar;
  char zUVal[5];  // the letters of the services received, in the order G, W, L
  std::int16_t zMonthInfo;
};

constexpr std::size_t kRecordSize = 96;  // the record's image in memory and in the register file
constexpr int kMaxTenants = 32767;       // the register file counts in a signed 16-bit word

// A text field up to its NUL, or whole when a loaded record left the NUL out: no reader of
// a record goes past a field.
inline std::string FieldText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

// True when the field holds its NUL. memchr looks at a short field in one vector compare,
// with no branch on where the text ends, which varies from tenant to tenant.
inline bool HasNul(const char* field, std::size_t size) {
  return std::memchr(field, '\0', size) != nullptr;
}
template <std::size_t N>
bool HasNul(const char (&field)[N]) {
  return HasNul(field, N);
}

// Writes a text into a field as the line editor leaves it: at most size - 1 characters and
// a NUL, the bytes behind kept; an empty text leaves the field as it was.
inline void PutText(char* field, std::size_t size, std::string_view text) {
  if (text.empty()) return;
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}
template <std::size_t N>
void PutText(char (&field)[N], std::string_view text) {
  PutText(field, N, text);
}

// Gives a record the blank image: every text empty with blanks behind its NUL, every flag
// FALSE, sum 0. The names also end in a NUL after nine blanks; their last two bytes are not
// written.
void ClearRecord(TenantRecord& r);

// A new tenant's record: zeroed, then cleared, as the program appends one.
TenantRecord BlankRecord();

enum class Service { kGas, kWater, kLight };

// A "yes" to a service as the entry takes it: the flag set and the service's letter put in
// zUVal ("G" replaces the text; "W" and "L" are appended while there is room).
void ReceiveService(TenantRecord& r, Service s);

// The letters the entry gives for the record's answers (flags that are TRUE), NUL-terminated.
struct Letters {
  char text[sizeof TenantRecord::zUVal];
};
Letters ServiceLetters(const TenantRecord& r);

// An answer to "is the service received?" as the entry takes it: Y or N in either case.
// Anything else, nothing included, is no answer: the entry waits for one.
enum class ServiceAnswer { kNone, kYes, kNo };
ServiceAnswer AnswerOf(std::string_view text);

// The characters the entry lets a tariff have.
constexpr std::size_t kTariffChars = sizeof(TenantRecord::zTarif::gaz) - 1;

// A tariff text as the entry stores it and check finds it sound: at most kTariffChars
// digits 0-9 and nothing else. Leading zeros are kept as typed ("007" counts as 7); no text
// at all, Enter pressed at once, counts as 0.
bool IsTariffText(std::string_view text);

// A tariff's value as atoi reads it, never reading past the field's five bytes.
int TariffValue(const char* field);

// The three tariffs' values added up (within -2997 and 29997 for texts of four characters).
int TariffSum(const TenantRecord& r);

// The entry's last step: the tariffs added to zMonthInfo, kept in 16 bits.
void AddTariffsToSum(TenantRecord& r);

// The letters and the monthly sum made again from the answers (TRUE: received) and the
// tariffs, as the entry makes them for a new tenant: the letters from blank, the sum from 0.
// A correction's and a merge's tenant, whose answers or tariffs changed, gets them so.
void MakeLettersAndSum(TenantRecord& r);

// Whether two records hold the same as the entry asks it: each text and tariff up to its
// NUL, and each answer (TRUE: yes, anything else: no). The bytes behind a NUL, the letters
// and the sum are not asked, so they do not count: a correction that leaves all this as it
// was is no change.
bool SameEntry(const TenantRecord& a, const TenantRecord& b);
