// tenants-file on registers kept on a PostgreSQL server that the test binary starts itself:
// the schema, copies byte for byte, the reading commands, the rights the server enforces.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "as_role.h"
#include "companion.h"
#include "pg_cluster.h"
#include "register/register_content.h"
#include "register/server_name.h"
#include "register/tenant_record.h"

using companion::Entries;
using companion::ReadFile;
using companion::RegisterOf;
using companion::Result;
using companion::WriteFile;

namespace {

// Starts from Numbered(1) and replaces the three names, so the other fields stay filled as in any
// numbered tenant. It serves tests whose names need particular bytes, such as a carriage return
// inside a name.
companion::Tenant Named(const char* last, const char* first, const char* middle) {
  companion::Tenant t = companion::Numbered(1);
  t.last = last;
  t.first = first;
  t.middle = middle;
  return t;
}

// Each test in a directory and a database of its own, the registers' tables made in it by
// the role that owns it.
class Server : public companion::InTempDir {
 protected:
  // The order matters: the base makes the directory, then a new database is chosen, then init
  // fills it. The flag is read here rather than in a constructor, so a derived fixture can still
  // clear it. A failed init is a fatal failure in SetUp, and googletest then skips the test's
  // body.
  void SetUp() override {
    InTempDir::SetUp();
    database = pg::UseNewDatabase();
    if (init_) {
      const Result r = As(pg::kAuthority, {"server", "init"});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }
  // a register file of `n` numbered tenants, a NUL's tail in a name and bytes after them
  static std::string Sample(int n) {
    std::vector<TenantRecord> records;
    for (int i = 1; i <= n; ++i) records.push_back(companion::Entered(companion::Numbered(i)));
    // Ten bytes go in at index 6 of the first record's first name: a NUL, then left'; --. The
    // decoded column still reads Имя1, so these bytes come back only if the whole image is kept.
    // The quote and dashes would also disturb a statement they were pasted into. With n at 0 there
    // is no record to write to.
    if (n > 0) std::memcpy(records[0].zFirstName + 6, "\0left'; --", 10);
    // The length 7 is given because the tail holds a NUL, at which a plain C string would end. A
    // sample is thus a 2-byte count, 96 bytes a tenant and 7 more: 297 bytes for three tenants.
    return RegisterOf(records) + std::string("\x1a\0after", 7);
  }
  // The name of this test's database. Tests put PGDATABASE back from it, and build role names with
  // it, since roles belong to the whole cluster and a fixed name could meet one left by another
  // test.
  std::string database;
  // Whether SetUp makes the tables; a derived fixture has to change it in its constructor, which
  // runs before SetUp.
  bool init_ = true;
};

// The same directory and empty database but with no tables made, for the test that watches the
// first init itself.
class FreshDatabase : public Server {
 protected:
  FreshDatabase() { init_ = false; }
};

// Needs no server: it checks how a path is told apart by its text alone, so it uses TEST and no
// fixture.
TEST(ServerName, TellsAServerRegisterFromAFile) {
  struct Case {
    const char* path;
    bool server;
  };
  // The length limit lies between nine and ten characters, and counts characters rather than
  // bytes: Иванов-2 passes with 8 characters, though it takes 14 bytes in UTF-8. The prefix must
  // be lower case and stand at the very start, which leaves ./pg:x as the way to name a file.
  const Case cases[] = {
      {"pg:a", true},          {"pg:office_1", true}, {"pg:Иванов-2", true},  {"pg:ЁёЎў", true},
      {"pg:123456789", true},  {"pg:1234567890", false}, {"pg:", false},      {"./pg:x", false},
      {"pg:x.reg", false},     {"pg:a b", false},     {"pg:a/b", false},      {"pg:a'b", false},
      {"pg:a;b", false},       {"PG:a", false},       {"pg:€", false},        {"x/pg:a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerRegisterName(c.path).has_value(), c.server) << c.path;
  // The name comes back without its pg: prefix. value_or turns a missing name into a failed
  // comparison instead of an exception.
  EXPECT_EQ(ServerRegisterName("pg:Иванов-2").value_or(""), "Иванов-2");
}

TEST_F(FreshDatabase, InitMakesTheTablesOnceAndAgainChangesNothing) {
  Result r = As(pg::kAuthority, {"server", "init"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the registers' tables are made\n");
  // The id is kept from the first init to compare after the second; tables dropped and made anew
  // would be likely to show another one.
  const std::string id = Answer(pg::kAuthority, "SELECT id FROM tenants.database");
  WriteFile("reg.dat", Sample(2));
  // Puts two tenants in before init runs again, so the later count of 2 shows that the second run
  // kept the rows and not just the tables.
  ASSERT_EQ(As(pg::kAuthority, {"copy", "reg.dat", "pg:a"}).status, 0);
  r = As(pg::kAuthority, {"server", "init"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "the registers' tables are up to date\n");
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT version FROM tenants.schema_version"), "1");
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT id FROM tenants.database"), id);
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT count(*) FROM tenants.tenants"), "2");
  // every table of registers' rows holds its owner to its policies too
  EXPECT_EQ(Answer(pg::kAuthority,
                   "SELECT string_agg(relname, ' ' ORDER BY relname) FROM pg_class WHERE relnamespace = "
                   "'tenants'::regnamespace AND relkind = 'r' AND relforcerowsecurity"),
            "deletes receipt_numbers registers rights saves tenants");
  // tables of a newer program are never changed by this one
  ASSERT_EQ(pg::Psql(pg::kAuthority, "UPDATE tenants.schema_version SET version = 2").status, 0);
  // The version was just raised to 2 by hand, above the 1 this program knows, so init has to stop
  // with status 1 instead of treating the tables as its own.
  r = As(pg::kAuthority, {"server", "init"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: server: the registers' tables are of version 2, newer than this program's 1\n");
  // a database without the tables is told so
  pg::UseNewDatabase();
  // UseNewDatabase has just moved the connection settings to an empty database, so pg:a is sought
  // where no tables exist. The message must name the command that makes them.
  r = As(pg::kAuthority, {"list", "pg:a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'tenants-file server init'"), std::string::npos) << r.err;
}

TEST_F(Server, CopyRoundTripsEveryByte) {
  std::string cut = Sample(3);
  // Takes off the 7 tail bytes and 50 more: 297 - 57 = 240 bytes. The third record starts at 2 + 2
  // * 96 = 194, so 46 of its 96 bytes are left while the count still says three.
  cut.resize(cut.size() - 7 - 50);  // the third record cut off
  // Carriage returns and a line feed inside the names check that the translation of line ends on
  // reading and writing is undone exactly.
  const std::string crlf = RegisterOf({companion::Entered(Named("A\r\nB", "\r", "x\ry"))});
  // Beside ordinary registers these are the edges of the format: no bytes at all, half of the
  // 2-byte count, a record cut short, and a count of zero with a tail. The lengths are given where
  // a literal holds a NUL. The 1100 tenants need three pieces: 512, 512 and 76.
  const std::vector<std::string> files = {
      Sample(3), Sample(0), "", std::string("\x05", 1), cut, crlf, std::string("\x00\x00tail\r\n\r", 9),
      std::string("\xff\xff", 2) + Sample(1),  // a count below 1: everything is the tail
      Sample(1100),  // read back in pieces of 512 tenants
  };
  int k = 0;
  for (const std::string& bytes : files) {
    // The trace shows k before it is raised, so it counts from 0 while the names count from 1: a
    // failure traced as 3 belongs to in4, pg:a4, pg:b4 and out4.
    SCOPED_TRACE(k);
    const std::string n = std::to_string(++k);
    WriteFile("in" + n, bytes);
    Result r = As(pg::kAuthority, {"copy", "in" + n, "pg:a" + n});
    ASSERT_EQ(r.status, 0) << r.err;
    // A copy from register to register in the middle, so the bytes pass through the server twice
    // before they are compared. A loss in either direction shows in the last file.
    r = As(pg::kAuthority, {"copy", "pg:a" + n, "pg:b" + n});
    ASSERT_EQ(r.status, 0) << r.err;
    r = As(pg::kAuthority, {"copy", "pg:b" + n, "out" + n});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("out" + n), bytes);
  }
  // the rows hold the images and their decoded columns; the rest of the file beside them
  EXPECT_EQ(Answer(pg::kAuthority,
                   "SELECT t.position, t.last_name, t.first_name, t.gas, t.light, t.gas_tariff, t.monthly_sum,"
                   " octet_length(t.image) FROM tenants.tenants t JOIN tenants.registers r ON r.id = t.register_id"
                   " WHERE r.name = 'a1' ORDER BY t.position LIMIT 2"),
            "1|Фамилия1|Имя1|t|f|1|3|96\n2|Фамилия2|Имя2|t|f|2|6|96");
  // The tail is compared as hex because it holds a NUL: 1a, 00, then the five letters of "after".
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT count, encode(tail, 'hex') FROM tenants.registers WHERE name = 'a1'"),
            "3|1a006166746572");
  // the decoded columns follow the image and are never written alone
  EXPECT_NE(pg::Psql(pg::kAuthority, "UPDATE tenants.tenants SET last_name = 'x'").err.find("generated column"),
            std::string::npos);
}

TEST_F(Server, CopyingAgainChangesNothingAndAnExistingRegisterNeedsForce) {
  WriteFile("reg.dat", Sample(3));
  ASSERT_EQ(As(pg::kAuthority, {"copy", "reg.dat", "pg:a"}).status, 0);
  // Puts the register's version and each tenant's id and version into one string. Rows deleted and
  // inserted again with equal content would still show, by their new ids.
  const std::string state = "SELECT r.version || ':' || string_agg(t.id || '/' || t.version, ',' ORDER BY t.id)"
                            " FROM tenants.registers r JOIN tenants.tenants t ON t.register_id = r.id GROUP BY r.id";
  const std::string before = Answer(pg::kAuthority, state);
  Result r = As(pg::kAuthority, {"copy", "reg.dat", "pg:a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: pg:a: exists; --force replaces it\n");
  // With --force an identical file is accepted with status 0 but leaves all ids and versions as
  // they were, and the count of saves stays at 1.
  r = As(pg::kAuthority, {"copy", "--force", "reg.dat", "pg:a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Answer(pg::kAuthority, state), before);
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT count(*) FROM tenants.saves"), "1");
  // one tenant changed: only its row, one save more; one fewer: its delete recorded
  std::string changed = Sample(3);
  // Index 2 is the first byte after the count, so this changes the first tenant's image and no
  // other.
  changed[2] = 'X';
  WriteFile("reg.dat", changed);
  ASSERT_EQ(As(pg::kAuthority, {"copy", "--force", "reg.dat", "pg:a"}).status, 0);
  WriteFile("two.dat", Sample(2));
  ASSERT_EQ(As(pg::kAuthority, {"copy", "--force", "two.dat", "pg:a"}).status, 0);
  // The first tenant was changed by the second save and changed back by the third, as two.dat
  // holds its original byte again: hence version 3. The second tenant was never touched and keeps
  // 1.
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT string_agg(position || ':' || version, ',' ORDER BY position)"
                                   " FROM tenants.tenants"),
            "1:3,2:1");
  // The third tenant is missing from two.dat, so the third save removed it: position 3, recorded
  // with version 3 and not with the version 1 the row had.
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT position || ':' || version FROM tenants.deletes"), "3:3");
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT count(*) FROM tenants.saves"), "3");
  // a file exists as well
  WriteFile("kept.dat", "old");
  // The same rule in the other direction: without --force a copy from the server leaves an
  // existing file's content alone.
  r = As(pg::kAuthority, {"copy", "pg:a", "kept.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile("kept.dat"), "old");
}

TEST_F(Server, ALoneLineFeedIsRefusedUnlessForced) {
  TenantRecord lone = companion::Entered(Named("A", "B", ""));
  lone.zAddr[0] = '\n';
  std::string file = RegisterOf({lone});
  // RegisterOf writes the line feed in the address as the pair 0x0D 0x0A. Erasing one byte at the
  // pair takes the 0x0D away and leaves the lone 0x0A the test needs.
  file.erase(file.find("\r\n"), 1);
  WriteFile("lf.dat", file);
  Result r = As(pg::kAuthority, {"copy", "lf.dat", "pg:lf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lf.dat: holds a line end (0x0A) without its 0x0D"), std::string::npos) << r.err;
  // The refusal comes before anything is stored: not even an empty register is left behind.
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT count(*) FROM tenants.registers"), "0");
  r = As(pg::kAuthority, {"copy", "--force", "lf.dat", "pg:lf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("is copied as the programs read it"), std::string::npos) << r.err;
  ASSERT_EQ(As(pg::kAuthority, {"copy", "pg:lf", "back.dat"}).status, 0);
  // The copy is not byte for byte here: the line feed comes back with its 0x0D, so back.dat is one
  // byte longer than lf.dat.
  EXPECT_EQ(ReadFile("back.dat"), RegisterOf({lone}));  // as the programs read it, written back
}

TEST_F(Server, ReadingCommandsSayOfAServerRegisterWhatTheySayOfItsFile) {
  std::string damaged = Sample(3);
  // Index 103 is the sixth byte of the second record: 2 for the count, 96 for the first record,
  // then 5. The copy below still passes without --force, as a lone 0x0D is not refused the way a
  // lone 0x0A is.
  damaged[2 + 96 + 5] = '\r';  // a lone 0x0D for check to tell
  int k = 0;
  for (const std::string& bytes : {Sample(3), damaged}) {
    const std::string n = std::to_string(++k);
    WriteFile("reg" + n, bytes);
    ASSERT_EQ(As(pg::kAuthority, {"copy", "reg" + n, "pg:r" + n}).status, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"list", "--count"}, {"show", "2"}, {"show", "--raw", "1"}, {"export"},
        {"export", "--format", "json"}, {"check"}, {"stats"}};
    // Taken by value because the register's name is inserted into it: {"show", "--raw", "1"}
    // becomes show reg1 --raw 1 for the file and show pg:r1 --raw 1 for the server.
    for (std::vector<std::string> args : commands) {
      std::vector<std::string> onServer = args;
      args.insert(args.begin() + 1, "reg" + n);
      onServer.insert(onServer.begin() + 1, "pg:r" + n);
      const Result file = As(pg::kAuthority, args);
      Result server = As(pg::kAuthority, onServer);
      // The two runs may differ in the register's name, so it is replaced in both streams before
      // they are compared. The length is that of "pg:r" plus the number: 3 + 1 + 1 = 5 for pg:r1.
      // The search ends because "reg1" does not contain what is sought.
      for (std::string* text : {&server.out, &server.err})
        for (std::size_t at; (at = text->find("pg:r" + n)) != std::string::npos;) text->replace(at, 3 + n.size() + 1, "reg" + n);
      EXPECT_EQ(server.status, file.status) << args[0];
      EXPECT_EQ(server.out, file.out) << args[0];
      EXPECT_EQ(server.err, file.err) << args[0];
    }
  }
  // ./pg:x is a file, whatever the server holds
  WriteFile("pg:r1", Sample(1));
  // The local file holds one tenant and the register of the same spelling holds three, so the
  // counts 1 and 3 tell which of the two was read.
  const Result r = As(pg::kAuthority, {"list", "--count", "./pg:r1"});
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(As(pg::kAuthority, {"list", "--count", "pg:r1"}).out, "3\n");
  // a register on the server is written by copy and import only, never as a file of that name
  const Result out = As(pg::kAuthority, {"export", "reg1", "-o", "pg:x"});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, "tenants-file: pg:x: a register on the server is written with 'tenants-file copy' or 'import'\n");
}

TEST_F(Server, ImportWritesARegisterOnTheServerAsItWritesTheFile) {
  WriteFile("reg.dat", Sample(3));
  const Result csv = As(pg::kAuthority, {"export", "reg.dat", "-o", "t.csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_EQ(As(pg::kAuthority, {"import", "t.csv", "-o", "file.dat"}).status, 0);
  Result r = As(pg::kAuthority, {"import", "t.csv", "-o", "pg:imp"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(As(pg::kAuthority, {"copy", "pg:imp", "back.dat"}).status, 0);
  // Compared with what the import writes to a file, not with reg.dat: the two destinations must
  // agree whatever the CSV does or does not carry over.
  EXPECT_EQ(ReadFile("back.dat"), ReadFile("file.dat"));
  r = As(pg::kAuthority, {"import", "t.csv", "-o", "pg:imp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: pg:imp: exists; --force replaces it\n");
  EXPECT_EQ(As(pg::kAuthority, {"import", "--force", "t.csv", "-o", "pg:imp"}).status, 0);
  EXPECT_EQ(As(pg::kAuthority, {"list", "--count", "pg:imp"}).out, "3\n");
  // No file called pg:imp was made in the directory, and nothing else was left there by the
  // imports.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"back.dat", "file.dat", "reg.dat", "t.csv"}));
}

TEST_F(Server, ImportAppendsToTheRegisterAsTheServerHoldsItInOneSave) {
  // Built without Sample's tail, because an append is refused when bytes follow the counted
  // tenants; tail.dat is the one that keeps them.
  std::vector<TenantRecord> records;
  for (int i = 1; i <= 3; ++i) records.push_back(companion::Entered(companion::Numbered(i)));
  WriteFile("reg.dat", RegisterOf(records));
  WriteFile("tail.dat", Sample(3));
  ASSERT_EQ(As(pg::kAuthority, {"export", "reg.dat", "-o", "t.csv"}).status, 0);
  // The register is named by the file's first letter, so reg.dat becomes pg:r and tail.dat becomes
  // pg:t.
  for (const char* copy : {"reg.dat", "tail.dat"})
    ASSERT_EQ(As(pg::kAuthority, {"copy", copy, std::string("pg:") + copy[0]}).status, 0);
  // the same rows appended to the file and to its copy on the server: the same file
  ASSERT_EQ(As(pg::kAuthority, {"import", "--append", "t.csv", "-o", "reg.dat"}).status, 0);
  // The CSV was exported before either append, so both sides grow by the same three rows, from 3
  // to 6, and can be compared byte for byte.
  Result r = As(pg::kAuthority, {"import", "--append", "t.csv", "-o", "pg:r"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(As(pg::kAuthority, {"copy", "pg:r", "back.dat"}).status, 0);
  EXPECT_EQ(ReadFile("back.dat"), ReadFile("reg.dat"));
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT count(*) FROM tenants.saves s JOIN tenants.registers r"
                                   " ON r.id = s.register_id WHERE r.name = 'r'"),
            "2");
  // bytes after the counted tenants would be lost to the append, as for a file
  r = As(pg::kAuthority, {"import", "--append", "t.csv", "-o", "pg:t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: pg:t: is not a sound register (see tenants-file check); nothing written\n");
  // The refused append left the register at its three tenants.
  EXPECT_EQ(As(pg::kAuthority, {"list", "--count", "pg:t"}).out, "3\n");
  // more than a register holds, counted on what the server holds
  ASSERT_EQ(pg::Psql(pg::kAuthority, "INSERT INTO tenants.tenants (register_id, position, image)"
                                     " SELECT r.id, g, t.image FROM tenants.registers r, tenants.tenants t,"
                                     " generate_series(7, 32766) g WHERE r.name = 'r' AND t.register_id = r.id"
                                     " AND t.position = 1; UPDATE tenants.registers SET count = 32766 WHERE name = 'r'")
                .status,
            0);
  // The register was filled by SQL from 6 tenants to 32766: positions 7 to 32766, each with the
  // first tenant's image, and the count set to match. Three more make 32769, above the limit of
  // 32767, although a single one would still have fitted.
  r = As(pg::kAuthority, {"import", "--append", "t.csv", "-o", "pg:r"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: t.csv: 32769 tenants in all (32766 in pg:r), at most 32767 in a register\n"
                   "tenants-file: pg:r: nothing written\n");
  // the rights: reading only, not granted, no such register
  ASSERT_EQ(As(pg::kAuthority, {"server", "grant", "pg:r", pg::kClerks[0], "--read-only"}).status, 0);
  // One role and register for each way of being refused: a right to read only, no right at all,
  // and a register that does not exist. The authority asks for the last one, so it is told plainly
  // that there is none.
  const struct {
    const char* role;
    const char* dest;
    const char* told;
  } refused[] = {
      {pg::kClerks[0], "pg:r", "tenants-file: pg:r: granted to you for reading only\n"},
      {pg::kClerks[1], "pg:r", "tenants-file: pg:r: not granted to you on the server\n"},
      {pg::kAuthority, "pg:none", "tenants-file: pg:none: no such register on the server\n"},
  };
  for (const auto& c : refused) {
    r = As(c.role, {"import", "--append", "t.csv", "-o", c.dest});
    EXPECT_EQ(r.status, 1) << c.role;
    EXPECT_EQ(r.err, c.told);
  }
  // Neither the overfull append nor the three refused ones added a row.
  EXPECT_EQ(As(pg::kAuthority, {"list", "--count", "pg:r"}).out, "32766\n");
}

// set corrects a register on the server as it corrects its file, in one save: the same
// bytes come back; a refusal writes nothing, and so does a correction that changes nothing.
TEST_F(Server, SetCorrectsARegisterOnTheServerAsItCorrectsTheFileInOneSave) {
  // The sample keeps its tail on purpose: set works on such a register, where an append does not.
  WriteFile("reg.dat", Sample(3));
  ASSERT_EQ(As(pg::kAuthority, {"copy", "reg.dat", "pg:s"}).status, 0);
  const std::vector<std::vector<std::string>> corrections = {
      {"2", "--last-name", "Фамилия2", "address=ул. Ё, 7"},
      {"--all", "gas_tariff=120"},
  };
  // The corrections build on each other: the second works on what the first left, on both sides,
  // so file and register have to stay equal after each step.
  for (const std::vector<std::string>& c : corrections) {
    std::vector<std::string> onFile = {"set", "reg.dat"}, onServer = {"set", "pg:s"};
    onFile.insert(onFile.end(), c.begin(), c.end());
    onServer.insert(onServer.end(), c.begin(), c.end());
    const Result file = As(pg::kAuthority, onFile);
    ASSERT_EQ(file.status, 0) << file.err;
    const Result server = As(pg::kAuthority, onServer);
    ASSERT_EQ(server.status, 0) << server.err;
    // What is printed must be the same apart from the register's name, so the leading reg.dat is
    // cut off and pg:s put in its place.
    EXPECT_EQ(server.out, "pg:s" + file.out.substr(std::string("reg.dat").size()));
    // --force is needed from the second round on, when back.dat already exists.
    ASSERT_EQ(As(pg::kAuthority, {"copy", "--force", "pg:s", "back.dat"}).status, 0);
    EXPECT_EQ(ReadFile("back.dat"), ReadFile("reg.dat"));
  }
  // Counts the saves of this register alone. A refused or empty correction must leave the number
  // as it is.
  const auto saves = [] {
    return Answer(pg::kAuthority, "SELECT count(*) FROM tenants.saves s JOIN tenants.registers r"
                                  " ON r.id = s.register_id WHERE r.name = 's'");
  };
  const std::string before = saves();
  Result r = As(pg::kAuthority, {"set", "pg:s", "--all", "gas_tariff=120"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pg:s: nothing to change; not written\n");
  // --last-name is a guard, not a new value: tenant 1 is Фамилия1, so the address is not written.
  r = As(pg::kAuthority, {"set", "pg:s", "1", "--last-name", "Иванов", "address=x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: pg:s: tenant 1 (Фамилия1), not Иванов: the register has changed since; nothing "
                   "written\n");
  EXPECT_EQ(saves(), before) << "neither wrote a save";
  ASSERT_EQ(As(pg::kAuthority, {"server", "grant", "pg:s", pg::kClerks[0], "--read-only"}).status, 0);
  r = As(pg::kClerks[0], {"set", "pg:s", "--all", "gas_tariff=7"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: pg:s: granted to you for reading only\n");
}

TEST_F(Server, RightsAreTheServersToEnforceAlsoForPlainSql) {
  WriteFile("reg.dat", Sample(2));
  ASSERT_EQ(As(pg::kAuthority, {"copy", "reg.dat", "pg:a"}).status, 0);
  ASSERT_EQ(As(pg::kAuthority, {"copy", "reg.dat", "pg:b"}).status, 0);
  const std::string clerk1 = pg::kClerks[0], clerk2 = pg::kClerks[1], clerk3 = pg::kClerks[2];
  ASSERT_EQ(As(pg::kAuthority, {"server", "grant", "pg:a", clerk1}).status, 0);
  // The register may be given with or without pg: here. From now on the first clerk can write a,
  // the second can read a and b, and the third has nothing.
  ASSERT_EQ(As(pg::kAuthority, {"server", "grant", "a", clerk2, "--read-only"}).status, 0);
  ASSERT_EQ(As(pg::kAuthority, {"server", "grant", "b", clerk2, "--read-only"}).status, 0);
  // what each may see
  EXPECT_EQ(As(clerk1, {"server", "list"}).out, "Register  Tenants\npg:a            2\n");
  EXPECT_EQ(As(pg::kAuthority, {"server", "list"}).out, "Register  Tenants\npg:a            2\npg:b            2\n");
  EXPECT_EQ(As(clerk1, {"list", "--count", "pg:a"}).out, "2\n");
  Result r = As(clerk1, {"list", "pg:b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: pg:b: not granted to you on the server\n");
  r = As(clerk3, {"list", "pg:a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: pg:a: not granted to you on the server\n");
  // --force gets past the check that the register exists but not past the right, which is for
  // reading only.
  r = As(clerk2, {"copy", "--force", "reg.dat", "pg:a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: pg:a: granted to you for reading only\n");
  r = As(clerk1, {"copy", "reg.dat", "pg:c"});  // only the authority makes registers
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: pg:c: not granted to you on the server\n");
  r = As(clerk1, {"server", "grant", "pg:a", clerk3});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: pg:a: only a role that owns the registers' tables may grant and revoke\n");

  // psql as each clerk: the rows of registers not granted are not there, and stay as they are
  EXPECT_EQ(Answer(clerk1, "SELECT count(*) FROM tenants.tenants"), "2");
  // The statement names no register, yet it changes just the two rows of a, because the policies
  // leave the clerk no others. The new first byte falls on the last name, as the result further
  // down shows.
  EXPECT_EQ(Answer(clerk1, "UPDATE tenants.tenants SET image = overlay(image placing 'Z' FROM 1) RETURNING position"),
            "1\n2");
  // Rows of b are invisible to this clerk, so the delete finds none and returns nothing rather
  // than failing.
  EXPECT_EQ(Answer(clerk1, "DELETE FROM tenants.tenants t USING tenants.registers r WHERE r.id = t.register_id"
                           " AND r.name = 'b' RETURNING t.position"),
            "");
  EXPECT_NE(pg::Psql(clerk1, "INSERT INTO tenants.rights SELECT id, 'clerk1'::regrole, true FROM tenants.registers").status, 0);
  // Here an error is expected, not an empty result: renaming a register is denied to the clerk
  // altogether.
  EXPECT_NE(pg::Psql(clerk1, "UPDATE tenants.registers SET name = 'x'").err.find("permission denied"), std::string::npos);
  // Two registers of two tenants each, both readable by this clerk.
  EXPECT_EQ(Answer(clerk2, "SELECT count(*) FROM tenants.tenants"), "4");
  EXPECT_NE(pg::Psql(clerk2, "DELETE FROM tenants.tenants").status, 0);
  EXPECT_NE(pg::Psql(clerk3, "SELECT count(*) FROM tenants.tenants").status, 0);
  // Read by the owner, who sees both registers: a carries the clerk's edit in its decoded names,
  // and b is as it was copied.
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT r.name || ':' || string_agg(t.last_name, ',' ORDER BY t.position)"
                                   " FROM tenants.tenants t JOIN tenants.registers r ON r.id = t.register_id"
                                   " GROUP BY r.name ORDER BY r.name"),
            "a:Zамилия1,Zамилия2\nb:Фамилия1,Фамилия2");

  // revoked: nothing left to the role
  ASSERT_EQ(As(pg::kAuthority, {"server", "revoke", "pg:a", clerk1}).status, 0);
  EXPECT_EQ(As(clerk1, {"list", "pg:a"}).status, 1);
  // After the revoke even a plain count fails, where a clerk with some register granted would get
  // a number.
  EXPECT_NE(pg::Psql(clerk1, "SELECT count(*) FROM tenants.tenants").status, 0);
  // a clerk given rights through a role it is a member of (an office)
  ASSERT_EQ(pg::Psql(pg::kSuperuser, "CREATE ROLE office_" + database + " NOLOGIN; GRANT office_" + database +
                                         " TO " + clerk3).status,
            0);
  ASSERT_EQ(As(pg::kAuthority, {"server", "grant", "pg:b", "office_" + database}).status, 0);
  EXPECT_EQ(As(clerk3, {"list", "--count", "pg:b"}).out, "2\n");
}

TEST_F(Server, ValuesReachTheServerAsData) {
  WriteFile("reg.dat", Sample(1));
  ASSERT_EQ(As(pg::kAuthority, {"copy", "reg.dat", "pg:a"}).status, 0);
  // a role name that is SQL: no role of that name, and nothing else done
  Result r = As(pg::kAuthority, {"server", "grant", "pg:a", "x'; DROP TABLE tenants.tenants; --"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: x'; DROP TABLE tenants.tenants; --: no such role on the server\n");
  // a role whose name holds quotes and ';' is granted as itself
  const std::string odd = "o\"dd'; " + database;
  // Inside a quoted SQL identifier a double quote is written twice, so this creates the very name
  // held in odd, with one quote.
  ASSERT_EQ(pg::Psql(pg::kSuperuser, "CREATE ROLE \"o\"\"dd'; " + database + "\" LOGIN").status, 0);
  r = As(pg::kAuthority, {"server", "grant", "pg:a", odd, "--read-only"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(As(odd, {"list", "--count", "pg:a"}).out, "1\n");
  // The table still answers and still holds its one row, so the SQL in the first role name was not
  // carried out.
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT count(*) FROM tenants.tenants"), "1");
  // a name that is not a register's is never sent
  r = As(pg::kAuthority, {"server", "grant", "a';--", pg::kClerks[0]});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a register's name on the server"), std::string::npos);
  // the record's bytes, quotes and all, are kept as bytes
  EXPECT_EQ(Answer(pg::kAuthority, "SELECT position(convert_to('left''; --', 'UTF8') IN image) FROM tenants.tenants"),
            std::to_string(offsetof(TenantRecord, zFirstName) + 7 + 1));  // behind the NUL at 6
}

TEST_F(Server, AServerThatCannotBeReachedIsToldWithExitOne) {
  WriteFile("reg.dat", Sample(1));
  const std::string away = dir + "/nothing-here";
  // libpq takes a PGHOST that begins with a slash as the directory of a Unix socket, so a path
  // that does not exist stands for a server that is away.
  setenv("PGHOST", away.c_str(), 1);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"list", "pg:a"}, {"copy", "reg.dat", "pg:a"}, {"server", "list"}}) {
    const Result r = As(pg::kAuthority, args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find(": the server cannot be reached: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing-here"), std::string::npos) << r.err;
  }
  // The environment belongs to the whole process, so the real socket directory is put back for
  // later tests. The loop uses EXPECT, which lets the test go on to this line after a failure.
  setenv("PGHOST", pg::SocketDir().c_str(), 1);
}

TEST_F(Server, ALoginTheServerRefusesIsToldAsSuchNotAsAServerAway) {
  WriteFile("reg.dat", Sample(1));
  ASSERT_EQ(As(pg::kAuthority, {"copy", "reg.dat", "pg:a"}).status, 0);
  // Created only if absent: the role outlives the test's database, and a second CREATE ROLE in the
  // same cluster would fail.
  ASSERT_EQ(pg::Psql(pg::kSuperuser, "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'office')"
                                     " THEN CREATE ROLE office NOLOGIN; END IF; END $$")
                .status,
            0);
  struct Case {
    const char* role;
    const char* database;  // nullptr: the test's own
    const char* reason;
  };
  // The first two fail by the role and the third by the database. Each is tried with three
  // commands, so a refused login is told alike by reading, writing and listing.
  const Case cases[] = {
      {"nobody_here", nullptr, "role \"nobody_here\" does not exist"},
      {"office", nullptr, "role \"office\" is not permitted to log in"},
      {pg::kAuthority, "no_such_db", "database \"no_such_db\" does not exist"},
  };
  for (const Case& c : cases) {
    const std::string db = c.database != nullptr ? c.database : database;
    setenv("PGDATABASE", db.c_str(), 1);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list", "pg:a"}, {"copy", "--force", "reg.dat", "pg:a"}, {"server", "list"}}) {
      const Result r = As(c.role, args);
      EXPECT_EQ(r.status, 1) << c.role << " " << args[0];
      // rfind with position 0 can match at the start alone, so this checks that the message begins
      // with this text. What follows is the server's own reason, checked next.
      EXPECT_EQ(r.err.rfind("tenants-file: " + std::string(args[0] == "server" ? "server" : "pg:a") +
                                ": the server does not let role " + c.role + " into database " + db + ": ",
                            0),
                0u)
          << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
  }
  setenv("PGDATABASE", database.c_str(), 1);
  // a role the server lets in with no register granted sees none, and is refused each
  const Result none = As(pg::kClerks[2], {"server", "list"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "Register  Tenants\n");
  const Result a = As(pg::kClerks[2], {"list", "pg:a"});
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.err, "tenants-file: pg:a: not granted to you on the server\n");
}

TEST_F(Server, APasswordIsNeverAskedForAndPgpassIsUsed) {
  ASSERT_EQ(As(pg::kAuthority, {"copy", "-", "pg:a"}).status, 0);  // an empty register
  ASSERT_EQ(As(pg::kAuthority, {"server", "grant", "pg:a", pg::kPasswordClerk}).status, 0);
  // Points libpq at a file that does not exist, so a password file in the home directory of
  // whoever runs the tests cannot supply the password.
  setenv("PGPASSFILE", (dir + "/none").c_str(), 1);
  Result r = As(pg::kPasswordClerk, {"list", "--count", "pg:a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tenants-file: pg:a: the server asks for a password: put it in ~/.pgpass\n");
  EXPECT_EQ(r.out, "");
  // the password file as libpq reads it, the password never on any line we print
  WriteFile("pgpass", "*:*:*:" + std::string(pg::kPasswordClerk) + ":s3cret\\:word\n");
  // libpq ignores a password file that the group or others can read, so without this mode the
  // login would fail as before.
  ASSERT_EQ(chmod("pgpass", 0600), 0);
  setenv("PGPASSFILE", (dir + "/pgpass").c_str(), 1);
  r = As(pg::kPasswordClerk, {"list", "--count", "pg:a"});
  // Cleared before the checks, so that a failed one cannot leave the setting to later tests.
  unsetenv("PGPASSFILE");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
}

TEST_F(Server, LibpqIsLoadedOnlyWhenAServerRegisterIsNamed) {
  WriteFile("reg.dat", Sample(1));
  ASSERT_EQ(As(pg::kAuthority, {"copy", "reg.dat", "pg:a"}).status, 0);
  // Makes the dynamic loader report the files it loads on standard error, which the results catch.
  // It shows a library opened at run time, which a list of linked libraries would not.
  setenv("LD_DEBUG", "files", 1);
  const Result file = As(pg::kAuthority, {"list", "reg.dat"});
  const Result server = As(pg::kAuthority, {"list", "pg:a"});
  unsetenv("LD_DEBUG");
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(server.status, 0);
  EXPECT_EQ(file.err.find("libpq"), std::string::npos);
  // Also proves that the trace works: without it the missing libpq in the file's run would mean
  // nothing.
  EXPECT_NE(server.err.find("libpq.so.5"), std::string::npos) << server.err.substr(0, 2000);
}

// Looks at the linked libraries of both programs, where the test before it watches one of them
// run.
TEST(Programs, NeitherLinksLibpq) {
  for (const char* binary : {TENANTS_FILE_BINARY, TENANTS_BINARY}) {
    const std::string command = std::string("ldd ") + binary + " 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    // Shows that ldd really listed the program's libraries; an error message from it would hold no
    // libpq either and pass the next check.
    EXPECT_NE(out.find("libc.so"), std::string::npos) << out;
    EXPECT_EQ(out.find("libpq"), std::string::npos) << binary << "\n" << out;
  }
}

}  // namespace
