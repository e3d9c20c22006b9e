// tenant_table.h: a tenant as a row of named columns in UTF-8 (what export writes and
// import reads), and the checks that turn such rows and values back into records as the
// entry builds them. Four files: the values (tenant_table_values.cpp), export's rows
// (tenant_table_rows.cpp), the importer (tenant_table_importer.cpp) and the checks of one
// value (tenant_table_checks.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "register/tenant_fields.h"
#include "register/tenant_record.h"

namespace table {

// The columns in the order export writes them (the fields' order); import takes them in
// any order.
constexpr std::array<std::string_view, kTenantFieldCount> kColumns = [] {
  std::array<std::string_view, kTenantFieldCount> names{};
  for (std::size_t c = 0; c < names.size(); ++c) names[c] = kTenantFields[c].column;
  return names;
}();

// A record's values in the order of kColumns: each text up to its NUL (the whole field when
// it has none) in UTF-8, the services as Y or N, the sum in decimal.
std::array<std::string, kTenantFieldCount> Values(const TenantRecord& r);

// Every byte of a text at most 3 bytes of UTF-8, a number at most 6 characters, and one
// more byte to copy 4 at a time.
constexpr std::size_t kValueBytes = [] {
  std::size_t n = 1;
  for (const TenantField& f : kTenantFields)
    n += IsText(f.kind) ? 3 * f.size : f.kind == FieldKind::kSum ? 6 : 0;
  return n;
}();

// The same values as views into a buffer of their own, filled by PutValues: no string is
// made for them, so a whole register is written without an allocation a value.
struct ValueViews {
  std::array<std::string_view, kTenantFieldCount> values;
  char bytes[kValueBytes];
};
void PutValues(const TenantRecord& r, ValueViews& out);

// The CSV rows of records exactly as csv::Writer writes their Values with the delimiter
// (quoted only where the writer quotes), made straight from each record into a buffer, so
// that a register's rows are written at the speed of their bytes.
class CsvRows {
 public:
  explicit CsvRows(char delimiter);
  // The most bytes a row takes: every value at its longest (an answer one byte) and quoted,
  // the delimiters, CR LF, and room to copy 4 bytes at a time.
  static constexpr std::size_t kMostBytes = kValueBytes + FieldsOfKind(FieldKind::kAnswer) + 3 * kTenantFieldCount + 2 + 4;
  // Writes the row of `r`, ended by CR LF, at `out`, which has room for kMostBytes; returns
  // where the row ends.
  char* put(const TenantRecord& r, char* out) const;

 private:
  struct Utf8 {
    char bytes[4];
    std::uint8_t size;
    bool quoted;  // a field holding the character is quoted
  };
  std::array<Utf8, 256> utf8_{};
  char delimiter_;
};

// The JSON objects of records exactly as nlohmann::ordered_json dumps them compactly, with
// ensure_ascii off ({"last_name":"...",...,"monthly_sum":465}: the columns' names as keys,
// the values of Values, the sum a number), made straight from each record into a buffer
// with no object built for it.
class JsonRows {
 public:
  JsonRows();
  // Every byte of a text at most 6 bytes escaped ("\u001f"), a number at most 6, the keys
  // with their quotes, colons and commas, the braces, and room to copy 8 bytes at a time.
  static constexpr std::size_t kMostBytes = [] {
    std::size_t n = 2 + 8;
    for (const TenantField& f : kTenantFields)
      n += f.column.size() + 4 + (IsText(f.kind) ? 6 * f.size + 2 : f.kind == FieldKind::kSum ? 6 : 3);
    return n;
  }();
  // Writes the object of `r` at `out`, which has room for kMostBytes; returns its end.
  char* put(const TenantRecord& r, char* out) const;

 private:
  struct Escaped {
    char bytes[7];
    std::uint8_t size;
  };
  std::array<Escaped, 256> escaped_{};
  std::array<std::string, kTenantFieldCount> keys_;  // `{"key":` or `,"key":`
};

// Builds records from the rows of a table: the header first, then one row per tenant. Each
// problem is told to `report` as it is found ("line 17, column address: 27 characters, at
// most 24"), every bad row is told, and the good rows are kept as records.
class Importer {
 public:
  using Report = std::function<void(const std::string&)>;
  // Takes each record as soon as its row is found good, in place of keeping it.
  using Keep = std::function<void(const TenantRecord&)>;
  Importer(Report report, bool ignoreExtra, int room = kMaxTenants, Keep keep = nullptr);

  // False when the header cannot be read as one (unknown, repeated or missing columns, or
  // names that are columns only when split at another separator, which is told alone): no
  // row can be checked then.
  bool header(long line, const std::vector<std::string>& names);
  void row(long line, const std::string_view* fields, std::size_t size);
  void row(long line, const std::vector<std::string>& fields);

  // The rows taken, more than the room included (they are counted, not kept).
  long rows() const { return rows_; }
  bool ok() const { return problems_ == 0 && rows_ <= room_; }
  // The records kept, when no Keep takes them.
  const std::vector<TenantRecord>& records() const { return records_; }

 private:
  void problem(long line, std::string_view column, const std::string& what);
  bool text(long line, std::string_view column, std::string_view utf8, std::size_t most,
            char* bytes, std::size_t& n);

  Report report_;
  bool ignoreExtra_;
  int room_;
  std::array<int, kTenantFieldCount> at_{};  // the field number of each column, -1 when absent
  std::size_t width_ = 0;
  long rows_ = 0;
  long problems_ = 0;
  Keep keep_;
  std::vector<TenantRecord> records_;
};

// ---------------------------------------------------------------- one value
// (tenant_table_checks.cpp)

// A text for a message: printable characters as they are, any other byte as \xNN, cut
// after 40 characters.
std::string Shown(std::string_view bytes);

// Puts the code page 866 bytes of a UTF-8 text into `bytes` (room for `most`), no NUL
// after them; `n` counts its characters, also those past the room. False, with the reason
// in `why` ("27 characters, at most 24", a NUL, bytes that are no UTF-8, a character that
// code page 866 lacks), when the text does not fit or cannot be written in the code page.
bool TextBytes(std::string_view utf8, std::size_t most, char* bytes, std::size_t& n, std::string& why);

// The reason an answer that AnswerOf finds none is refused.
std::string NoAnswer(std::string_view answer);
// The reason a tariff given for a service not received is refused.
std::string TariffNotReceived(Service s);
// The reason a tariff that is not IsTariffText is refused, with the number the register
// counts such a text as (an older register may hold one, and its export writes it as
// stored) and what to write instead.
std::string RefusedTariff(std::string_view tariff);

}  // namespace table
