// The commands name a tenant's fields as the table of fields does: CSV columns, JSON keys,
// show's labels, list's headings and stats' answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "companion.h"
#include "register/tenant_fields.h"

using namespace companion;

namespace {

// Builds the expected output of export, show, list and stats from kTenantFields, so a changed
// table entry changes the expectation with it. Before each test a register of one tenant is
// written to reg.dat; the tests run the commands on it and assert status 0 before they take the
// output apart.
class Fields : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    WriteFile("reg.dat", RegisterOf(std::vector<Tenant>{
                             {"Иванов", "Иван", "Иванович", "ул. Мира, 1", true, false, true, "1", "", "2"}}));
  }
};

// A newline at the end of the text adds no empty last line, so the size is the number of lines
// printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(Fields, CsvColumnsAndJsonKeysAreTheTablesColumns) {
  std::string header, comma;
  std::vector<std::string> columns;
  for (const TenantField& f : kTenantFields) {
    header += comma + std::string(f.column);
    comma = ",";
    columns.emplace_back(f.column);
  }
  const Result csv = Tool({"export", "reg.dat"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")), header);

  const Result json = Tool({"export", "reg.dat", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // ordered_json keeps the keys as they stand in the text; plain json would sort them and lose the
  // order compared below.
  const auto doc = nlohmann::ordered_json::parse(json.out);
  std::vector<std::string> keys;
  for (const auto& item : doc[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, columns);
}

TEST_F(Fields, ShowLabelsEveryFieldListHeadsTheOnesWithAHeadingAndStatsCountsEachAnswer) {
  const Result show = Tool({"show", "reg.dat", "1"});
  ASSERT_EQ(show.status, 0) << show.err;
  const std::vector<std::string> lines = Lines(show.out);
  // One line comes before the fields, hence the 1 here and lines[i + 1] below; the assert keeps
  // that index in range.
  ASSERT_EQ(lines.size(), 1 + kTenantFields.size());
  for (std::size_t i = 0; i < kTenantFields.size(); ++i)
    EXPECT_EQ(lines[i + 1].substr(0, kTenantFields[i].label.size() + 1), std::string(kTenantFields[i].label) + ":");

  const Result list = Tool({"list", "reg.dat"});
  ASSERT_EQ(list.status, 0) << list.err;
  const std::string heading = Lines(list.out).at(0);
  for (const TenantField& f : kTenantFields) {
    // An empty heading would be found at position 0 of any line and prove nothing.
    if (f.heading.empty()) continue;
    EXPECT_NE(heading.find(std::string(f.heading)), std::string::npos) << f.heading;
  }

  const Result stats = Tool({"stats", "reg.dat"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  for (const TenantField& f : kTenantFields) {
    if (f.kind != FieldKind::kAnswer) continue;
    // The newline ties the label to the start of a line, the space to its end.
    EXPECT_NE(stats.out.find("\n" + std::string(f.label) + " "), std::string::npos) << f.label;
  }
}

}  // namespace
