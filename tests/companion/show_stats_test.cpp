// show and stats: one tenant's fields, the month's figures.
#include <gtest/gtest.h>

#include <cstring>

#include "companion.h"

using namespace companion;

namespace {

// Checks the show and stats commands against one small register of three tenants, written afresh
// for each test. The register is shaped for the edges: two tenants share a last name, one has no
// gas, and one takes no service and so has a sum of 0. The tests compare whole outputs or telling
// lines, and keep status 1, for a tenant that is not there, apart from status 2, for a wrong
// command line. One test builds its own record with raw bytes that typing would not produce.
class ShowStats : public InTempDir {
 protected:
  void SetUp() override {
    // The base class must go first: it moves into the temporary directory, and reg.dat is a
    // relative name.
    InTempDir::SetUp();
    WriteFile("reg.dat", RegisterOf(std::vector<Tenant>{
                             {"Иванов", "Иван", "Иванович", "ул. Мира, 1", true, true, false, "120", "45", ""},
                             {"Петровский", "Пётр", "Петрович", "пр. Ленина, 302-50", false, true, true, "", "30", "7"},
                             {"Иванов", "Анна", "", "ул. Мира, 2", false, false, false, "", "", ""},
                         }));
  }
};

TEST_F(ShowStats, ShowByNumberGivesEveryFieldOneALine) {
  const Result run = Tool({"show", "reg.dat", "2"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Tenant:        2 of 3\n"
            "Last name:     Петровский\n"
            "First name:    Пётр\n"
            "Patronymic:    Петрович\n"
            "Address:       пр. Ленина, 302-50\n"
            "Gas:           no\n"
            "Water:         yes\n"
            "Light:         yes\n"
            "Gas tariff:\n"
            "Water tariff:  30\n"
            "Light tariff:  7\n"
            "Services:      WL\n"
            "Monthly sum:   37\n");
}

TEST_F(ShowStats, ShowByNameFindsTheFirstWithExactlyThatLastName) {
  // Tenants 1 and 3 are both Иванов; the first name Иван shows that the earlier one was taken, not
  // Анна.
  EXPECT_NE(Tool({"show", "reg.dat", "--name", "Иванов"}).out.find("First name:    Иван\n"), std::string::npos);
  // The misses differ in case, in being only the start of the name, and in a character that CP866
  // does not have, which must not be dropped to make a match.
  for (const char* miss : {"иванов", "Иван", "Иванов😀"}) {
    SCOPED_TRACE(miss);
    const Result run = Tool({"show", "reg.dat", "--name", miss});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("tenants-file: reg.dat: no tenant has the last name ") + miss + "\n");
  }
}

TEST_F(ShowStats, ShowOutsideTheListOrWithoutAChoiceIsRefused) {
  // Tenants are numbered from 1, so 0 and 4 are the nearest numbers outside a list of 3.
  for (const char* n : {"0", "4"}) {
    const Result run = Tool({"show", "reg.dat", n});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("tenants-file: reg.dat: no tenant ") + n + ": the register holds 3\n");
  }
  EXPECT_EQ(Tool({"show", "reg.dat"}).status, 2);
  EXPECT_EQ(Tool({"show", "reg.dat", "1", "--name", "Иванов"}).status, 2);
  EXPECT_EQ(Tool({"show", "reg.dat", "x"}).status, 2);
}

TEST_F(ShowStats, RawShowsTheBytesOfFieldsWithMoreBehindTheNulOrNoNul) {
  TenantRecord r = Entered(Numbered(1));
  // The 12 characters and the literal's own NUL fill all 13 bytes of the field: the text ends
  // after Ab, with more bytes behind it.
  std::memcpy(r.zFirstName, "Ab\0secret\0\0\0", 13);
  std::memcpy(r.zAddr, "0123456789012345678901234", 25);  // no NUL
  WriteFile("raw.dat", RegisterOf(std::vector<TenantRecord>{r}));

  const std::string plain = Tool({"show", "raw.dat", "1"}).out;
  EXPECT_NE(plain.find("First name:    Ab  (more behind its NUL: --raw shows it)\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("Address:       0123456789012345678901234  (no NUL: all 25 bytes)\n"), std::string::npos);
  // A typed field keeps blanks behind its NUL, so these must not count as hidden content, or
  // nearly every field would carry the note.
  EXPECT_NE(plain.find("Last name:     Фамилия1\n"), std::string::npos) << "blanks behind a NUL are nothing more";

  const std::string raw = Tool({"show", "raw.dat", "1", "--raw"}).out;
  EXPECT_NE(raw.find("First name:    Ab\n  bytes:       41 62 00 73 65 63 72 65 74 00 00 00 00\n"),
            std::string::npos)
      << raw;
  EXPECT_NE(raw.find("(no NUL: all 25 bytes)\n  bytes:       30 31 32"), std::string::npos);
  EXPECT_EQ(raw.find("Фамилия1\n  bytes"), std::string::npos) << "blanks behind a NUL show no bytes";
}

TEST_F(ShowStats, StatsGivesTheMonthsFigures) {
  const Result run = Tool({"stats", "reg.dat"});
  EXPECT_EQ(run.status, 0) << run.err;
  // 165 + 37 + 0 = 202. The tenant without services counts as the smallest sum; it is not left
  // out.
  EXPECT_EQ(run.out,
            "Tenants               3\n"
            "Gas                   1\n"
            "Water                 2\n"
            "Light                 1\n"
            "Total monthly sum     202\n"
            "Smallest monthly sum  0  tenant 3 (Иванов)\n"
            "Largest monthly sum   165  tenant 1 (Иванов)\n");
  const Result empty = Tool({"stats", "-"}, "");
  EXPECT_EQ(empty.status, 0);
  // An empty register has no smallest sum, shown as a dash so that it differs from a real sum of
  // 0.
  EXPECT_NE(empty.out.find("Smallest monthly sum  -\n"), std::string::npos) << empty.out;
}

}  // namespace
