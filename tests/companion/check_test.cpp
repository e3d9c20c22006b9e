// check: every finding one line, exit 1 when any; --repair writes what the program loads,
// mended, and says what it changed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "companion.h"
#include "base/byte_hash.h"
#include "register/changes.h"
#include "files/journal.h"
#include "program/3_lists/record.h"
#include "program/3_lists/list_bytes.h"

using namespace companion;

namespace {

// The base data the damage cases start from. The third tenant is the one most cases change: its
// gas answer is no with an empty tariff, water is 30 and light 7, so its sound sum is 37 and its
// sound service letters are "WL". Changing these values changes the expected texts below.
std::vector<TenantRecord> ThreeTenants() {
  return {Entered(Numbered(1)), Entered(Numbered(2)),
          Entered({"Петровский", "Пётр", "Петрович", "пр. Ленина, 302-50", false, true, true, "", "30", "7"})};
}

// The register with record `i` (from 0) changed by `change`.
template <typename F>
std::string With(std::size_t i, F change) {
  // The records are built afresh on each call, so a change made for one case cannot leak into the
  // next. `i` must be 0 to 2, as the index is not checked. The count written in front still
  // matches, so only the changed field can give a finding.
  std::vector<TenantRecord> records = ThreeTenants();
  change(records[i]);
  return RegisterOf(records);
}

using files::Bytes;

// One damaged register and the lines check must print for it, in that order.
struct Damage {
  const char* what;
  std::string bytes;
  // The last entry is the summary line, so a list of one entry means a sound file.
  std::vector<std::string> findings;  // without the file name
};

class Check : public InTempDir {};

TEST_F(Check, EveryFindingIsOneLineAndAnyMakesTheStatus1) {
  // A register is a 2-byte count, low byte first, then 96 bytes a tenant: 2 + 3 * 96 = 290 bytes
  // here. That is why the cases swap the count with `good.substr(2)` and cut a partial record at 2
  // + 96 * 2 + 50.
  const std::string good = RegisterOf(ThreeTenants());
  const std::string petr = "tenant 3 (Петровский), ";
  // A tail is measured in two ways below. Behind a count that matches, "\r\nxyz" is told as its 5
  // raw bytes. Behind a count that is too low the tail is read as records, where "\r\n" stands for
  // one byte, so the 4 bytes of "\r\nab" are told as 3 of 96.
  const std::vector<Damage> cases = {
      {"a sound register", good, {"3 tenants, nothing found"}},
      {"count above the records", Bytes({5, 0}) + good.substr(2),
       {"the count says 5 tenants, the file holds 3 whole records", "3 tenants, 1 finding"}},
      {"a partial record", good.substr(0, 2 + 96 * 2 + 50),
       {"the count says 3 tenants, the file holds 2 whole records",
        "a partial record at the end: 50 of 96 bytes", "2 tenants, 2 findings"}},
      {"bytes after the last record", good + "\r\nxyz",
       {"5 bytes after the last counted record", "3 tenants, 1 finding"}},
      {"records behind a count of 0", Bytes({0, 0}) + good.substr(2),
       {"3 whole tenants after the 0 counted", "3 tenants, 1 finding"}},
      {"a negative count", Bytes({0xFF, 0xFF}) + good.substr(2),
       {"the count is -1: the program loads no tenant", "3 whole tenants after the 0 counted",
        "3 tenants, 2 findings"}},
      {"a count below the records", Bytes({1, 0}) + good.substr(2),
       {"2 whole tenants after the 1 counted", "3 tenants, 1 finding"}},
      {"a count below the records and a piece", Bytes({2, 0}) + good.substr(2) + "\r\nab",
       {"1 whole tenant after the 2 counted", "a partial record at the end: 3 of 96 bytes",
        "3 tenants, 2 findings"}},
      {"an empty file", "", {"the file is empty: it has no count", "0 tenants, 1 finding"}},
      {"one byte", Bytes({3}), {"1 byte: too short for the count", "0 tenants, 1 finding"}},
      {"a lone CR in a text", With(2, [](TenantRecord& r) { std::memcpy(r.zAddr, "a\rb", 4); }),
       {petr + "address: a 0x0D byte not followed by 0x0A (not a line-end translation)",
        "3 tenants, 1 finding"}},
      {"a text without its NUL",
       With(2, [](TenantRecord& r) { std::memset(r.zFirstName, 'x', sizeof r.zFirstName); }),
       {petr + "first name: no NUL, all 13 bytes are its text", "3 tenants, 1 finding"}},
      {"tariffs that are not digits", With(2, [](TenantRecord& r) {
         // Three bytes are copied so that the text's NUL goes with it; without it, old tariff
         // digits could remain part of the text.
         std::memcpy(r.zTar.gaz, "-5\0", 3);
         // The second character is the letter O, not a zero, so reading the number stops after the
         // 3.
         std::memcpy(r.zTar.water, "3O\0", 3);
         std::memcpy(r.zTar.light, "x7\0", 3);
         // Water counts as 3 and light as 0, and gas, answered no, adds nothing. With the sum set
         // to 3 the case yields its three tariff findings and no fourth one about the sum.
         r.zMonthInfo = 3;
       }),
       {petr + "gas tariff \"-5\", expected at most 4 digits (counts as -5)",
        petr + "water tariff \"3O\", expected at most 4 digits (counts as 3)",
        petr + "light tariff \"x7\", expected at most 4 digits (counts as 0)", "3 tenants, 3 findings"}},
      {"letters against the answers", With(2, [](TenantRecord& r) { std::strcpy(r.zUVal, "W"); }),
       {petr + "services \"W\" where the answers give \"WL\"", "3 tenants, 1 finding"}},
      {"an answer neither yes nor no", With(2, [](TenantRecord& r) { r.zUsl.gaz = static_cast<BOOL>(2); }),
       {petr + "gas answer 2, neither 0 (no) nor 1 (yes)", "3 tenants, 1 finding"}},
      {"a sum against the tariffs", With(2, [](TenantRecord& r) { r.zMonthInfo = 40; }),
       {petr + "monthly sum 40 where the tariffs add up to 37", "3 tenants, 1 finding"}},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("reg.dat", c.bytes);
    const Result run = Tool({"check", "reg.dat"});
    std::string expected;
    // Findings are listed without the file name, so the prefix is added here; it works because
    // every case is written to the same reg.dat.
    for (const std::string& f : c.findings) expected += "reg.dat: " + f + "\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    // One expected line is the summary alone, hence status 0; a longer list holds at least one
    // finding, hence 1.
    EXPECT_EQ(run.status, c.findings.size() == 1 ? 0 : 1);
  }
}

// A 0x0D standing for itself is a byte of a number in the count (13 tenants) and in a sum
// of 2573 (0x0A0D): a register the program wrote has nothing wrong with it.
TEST_F(Check, CarriageReturnsInNumbersAreNoFinding) {
  // Thirteen tenants are needed because 13 is 0x0D: the count itself then holds a carriage return
  // with no line feed after it.
  std::vector<TenantRecord> records;
  for (int i = 1; i <= 13; ++i) records.push_back(Entered(Numbered(i)));
  // 2000 + 500 + 73 = 2573 = 0x0A0D, stored low byte first as 0D 0A, which looks just like a line
  // end inside the record.
  records[4] = Entered({"Сумма", "", "", "", true, true, true, "2000", "500", "73"});
  // The two assertions guard the test's own data: if the sum or the count no longer held a 0x0D,
  // the check would pass without testing anything.
  ASSERT_EQ(records[4].zMonthInfo, 0x0A0D);
  const std::string reg = RegisterOf(records);
  ASSERT_EQ(reg.substr(0, 2), Bytes({0x0D, 0x00}));
  WriteFile("reg.dat", reg);
  const Result run = Tool({"check", "reg.dat"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "reg.dat: 13 tenants, nothing found\n");
}

// What the full-screen program loads from a register file.
std::vector<TenantRecord> ProgramLoads(const std::string& bytes) {
  // Loads the bytes through the program's own LoadRegister and follows its list from `fdist`. The
  // records are copied out before DeleteSpisok is called, so the result does not depend on the
  // list.
  Register reg;
  LoadRegister(reg, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::vector<TenantRecord> records;
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next) records.push_back(*r);
  DeleteSpisok(reg);
  reg.maxRec = 0;
  return records;
}

// The damage is spread so that each mend has its own line: two for the file, one for tenant 1,
// four for tenant 2 and two for tenant 3, which makes the 9 findings of the summary.
TEST_F(Check, RepairWritesTheSameTenantsMendedAndSaysWhatItChanged) {
  std::vector<TenantRecord> records = ThreeTenants();
  // Fills the whole field, NUL included. The repair must give up the last byte for a NUL, which
  // leaves 24 characters of text.
  std::memset(records[0].zAddr, 'x', sizeof records[0].zAddr);
  std::memcpy(records[1].zLastName, "A\rB", 4);
  // Five bytes take the NUL along. The blank in front and the letter behind both have to go,
  // leaving "12".
  std::memcpy(records[1].zTar.gaz, " 12a", 5);
  records[1].zUsl.light = static_cast<BOOL>(7);
  std::strcpy(records[2].zUVal, "GWL");
  records[2].zMonthInfo = 1;
  // The count claims 4 tenants, three whole records follow, and 40 bytes are left over as the
  // start of a fourth.
  const std::string damaged = Bytes({4, 0}) + RegisterOf(records).substr(2) + std::string(40, 'z');
  WriteFile("bad.dat", damaged);

  const Result run = Tool({"check", "--repair", "-o", "fixed.dat", "bad.dat"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The prefix keeps the name as it was before the mend, with the 0x0D byte shown as a note sign,
  // even on lines about other fields.
  const std::string t1 = "fixed.dat: tenant 1 (Фамилия1), ", t2 = "fixed.dat: tenant 2 (A♪B), ",
                    t3 = "fixed.dat: tenant 3 (Петровский), ";
  // Skips the finding lines, whose wording the first test covers, and compares from the summary
  // on. If the summary is missing, find gives npos and substr throws, which fails the test.
  const std::string out = run.out.substr(run.out.find("bad.dat: 3 tenants, 9 findings\n"));
  EXPECT_EQ(out, "bad.dat: 3 tenants, 9 findings\n"
                 "fixed.dat: count 4 set to 3\n"
                 "fixed.dat: the partial record dropped\n" +
                     t1 + "address cut to 24 characters and its NUL\n" +
                     t2 + "light answer set to 0 (no), as the card shows it\n" +
                     t2 + "last name: each 0x0D byte made a blank\n" +
                     t2 + "gas tariff \" 12a\" set to \"12\"\n" +
                     t2 + "monthly sum set to 16\n" +
                     t3 + "services set to \"WL\"\n" +
                     t3 + "monthly sum set to 37\n"
                     "fixed.dat: written, 3 tenants\n");

  const std::string fixed = ReadFile("fixed.dat");
  // A repaired file must have nothing left to find, so a second check has to end with status 0.
  const Result again = Tool({"check", "fixed.dat"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "fixed.dat: 3 tenants, nothing found\n");
  // Both files go through the program's loader, to show that the repair neither loses nor adds a
  // tenant compared with what the damaged file gave.
  const std::vector<TenantRecord> before = ProgramLoads(damaged), after = ProgramLoads(fixed);
  ASSERT_EQ(after.size(), before.size()) << "the program loads the same tenants";
  EXPECT_EQ(FieldText(after[0].zAddr), std::string(24, 'x'));
  EXPECT_EQ(FieldText(after[1].zLastName), "A B");
  EXPECT_EQ(FieldText(after[1].zTar.gaz), "12");
  EXPECT_EQ(FieldText(after[2].zUVal), "WL");
  EXPECT_EQ(after[2].zMonthInfo, 37);
  // A field that was not damaged must come through the repair unchanged.
  EXPECT_EQ(FieldText(after[2].zFirstName), FieldText(before[2].zFirstName));
}

// Byte 0 of a 13-tenant register set to 5: check names the 8 after the counted 5 as
// tenants, looks at them as at any tenant, and the repair keeps all 13.
TEST_F(Check, TenantsAfterTheCountedOnesAreNamedCheckedAndKeptByTheRepair) {
  std::vector<TenantRecord> records;
  for (int i = 1; i <= 13; ++i) records.push_back(Entered(Numbered(i)));
  std::string damaged = RegisterOf(records);
  // Makes sure that byte 0 is the low byte of the count before it is overwritten.
  ASSERT_EQ(damaged[0], 13);
  damaged[0] = 5;
  // Tenant 9 starts at 2 + 96 * 8 = 770, and its sum lies 90 bytes into the record, at 860. It is
  // behind the 5 counted tenants, so the finding shows that uncounted records are examined too.
  damaged[2 + 96 * 8 + 90] = 99;  // the low byte of tenant 9's sum, 27 before
  WriteFile("bad.dat", damaged);

  const Result run = Tool({"check", "--repair", "-o", "fixed.dat", "bad.dat"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "bad.dat: 8 whole tenants after the 5 counted\n"
            "bad.dat: tenant 9 (Фамилия9), monthly sum 99 where the tariffs add up to 27\n"
            "bad.dat: 13 tenants, 2 findings\n"
            "fixed.dat: count 5 set to 13\n"
            "fixed.dat: tenant 9 (Фамилия9), monthly sum set to 27\n"
            "fixed.dat: written, 13 tenants\n");
  // `records` was never damaged, so equality means that both the count and the sum were put back
  // byte for byte.
  EXPECT_EQ(ReadFile("fixed.dat"), RegisterOf(records)) << "every whole record, mended";
  EXPECT_EQ(ProgramLoads(ReadFile("fixed.dat")).size(), 13u);
}

// More whole records than a register can count: the repair keeps as many as fit.
TEST_F(Check, RepairKeepsAtMostARegistersWorthOfTenants) {
  // One tenant's 96 bytes without the count, to be repeated below.
  const std::string one = RegisterOf(std::vector<Tenant>{Numbered(1)}).substr(2);
  std::string bytes = Bytes({0, 0});
  // The `<=` is meant: it gives kMaxTenants + 1 = 32768 records, one more than the count can
  // express.
  for (int i = 0; i <= kMaxTenants; ++i) bytes += one;
  WriteFile("big.dat", bytes);
  const Result run = Tool({"check", "--repair", "-o", "fixed.dat", "big.dat"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "big.dat: 32768 whole tenants after the 0 counted\n"
            "big.dat: 32768 tenants, 1 finding\n"
            "fixed.dat: count 0 set to 32767\n"
            "fixed.dat: the tenants after the 32767th dropped: a register holds at most 32767\n"
            "fixed.dat: written, 32767 tenants\n");
  // FF 7F is 32767, low byte first. The kept records must be the first 32767, unchanged, with only
  // the last one dropped.
  EXPECT_EQ(ReadFile("fixed.dat"), Bytes({0xFF, 0x7F}) + bytes.substr(2, one.size() * kMaxTenants));
}

TEST_F(Check, RepairNeedsAnOutputAndKeepsAnExistingOneUnlessForced) {
  WriteFile("bad.dat", RegisterOf(ThreeTenants()) + "tail");
  // --repair and -o are only accepted together; either one alone is a usage error with status 2,
  // not the 1 that stands for findings.
  EXPECT_EQ(Tool({"check", "--repair", "bad.dat"}).status, 2);
  EXPECT_EQ(Tool({"check", "-o", "x.dat", "bad.dat"}).status, 2);

  WriteFile("fixed.dat", "keep me");
  const Result refused = Tool({"check", "--repair", "-o", "fixed.dat", "bad.dat"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tenants-file: fixed.dat: exists; --force replaces it\n");
  EXPECT_EQ(ReadFile("fixed.dat"), "keep me");
  // The refused run must leave no stray file behind, and the rejected command above must not have
  // made x.dat.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"bad.dat", "fixed.dat"}));

  EXPECT_EQ(Tool({"check", "--repair", "-o", "fixed.dat", "--force", "bad.dat"}).status, 0);
  // The four bytes of "tail" are gone and the rest is as it was.
  EXPECT_EQ(ReadFile("fixed.dat"), RegisterOf(ThreeTenants()));

  // to standard output: the register there, the report on stderr
  const Result piped = Tool({"check", "--repair", "-o", "-", "-"}, ReadFile("bad.dat"));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, RegisterOf(ThreeTenants()));
  // Standard output carries the register itself here, so the report has to go to stderr or it
  // would spoil the data.
  EXPECT_EQ(piped.err,
            "standard input: 4 bytes after the last counted record\n"
            "standard input: 3 tenants, 1 finding\n"
            "standard output: the 4 bytes after the last counted record dropped\n"
            "standard output: written, 3 tenants\n");
}

// Journals the full-screen program left for the register: what waits in them is told after
// the summary, and is no finding of the file.
TEST_F(Check, JournalsWaitingForTheRegisterAreToldWithTheChangesTheyHold) {
  const std::string bytes = RegisterOf(ThreeTenants());
  WriteFile("reg.dat", bytes);
  EXPECT_EQ(Tool({"check", "reg.dat"}).out, "reg.dat: 3 tenants, nothing found\n") << "no journal, no line";
  JournalBase base;
  // Journals are tied to a register by its resolved path; the last lines of the test rely on this.
  base.path = ResolvedPath("reg.dat");
  base.noted = true;
  base.hash = HashOf(bytes);
  // Builds one journal entry. Additions below use place -1, a deletion gives the tenant's place
  // from 0, and kDeleteAdded gives the place among the added ones, so 1 means the second addition.
  const auto entry = [](Change::Kind kind, std::int32_t place, int n) {
    return EntryOf({kind, place, ImageOf(Entered(Numbered(n)))}, 1);
  };
  Journal one, two, saved;
  // Journal `one` holds one addition and one removal. Journal `two` adds tenants 5 and 6 and takes
  // 6 away again, so it counts as 1 added and 0 removed.
  ASSERT_TRUE(one.begin(JournalFolder(), base, 1, {entry(Change::Kind::kAdd, -1, 4), entry(Change::Kind::kDelete, 0, 1)}));
  ASSERT_TRUE(two.begin(JournalFolder(), base, 2, {entry(Change::Kind::kAdd, -1, 5), entry(Change::Kind::kAdd, -1, 6),
                                                   entry(Change::Kind::kDeleteAdded, 1, 6)}));
  JournalEntry save;
  save.kind = EntryKind::kSave;
  // The hash matches the bytes now in reg.dat, which is how the save is known to have reached the
  // file.
  save.hash = HashOf(bytes);
  save.name = ResolvedPath("reg.dat");
  // one whose save put these very bytes in place: nothing of it waits
  ASSERT_TRUE(saved.begin(JournalFolder(), base, 3, {entry(Change::Kind::kAdd, -1, 7), save}));
  saved.leave();
  // the first still held by its program, which this process stands for
  two.leave();
  // Only `two` is waiting now: `one` has not been left yet and is told as held, without its
  // changes being counted.
  Result r = Tool({"check", "reg.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "reg.dat: 3 tenants, nothing found\n"
            "reg.dat: 1 journal of unsaved changes waiting (1 tenant added, 0 removed); tenants offers them back at its next Open\n"
            "reg.dat: 1 journal of unsaved changes held by a running tenants\n");
  // Once it is left, `one` joins the waiting ones, and the totals become 1 + 1 added and 0 + 1
  // removed.
  one.leave();
  // The name carries the register's own prefix, so the file is taken for one of its journals, but
  // the content is none.
  WriteFile(JournalFolder() + "/" + JournalPrefix(ResolvedPath("reg.dat")) + "9.journal", "spoilt");
  r = Tool({"check", "reg.dat"});
  EXPECT_EQ(r.out,
            "reg.dat: 3 tenants, nothing found\n"
            "reg.dat: 2 journals of unsaved changes waiting (2 tenants added, 1 removed); tenants offers them back at its next Open\n"
            "reg.dat: 1 journal that cannot be read; tenants puts it aside at its next Open\n");
  // The same bytes under another name: journals are matched by path, not by content.
  WriteFile("other.dat", bytes);
  EXPECT_EQ(Tool({"check", "other.dat"}).out, "other.dat: 3 tenants, nothing found\n") << "another register's are not its";
}

// A journal of another user in the state folder is no journal of the register's: check
// says where it is and that it is left unread, and counts nothing of it.
TEST_F(Check, AJournalOfAnotherUserIsToldLeftUnread) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's journal is made with chown, which needs root";
  const std::string bytes = RegisterOf(ThreeTenants());
  WriteFile("reg.dat", bytes);
  JournalBase base;
  base.path = ResolvedPath("reg.dat");
  Journal planted;
  ASSERT_TRUE(planted.begin(JournalFolder(), base, 1, {EntryOf({Change::Kind::kAdd, -1, ImageOf(Entered(Numbered(4)))}, 1)}));
  // The name is taken before the journal is left, since the path is needed afterwards for chown
  // and for the expected message.
  const std::string path = JournalFolder() + "/" + planted.name();
  planted.leave();
  // Any user id other than the running one would do; 65534 differs from root's 0.
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  const Result r = Tool({"check", "reg.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "reg.dat: 3 tenants, nothing found\n") << "nothing of it waits";
  // The notice goes to stderr, so the report on standard output stays that of a register without
  // journals, and the status stays 0.
  EXPECT_EQ(r.err, "tenants-file: " + path + ": left in place and not read: owned by another user\n");
}

}  // namespace
