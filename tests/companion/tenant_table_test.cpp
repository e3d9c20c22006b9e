// Tenants as table rows: the values export writes, and every check import makes before it
// builds a record.
#include "tenant_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "csv_io.h"
#include "json_reference.h"
#include "base/cp866.h"
#include "register/record_image.h"

namespace {

using Fields = std::vector<std::string>;

// Checks the conversion between tenant records and table rows in both directions. For export, the
// rows written straight from a record must equal what a slower path gives: table::Values fed to
// csv::Writer, or the object from reference::JsonObject. For import, the Import helper passes the
// header first and then the rows, and gathers the reports, the records and the final verdict in an
// Outcome. Random records come from fixed seeds, so a failing one can be made again.
const Fields kHeader(table::kColumns.begin(), table::kColumns.end());

// Records may be present while ok is false: good rows are built even when others are refused.
struct Outcome {
  std::vector<std::string> reports;
  std::vector<TenantRecord> records;
  bool ok = false;
};

// The header, then each row on the next line.
Outcome Import(const Fields& header, const std::vector<Fields>& rows, bool ignoreExtra = false,
           int room = kMaxTenants) {
  Outcome run;
  table::Importer importer([&](const std::string& what) { run.reports.push_back(what); },
                           ignoreExtra, room);
  if (importer.header(1, header))
    for (std::size_t i = 0; i < rows.size(); ++i) importer.row(static_cast<long>(i) + 2, rows[i]);
  run.records = importer.records();
  run.ok = importer.ok();
  return run;
}

// Gas and light are received, at 100 and 25, and the answers mix upper and lower case. The last
// two cells stand in the derived columns and hold nonsense, to show that import does not take them
// over.
Fields Row(std::string last = "Иванов") {
  return {last, "Иван", "Петрович", "ул. Мира, 5", "Y", "n", "y", "100", "", "25", "junk", "x"};
}

TEST(TenantTable, ValuesAreTheTextsUpToTheirNulTheAnswersAndTheSum) {
  TenantRecord r = BlankRecord();
  PutText(r.zLastName, cp866::fromUtf8("Ёлкин"));
  std::memset(r.zFirstName, 'A', sizeof r.zFirstName);  // no NUL: the whole field
  PutText(r.zAddr, cp866::fromUtf8("ул. \"Мира\", 5"));
  ReceiveService(r, Service::kWater);
  // The text is exported as it stands, while the sum counts only its leading digits, 12.
  PutText(r.zTar.water, "12a");
  AddTariffsToSum(r);
  const auto v = table::Values(r);
  const std::array<std::string, 12> expected = {
      "Ёлкин", "AAAAAAAAAAAAA", "", "ул. \"Мира\", 5", "N", "Y", "N", "", "12a", "", "W", "12"};
  EXPECT_EQ(v, expected);
}

// Export's rows, made straight from the record, are what the CSV writer makes of the values:
// records of random bytes (quotes, delimiters, line-end and control bytes, texts without
// their NUL, any words) with delimiters that are also letters, digits, a sign or a blank.
TEST(TenantTable, CsvRowsAreWhatTheWriterWritesOfTheValues) {
  std::mt19937 random(20240611);
  const char bytes[] = {'"', ',', ';', '\t', 'Y', 'N', '1', '-', ' ', '\n', '\r', 'a', '\0', '\x0D', '\xA0', '\xF0'};
  // Letters, digits and the minus sign can occur in an answer, a tariff or the sum, so with these
  // delimiters even such plain fields may need quoting.
  for (const char delimiter : {',', ';', '\t', 'Y', 'N', '1', '-', ' ', '|'}) {
    const table::CsvRows rows(delimiter);
    for (int n = 0; n < 2000; ++n) {
      TenantRecord r = BlankRecord();
      auto* image = reinterpret_cast<unsigned char*>(&r);
      // About one byte in three is random; the others come from the list, so that quotes, line
      // ends and NULs turn up often in fields this short.
      for (std::size_t i = 0; i < sizeof r; ++i)
        image[i] = random() % 3 == 0 ? static_cast<unsigned char>(random()) : static_cast<unsigned char>(bytes[random() % sizeof bytes]);
      // Random bytes hardly ever make a whole word 0 or 1, so every second record gets a plain gas
      // answer.
      if (n % 2 == 0) r.zUsl.gaz = static_cast<BOOL>(random() % 2);
      std::string expected;
      csv::Writer w(expected, delimiter);
      for (const std::string& value : table::Values(r)) w.field(value);
      w.endRow();
      // The buffer has exactly the size the class promises to be enough. put returns the end of
      // the row, which gives its length.
      char out[table::CsvRows::kMostBytes];
      const char* end = rows.put(r, out);
      ASSERT_EQ(std::string(out, static_cast<std::size_t>(end - out)), expected)
          << "delimiter '" << delimiter << "', record " << n;
    }
  }
}

// Records whose texts between them hold every byte of code page 866 but NUL, a run of each
// in turn, and records of random bytes as above: hostile fields for both writers.
std::vector<TenantRecord> HostileRecords() {
  std::vector<TenantRecord> records;
  // The start moves by 7, less than the length of a name field, so the runs overlap from record to
  // record and no byte value is skipped.
  for (int first = 1; first < 256; first += 7) {
    TenantRecord r = BlankRecord();
    auto* image = reinterpret_cast<unsigned char*>(&r);
    // The remainder keeps the values within 1 to 255, so no field has a NUL and each text fills
    // its whole field. With first at 253, the bytes run 253, 254, 255 and then 1 again.
    for (std::size_t i = 0; i < sizeof r; ++i) image[i] = static_cast<unsigned char>(1 + (first - 1 + i) % 255);
    records.push_back(r);
  }
  std::mt19937 random(20270104);
  // Weighted towards what JSON must escape (the quote, the backslash, control bytes), with the
  // slash and 0x7F beside them.
  const char bytes[] = {'"', '\\', '/', ',', '\n', '\r', '\t', '\x01', '\x1F', '\x7F', '\0', '\xA0', '\xE0', '\xF0', 'a'};
  for (int n = 0; n < 2000; ++n) {
    TenantRecord r = BlankRecord();
    auto* image = reinterpret_cast<unsigned char*>(&r);
    for (std::size_t i = 0; i < sizeof r; ++i)
      image[i] = random() % 3 == 0 ? static_cast<unsigned char>(random()) : static_cast<unsigned char>(bytes[random() % sizeof bytes]);
    records.push_back(r);
  }
  return records;
}

// Export's JSON objects, made straight from the record, are what nlohmann's ordered object
// of the values dumps (as export once built one for every row).
TEST(TenantTable, JsonRowsAreWhatNlohmannDumpsOfTheValues) {
  const table::JsonRows rows;
  for (const TenantRecord& r : HostileRecords()) {
    char out[table::JsonRows::kMostBytes];
    const char* end = rows.put(r, out);
    ASSERT_EQ(std::string(out, static_cast<std::size_t>(end - out)), reference::JsonObject(r));
  }
}

TEST(TenantTable, CsvRowsOfHostileFieldsAreWhatTheWriterWrites) {
  for (const char delimiter : {',', ';', '\t', ' ', '|'}) {
    const table::CsvRows rows(delimiter);
    // The generator's seed is fixed inside HostileRecords, so each delimiter meets the same
    // records.
    for (const TenantRecord& r : HostileRecords()) {
      std::string expected;
      csv::Writer w(expected, delimiter);
      for (const std::string& value : table::Values(r)) w.field(value);
      w.endRow();
      char out[table::CsvRows::kMostBytes];
      const char* end = rows.put(r, out);
      ASSERT_EQ(std::string(out, static_cast<std::size_t>(end - out)), expected) << "delimiter '" << delimiter << "'";
    }
  }
}

TEST(TenantTable, ARowBecomesTheRecordTheEntryMakes) {
  const Outcome run = Import(kHeader, {Row()});
  ASSERT_TRUE(run.ok) << (run.reports.empty() ? "" : run.reports[0]);
  ASSERT_EQ(run.records.size(), 1u);
  TenantRecord expected = BlankRecord();
  PutText(expected.zLastName, cp866::fromUtf8("Иванов"));
  PutText(expected.zFirstName, cp866::fromUtf8("Иван"));
  PutText(expected.zName, cp866::fromUtf8("Петрович"));
  PutText(expected.zAddr, cp866::fromUtf8("ул. Мира, 5"));
  ReceiveService(expected, Service::kGas);
  ReceiveService(expected, Service::kLight);
  PutText(expected.zTar.gaz, "100");
  PutText(expected.zTar.light, "25");
  AddTariffsToSum(expected);
  // Both records are compared in their encoded form, the bytes a register would hold, not as
  // structs in memory.
  std::uint8_t got[kRecordSize], want[kRecordSize];
  EncodeRecord(run.records[0], got);
  EncodeRecord(expected, want);
  EXPECT_EQ(0, std::memcmp(got, want, kRecordSize)) << "services GL and sum 125, not the CSV's";
  EXPECT_EQ(run.records[0].zMonthInfo, 125);
}

TEST(TenantTable, ColumnsComeInAnyOrderAndTheDerivedOnesMayBeLeftOut) {
  const Fields header = {"light_tariff", "light", "address", "patronymic", "first_name",
                         "last_name", "water_tariff", "water", "gas_tariff", "gas"};
  // The cells follow the header above: light at 7 is the one service, and the empty texts are
  // accepted. The letter and the sum come out although the header has no column for either.
  const Outcome run = Import(header, {{"7", "Y", "", "", "", "Ким", "", "N", "", "n"}});
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.records.size(), 1u);
  EXPECT_EQ(FieldText(run.records[0].zUVal), "L");
  EXPECT_EQ(run.records[0].zMonthInfo, 7);
}

TEST(TenantTable, EveryBadCellOfEveryRowIsToldWithItsLineAndColumn) {
  const std::string longAddress = "ул. Ленина, дом 5, кв. 127";  // 26 characters
  Fields wide = Row();
  wide.push_back("extra");
  const std::vector<Fields> rows = {
      Row("Иванов-Петросян"),                                                        // line 2
      Row(),                                                                         // line 3, good
      {"A", "€uro", "Tab\there", longAddress, "yes", "N", "", "12345", "1", "", "", ""},  // line 4
      {std::string("N\0ul", 4), "\xFF", "\xC0\xAF", "", "N", "", "N", "", "", "", "", ""},  // line 5
      wide,                                                                          // line 6
      Row("Ok"),                                                                     // line 7, good
  };
  const Outcome run = Import(kHeader, rows);
  // Reports come row by row and, within a row, in column order. The tariff 12345 is still checked
  // although the gas answer beside it is bad.
  const std::vector<std::string> expected = {
      "line 2, column last_name: 15 characters, at most 12",
      "line 4, column first_name: \"€\" (U+20AC) is not in code page 866",
      "line 4, column patronymic: (U+0009) is not in code page 866",
      "line 4, column address: 26 characters, at most 24",
      "line 4, column gas: \"yes\", expected Y or N",
      "line 4, column light: nothing, expected Y or N",
      "line 4, column gas_tariff: \"12345\", expected at most 4 digits",
      "line 4, column water_tariff: a tariff for a service not received (water is N)",
      "line 5, column last_name: a NUL byte",
      "line 5, column first_name: not UTF-8 (the byte 0xFF at byte 1)",
      "line 5, column patronymic: not UTF-8 (the byte 0xC0 at byte 1)",
      "line 5, column water: nothing, expected Y or N",
      "line 6: 13 fields, the header has 12",
  };
  EXPECT_EQ(run.reports, expected);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.records.size(), 2u) << "the good rows are still built";
}

TEST(TenantTable, TheLimitsThemselvesAreAccepted) {
  Fields row = Row("Ёёёёёёёёёёёё");            // 12 letters, 24 bytes of UTF-8
  row[3] = "╔";                                // 24 box-drawing characters, 3 bytes each
  // One corner, 22 bars and one corner make 24 characters but 72 bytes of UTF-8, so a limit
  // counted in UTF-8 bytes would refuse this row.
  for (int i = 0; i < 22; ++i) row[3] += "═";
  row[3] += "╗";
  row[7] = "9999";
  const Outcome run = Import(kHeader, {row});
  ASSERT_TRUE(run.ok) << (run.reports.empty() ? "" : run.reports[0]);
  EXPECT_EQ(FieldText(run.records[0].zLastName), cp866::fromUtf8("Ёёёёёёёёёёёё"));
  EXPECT_EQ(FieldText(run.records[0].zAddr).size(), 24u);
}

TEST(TenantTable, AHeaderWithUnknownRepeatedOrMissingColumnsStopsTheImport) {
  Fields header = kHeader;
  header.push_back("notes");
  header.push_back("gas");
  // Index 3 is still the address, as the two names were added at the end. The row no longer fits
  // the header's 13 names, but it is never looked at.
  header.erase(header.begin() + 3);  // address
  const Outcome run = Import(header, {Row()});
  const std::vector<std::string> expected = {
      "line 1: unknown column \"notes\" (--ignore-extra leaves such columns out)",
      "line 1: column \"gas\" twice",
      "line 1: no column \"address\"",
  };
  EXPECT_EQ(run.reports, expected);
  EXPECT_TRUE(run.records.empty());

  Fields extra = kHeader;
  // The escape byte must come out as the four characters \x1B, since printed raw it would act on
  // the terminal.
  extra.push_back("notes\x1B[2J");
  Fields row = Row();
  row.push_back("whatever");
  const Outcome ignored = Import(extra, {row}, true);
  EXPECT_TRUE(ignored.ok);
  EXPECT_EQ(ignored.records.size(), 1u);
  // The same header without the flag is refused. at throws if there is no report, where an index
  // would read past the end.
  EXPECT_EQ(Import(extra, {row}).reports.at(0),
            "line 1: unknown column \"notes\\x1B[2J\" (--ignore-extra leaves such columns out)")
      << "a name is never shown raw";
}

TEST(TenantTable, RowsPastTheRoomAreCountedNotKept) {
  // Room for two, and a callback that drops the reports. The third row has no bad cell, so being
  // past the room is enough to make ok false, while rows still counts it.
  table::Importer importer([](const std::string&) {}, false, 2);
  ASSERT_TRUE(importer.header(1, kHeader));
  for (long line = 2; line < 5; ++line) importer.row(line, Row());
  EXPECT_EQ(importer.rows(), 3);
  EXPECT_EQ(importer.records().size(), 2u);
  EXPECT_FALSE(importer.ok());
}

}  // namespace
