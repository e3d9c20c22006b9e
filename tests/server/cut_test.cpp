// A companion's write when its connection is cut under it: by a relay that loses the
// COMMIT or its answer, and by the server stopped (pg_ctl stop -m immediate) in the middle
// of the write and started again. The register is then the old or the new, never a mix nor
// the new twice, and the command says which (or that it cannot know).
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "as_role.h"
#include "companion.h"
#include "pg_cluster.h"
#include "register/tenant_record.h"
#include "relay.h"

using companion::ReadFile;
using companion::Result;
using companion::WriteFile;
using relay::Relay;

namespace {

const std::string kCommit("COMMIT\0", 7);
const std::string kSaveRecorded = "INSERT INTO tenants.saves";

// A database of the test's own with register pg:a of three tenants, whose commits are on
// the disk when they are answered (as on a server kept as it should be), and the CSV of
// three tenants more; `appended` is the file the append to it must give.
class Cut : public companion::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    const std::string db = pg::UseNewDatabase();
    ASSERT_EQ(pg::Psql(pg::kSuperuser, "ALTER DATABASE " + db + " SET synchronous_commit = on").status, 0);
    ASSERT_EQ(As(pg::kAuthority, {"server", "init"}).status, 0);
    std::vector<TenantRecord> records;
    for (int i = 1; i <= 3; ++i) records.push_back(companion::Entered(companion::Numbered(i)));
    WriteFile("old.dat", companion::RegisterOf(records));
    ASSERT_EQ(As(pg::kAuthority, {"export", "old.dat", "-o", "t.csv"}).status, 0);
    WriteFile("appended", ReadFile("old.dat"));
    ASSERT_EQ(As(pg::kAuthority, {"import", "--append", "t.csv", "-o", "appended"}).status, 0);
    ASSERT_EQ(As(pg::kAuthority, {"copy", "old.dat", "pg:a"}).status, 0);
  }
  void TearDown() override {
    setenv("PGHOST", pg::SocketDir().c_str(), 1);
    setenv("PGPORT", "5432", 1);
    unsetenv("PGCONNECT_TIMEOUT");
    InTempDir::TearDown();
  }
  // The programs reach the server through `r`.
  static void Through(const Relay& r) {
    setenv("PGHOST", "127.0.0.1", 1);
    setenv("PGPORT", std::to_string(r.port()).c_str(), 1);
  }
  static void Direct() {
    setenv("PGHOST", pg::SocketDir().c_str(), 1);
    setenv("PGPORT", "5432", 1);
  }
  // What the server holds as pg:a, as a file, and its saves.
  std::string Held() {
    Direct();
    const Result r = As(pg::kAuthority, {"copy", "--force", "pg:a", "held.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile("held.dat");
  }
  static std::string Saves() { return Answer(pg::kAuthority, "SELECT count(*) FROM tenants.saves"); }
};

TEST_F(Cut, AWriteWhoseCommitOrItsAnswerIsLostIsSentAgainAndAppliedOnce) {
  struct Case {
    Relay::Cut where;
    std::vector<std::string> command;
    const char* becomes;  // the file the register is then
  };
  const Case cases[] = {
      {Relay::Cut::kBefore, {"import", "--append", "t.csv", "-o", "pg:a"}, "appended"},
      {Relay::Cut::kAnswered, {"import", "--append", "t.csv", "-o", "pg:a"}, "appended"},
      {Relay::Cut::kAnswered, {"copy", "--force", "old.dat", "pg:a"}, "old.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.where));
    ASSERT_EQ(As(pg::kAuthority, {"copy", "--force", "old.dat", "pg:a"}).status, 0);
    if (c.becomes == std::string("old.dat")) {  // a copy that changes something
      ASSERT_EQ(As(pg::kAuthority, {"copy", "--force", "appended", "pg:a"}).status, 0);
    }
    const std::string saves = Saves();
    Relay relay(pg::SocketDir());
    relay.arm(c.where, kCommit, false);
    Through(relay);
    const Result r = As(pg::kAuthority, c.command);
    EXPECT_EQ(relay.cuts(), 1);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Held(), ReadFile(c.becomes));
    EXPECT_EQ(std::stoi(Saves()), std::stoi(saves) + 1);
  }
}

TEST_F(Cut, TheServerStoppedInTheMiddleOfAWriteLeavesTheOldOrTheNewAndTheCommandSaysWhich) {
  struct Case {
    const char* at;  // the statement where the server is stopped
    Relay::Cut where;
    bool back;  // started again while the command still tries
    int status;
    const char* told;  // what stderr holds
    const char* becomes;
  };
  const Case cases[] = {
      // stopped before the commit was sent: nothing applied; sent again once it is back
      {"saves", Relay::Cut::kBefore, true, 0, "", "appended"},
      // the commit taken, its answer lost with the server: found applied once it is back
      {"commit", Relay::Cut::kAnswered, true, 0, "", "appended"},
      // not back in time: nothing applied, and told
      {"saves", Relay::Cut::kBefore, false, 1, "tenants-file: pg:a: the server cannot be reached: ", "old.dat"},
      // not back in time, the commit taken: it cannot know, and says so
      {"commit", Relay::Cut::kAnswered, false, 1,
       "tenants-file: pg:a: the server went away after the write was sent, before it answered: whether it took it "
       "is not known (a list of the register shows it)\n",
       "appended"},
  };
  setenv("PGCONNECT_TIMEOUT", "60", 1);  // a server started again is waited for, however slow its start
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.at) + (c.back ? " back" : " away"));
    Direct();
    ASSERT_EQ(As(pg::kAuthority, {"copy", "--force", "old.dat", "pg:a"}).status, 0);
    const std::string saves = Saves();
    Relay relay(pg::SocketDir());
    relay.arm(c.where, c.at == std::string("commit") ? kCommit : kSaveRecorded, true);
    Through(relay);
    setenv("PGUSER", pg::kAuthority, 1);
    auto run = std::async(std::launch::async,
                          [] { return companion::Tool({"import", "--append", "t.csv", "-o", "pg:a"}); });
    ASSERT_TRUE(relay.waitCut(60));
    Direct();  // pg_ctl takes the port from the environment too; the command has its own
    ASSERT_TRUE(pg::Stop());
    relay.doors(c.back ? Relay::Doors::kHold : Relay::Doors::kRefuse);
    relay.release();
    if (c.back) {
      ASSERT_TRUE(pg::Start());
      relay.doors(Relay::Doors::kPass);
    }
    const Result r = run.get();
    setenv("PGUSER", pg::kSuperuser, 1);
    if (!c.back) {
      ASSERT_TRUE(pg::Start());
    }
    EXPECT_EQ(r.status, c.status);
    if (*c.told == '\0' || c.told[std::string(c.told).size() - 1] == '\n')
      EXPECT_EQ(r.err, c.told);
    else
      EXPECT_EQ(r.err.rfind(c.told, 0), 0u) << r.err;
    EXPECT_EQ(Held(), ReadFile(c.becomes));
    EXPECT_EQ(std::stoi(Saves()), std::stoi(saves) + (c.becomes == std::string("appended") ? 1 : 0));
  }
}

}  // namespace
