// tenant_fields.h: a tenant's fields as one table (where each lies in the record and its
// image, the kind of value it holds, and the names the commands give it), walked by the
// record image and by every command that shows, checks, exports or imports a tenant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "base/i18n.h"
#include "register/tenant_record.h"

enum class FieldKind {
  kText,     // a text of code page 866 ended by its NUL, as typed
  kAnswer,   // whether a service is received: a 16-bit BOOL
  kTariff,   // a service's tariff as typed: a text of at most kTariffChars digits
  kLetters,  // the letters of the services received: a text the answers give
  kSum,      // the monthly sum, a signed 16-bit number the tariffs give
};

// The kinds whose bytes are a NUL-terminated text.
constexpr bool IsText(FieldKind k) {
  return k == FieldKind::kText || k == FieldKind::kTariff || k == FieldKind::kLetters;
}
// The kinds that are 16-bit little-endian words in the image.
constexpr bool IsWord(FieldKind k) { return k == FieldKind::kAnswer || k == FieldKind::kSum; }
// The kinds import takes as they are written; the others it works out from them.
constexpr bool IsTyped(FieldKind k) { return k != FieldKind::kLetters && k != FieldKind::kSum; }

struct TenantField {
  std::string_view name;  // the record's member
  std::size_t offset;     // in the record and in its image, which share one layout
  std::size_t size;
  std::string_view column;   // the CSV column and the JSON key
  // The names people read, in English and marked for the catalog: i18n::Text gives them in
  // the reader's language.
  std::string_view label;    // show's label; check names the field the same, in lower case
  std::string_view heading;  // list's column heading; empty: list leaves the field out
  FieldKind kind;
  std::optional<Service> service;  // whose answer or tariff it is
};

// A row's member: its name, offset and size, from the record itself.
#define TENANT_FIELD(member) #member, offsetof(TenantRecord, member), sizeof(TenantRecord{}.member)

// The rows stand in the image's order, which is also the order of the CSV's columns and of
// show's lines. A new field is a member of TenantRecord and a row here.
inline constexpr std::array kTenantFields = {
    TenantField{TENANT_FIELD(zLastName), "last_name", N_("Last name"), N_("Last name"), FieldKind::kText, {}},
    TenantField{TENANT_FIELD(zFirstName), "first_name", N_("First name"), N_("First name"), FieldKind::kText, {}},
    TenantField{TENANT_FIELD(zName), "patronymic", N_("Patronymic"), N_("Patronymic"), FieldKind::kText, {}},
    TenantField{TENANT_FIELD(zAddr), "address", N_("Address"), N_("Address"), FieldKind::kText, {}},
    TenantField{TENANT_FIELD(zUsl.gaz), "gas", N_("Gas"), "", FieldKind::kAnswer, Service::kGas},
    TenantField{TENANT_FIELD(zUsl.water), "water", N_("Water"), "", FieldKind::kAnswer, Service::kWater},
    TenantField{TENANT_FIELD(zUsl.light), "light", N_("Light"), "", FieldKind::kAnswer, Service::kLight},
    TenantField{TENANT_FIELD(zTar.gaz), "gas_tariff", N_("Gas tariff"), N_("Gas"), FieldKind::kTariff, Service::kGas},
    TenantField{TENANT_FIELD(zTar.water), "water_tariff", N_("Water tariff"), N_("Water"), FieldKind::kTariff,
                Service::kWater},
    TenantField{TENANT_FIELD(zTar.light), "light_tariff", N_("Light tariff"), N_("Light"), FieldKind::kTariff,
                Service::kLight},
    TenantField{TENANT_FIELD(zUVal), "services", N_("Services"), N_("Services"), FieldKind::kLetters, {}},
    TenantField{TENANT_FIELD(zMonthInfo), "monthly_sum", N_("Monthly sum"), N_("Sum"), FieldKind::kSum, {}},
};
#undef TENANT_FIELD

constexpr std::size_t kTenantFieldCount = kTenantFields.size();

// The two words of the DOS program's list links close the image, after the fields.
constexpr std::size_t kLinkWordsOffset = kRecordSize - 4;

namespace tenant_fields_detail {
constexpr bool liesEndToEnd() {
  std::size_t at = 0;
  for (const TenantField& f : kTenantFields) {
    if (f.offset != at || f.size == 0 || (IsWord(f.kind) && f.size != 2)) return false;
    at += f.size;
  }
  return at == kLinkWordsOffset;
}
}  // namespace tenant_fields_detail

// The record holds the fields end to end, as the image does, and nothing else: a member
// without a row, a row out of order or padding between members stops the build here.
static_assert(tenant_fields_detail::liesEndToEnd(), "the fields do not lie end to end up to the links");
static_assert(sizeof(TenantRecord) == kLinkWordsOffset, "a member of TenantRecord has no row");

// A row known at compile time: its kind, offset and size are constants of the type, so a
// walk over them compiles to the copies and tests of the fields themselves.
template <std::size_t I>
struct FieldOf {
  static constexpr std::size_t index = I;
  static constexpr FieldKind kind = kTenantFields[I].kind;
  static constexpr std::size_t offset = kTenantFields[I].offset;
  static constexpr std::size_t size = kTenantFields[I].size;
  static constexpr const TenantField& row() { return kTenantFields[I]; }
};

// Calls `f` with the FieldOf of every row in the table's order, with no loop at run time:
//   ForEachField([&](auto field) { if constexpr (field.kind == FieldKind::kText) ...; });
template <typename F, std::size_t... I>
constexpr void ForEachFieldIn(F&& f, std::index_sequence<I...>) {
  (f(FieldOf<I>{}), ...);
}
template <typename F>
constexpr void ForEachField(F&& f) {
  ForEachFieldIn(f, std::make_index_sequence<kTenantFieldCount>{});
}

// A field's bytes in a record; `field` is a TenantField or a FieldOf.
template <typename Field>
char* FieldBytes(TenantRecord& r, const Field& field) {
  return reinterpret_cast<char*>(&r) + field.offset;
}
template <typename Field>
const char* FieldBytes(const TenantRecord& r, const Field& field) {
  return reinterpret_cast<const char*>(&r) + field.offset;
}

// A word field's value (an answer as its BOOL's number, or the sum).
template <typename Field>
std::int16_t FieldWord(const TenantRecord& r, const Field& field) {
  std::int16_t v;
  std::memcpy(&v, FieldBytes(r, field), sizeof v);
  return v;
}
template <typename Field>
void SetFieldWord(TenantRecord& r, const Field& field, std::int16_t v) {
  std::memcpy(FieldBytes(r, field), &v, sizeof v);
}

// The number of rows of a kind.
constexpr std::size_t FieldsOfKind(FieldKind k) {
  std::size_t n = 0;
  for (const TenantField& f : kTenantFields) n += f.kind == k;
  return n;
}

// The services: each has its answer and its tariff, and Service numbers them from 0.
constexpr std::size_t kServices = FieldsOfKind(FieldKind::kAnswer);
static_assert(FieldsOfKind(FieldKind::kTariff) == kServices, "a service without its tariff");

// The tariff of service `s` in a record, as its field's bytes.
inline const char* TariffOf(const TenantRecord& r, Service s) {
  for (const TenantField& f : kTenantFields)
    if (f.kind == FieldKind::kTariff && f.service == s) return FieldBytes(r, f);
  return nullptr;
}
