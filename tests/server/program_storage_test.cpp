// The full-screen program on a register kept on the server (pg:NAME), driven on the console
// model against the test's own cluster: Open shows what the same file shows, F2 writes the
// file's bytes, merges with another clerk's save, the live view hears of their save, Save
// As will not write over a register there, and a server away is told.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "as_role.h"
#include "harness.h"
#include "pg_cluster.h"
#include "relay.h"
#include "program/3_lists/journaling.h"
#include "program/3_lists/record.h"
#include "program/3_lists/storage_of.h"
#include "tenants.h"

using namespace harness;
using files::ReadFile;
using files::WriteFile;
using tenants::FileOf;
using tenants::ListNumbers;
using tenants::OpenKeys;

namespace {

const Step kPass{};

class ServerRegisterInProgram : public harness::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    pg::UseNewDatabase();
    const companion::Result r = As(pg::kAuthority, {"server", "init"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // `numbers`' register put on the server as register NAME, by tenants-file
  static void Put(const std::string& name, const std::vector<int>& numbers, bool force = false) {
    WriteFile("put.dat", FileOf(numbers));
    std::vector<std::string> args = {"copy", "put.dat", "pg:" + name};
    if (force) args.push_back("--force");
    const companion::Result r = As(pg::kSuperuser, args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // register NAME's bytes as the server holds them, copied to a file by tenants-file
  static std::string Held(const std::string& name) {
    const companion::Result r = As(pg::kSuperuser, {"copy", "pg:" + name, "held.dat", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile("held.dat");
  }
  // The register window's rows and the status line: all but the name shown in the frame.
  static std::string Shown() {
    std::string rows;
    for (int row = 3; row <= 25; ++row) rows += RowText(row) + "\n";
    return rows;
  }
};

// Waits (up to a few seconds) until the storage's descriptor says word came.
void AwaitWord() {
  pollfd p{Storage(reg).watchFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1) << "no word of their save came";
}

TEST_F(ServerRegisterInProgram, OpenShowsWhatTheSameFileShowsAndF2WritesItsBytes) {
  Put("office", {1, 2, 3});
  WriteFile("reg.dat", FileOf({1, 2, 3}));
  std::string fromFile, fromServer;
  RunProgram(Script(OpenKeys("reg.dat"), Check([&] { fromFile = Shown(); }), Key(keys::Alt('x'))));
  RunProgram(Script(OpenKeys("pg:office"), Check([&] {
                      fromServer = Shown();
                      EXPECT_TRUE(Storage(reg).noted());
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3}));
                      tenants::AddTenant(tenants::Numbered(4));
                    }),
                    Key(keys::F(2)), Check([] { EXPECT_FALSE(reg.unsaved); }), Key(keys::Alt('x'))));
  EXPECT_EQ(fromServer, fromFile);
  // the same change to the file, by the same keys: the server holds the file's bytes
  RunProgram(Script(OpenKeys("reg.dat"), Check([] { tenants::AddTenant(tenants::Numbered(4)); }), Key(keys::F(2)),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(Held("office"), ReadFile("reg.dat"));
}

// Another clerk's save between our Open and our F2 is merged as a file's is: the same box
// and counts, and the server left holding the merge.
TEST_F(ServerRegisterInProgram, F2MergesAnotherClerksSaveAsForAFile) {
  Put("office", {1, 2, 3});
  RunProgram(Script(OpenKeys("pg:office"), Check([&] {
                      tenants::MakeCurrent(3);
                      tenants::DeleteCurrent();
                      tenants::AddTenant(tenants::Numbered(4));
                      Put("office", {1, 3, 5}, true);
                    }),
                    Key(keys::F(2)), Check([] {
                      const std::string screen = ScreenText();
                      EXPECT_NE(screen.find("она добавила жильцов: 1, удалила: 1"), std::string::npos) << screen;
                    }),
                    Key(keys::kEsc), Check([&] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 5, 4}));
                      EXPECT_EQ(Held("office"), FileOf({1, 5, 4}));
                    }),
                    // our own save is no one else's: the next F2 merges nothing
                    Key(keys::F(2)), Check([] { EXPECT_EQ(ScreenText().find("она добавила"), std::string::npos); }),
                    Key(keys::Alt('x'))));
}

// The live view through LISTEN: their commit wakes the storage's descriptor, the window
// shows their save with ours laid over it, nothing is written.
TEST_F(ServerRegisterInProgram, AnotherClerksSaveIsShownByTheServersWord) {
  Put("office", {1, 2, 3});
  RunProgram(Script(OpenKeys("pg:office"), Check([&] {
                      tenants::AddTenant(tenants::Numbered(4));
                      tenants::ShowRegister();
                    }),
                    kPass, Check([&] { Put("office", {1, 2, 3, 5}, true); AwaitWord(); }), kPass, Check([&] {
                      EXPECT_EQ(Row24Note(), "Другая программа записала реестр: +1, -0");
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3, 5, 4}));
                      EXPECT_TRUE(reg.unsaved);
                      EXPECT_EQ(Held("office"), FileOf({1, 2, 3, 5})) << "nothing written";
                    }),
                    Key(keys::Alt('x'))));
}

// Save As never merges: a register that stands on the server under that name is refused
// with a box and left as it was; a new name is made.
TEST_F(ServerRegisterInProgram, SaveAsRefusesARegisterThereAndMakesANewOne) {
  Put("office", {1, 2});
  WriteFile("reg.dat", FileOf({7, 8, 9}));
  std::vector<Step> saveAsOffice = {Key(keys::Ctrl('d'))};
  for (const Step& s : Typed("pg:office")) saveAsOffice.push_back(s);
  saveAsOffice.push_back(Key(keys::kEnter));
  std::vector<Step> saveAsNew = {Key(keys::Ctrl('d'))};
  for (const Step& s : Typed("pg:new")) saveAsNew.push_back(s);
  saveAsNew.push_back(Key(keys::kEnter));
  RunProgram(Script(OpenKeys("reg.dat"), saveAsOffice, Check([] {
                      const std::string screen = ScreenText();
                      EXPECT_NE(screen.find("Такой реестр на сервере уже есть"), std::string::npos) << screen;
                    }),
                    Key(keys::kEsc), saveAsNew, Key(keys::Alt('x'))));
  EXPECT_EQ(Held("office"), FileOf({1, 2}));
  EXPECT_EQ(Held("new"), FileOf({7, 8, 9}));
}

// The server stopped under an open register: F2 says so in a box and keeps our changes in
// the journal, keyed by the register's own id; the next Open, with the server back, offers
// them, and F2 saves them once. A copy of a server register is named as one without a file's.
TEST_F(ServerRegisterInProgram, AServerAwayAtF2LosesNothingAndTheNextOpenOffersItBack) {
  Put("office", {1, 2});
  RunProgram(Script(OpenKeys("pg:office"), Check([] {
                      tenants::AddTenant(tenants::Numbered(3));
                      JournalChange(reg, waits, AddChange(*reg.dist));
                      // the cluster commits without waiting for its disk: what it holds is on disk first
                      ASSERT_EQ(pg::Psql(pg::kSuperuser, "CHECKPOINT").status, 0);
                      ASSERT_TRUE(pg::Stop());
                    }),
                    Key(keys::F(2)), Check([] {
                      const std::string screen = ScreenText();
                      EXPECT_NE(screen.find("Не удалось сохранить реестр"), std::string::npos) << screen;
                      EXPECT_NE(screen.find("Сервер недоступен"), std::string::npos) << screen;
                      EXPECT_TRUE(reg.unsaved);
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  ASSERT_TRUE(pg::Start());
  EXPECT_EQ(Held("office"), FileOf({1, 2})) << "nothing half-applied";
  RunProgram(Script(OpenKeys("pg:office"), Check([] {
                      const std::string screen = ScreenText();
                      EXPECT_NE(screen.find("Найдены несохранённые изменения"), std::string::npos) << screen;
                    }),
                    Key('y'), Check([] { EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3})); }), Key(keys::F(2)),
                    Key(keys::Alt('x'))));
  EXPECT_EQ(Held("office"), FileOf({1, 2, 3}));
  EXPECT_EQ(files::Entries(), (std::vector<std::string>{"held.dat", "put.dat"})) << "the changes waited in the journal, no copy";
}

// A save whose commit reached the server but whose answer was lost (a relay drops it): F2
// sends it again on a new connection with its id, finds it applied, and tells no failure;
// the register holds it as its own save, so the next F2 merges nothing.
TEST_F(ServerRegisterInProgram, ACommitWhoseAnswerWasLostIsFoundByItsSaveId) {
  Put("office", {1, 2});
  const std::string socketDir = pg::SocketDir();
  relay::Relay relay(socketDir);
  setenv("PGHOST", "127.0.0.1", 1);
  setenv("PGPORT", std::to_string(relay.port()).c_str(), 1);
  RunProgram(Script(OpenKeys("pg:office"), Check([&] {
                      tenants::AddTenant(tenants::Numbered(3));
                      relay.arm(relay::Relay::Cut::kAnswered, std::string("COMMIT\0", 7), false);
                    }),
                    Key(keys::F(2)), Check([&] {
                      EXPECT_TRUE(relay.waitCut(10)) << "the commit's answer was dropped";
                      const std::string screen = ScreenText();
                      EXPECT_EQ(screen.find("Не удалось сохранить"), std::string::npos) << screen;
                      EXPECT_FALSE(reg.unsaved);
                    }),
                    Key(keys::F(2)), Check([] { EXPECT_EQ(ScreenText().find("она добавила"), std::string::npos); }),
                    Key(keys::Alt('x'))));
  setenv("PGHOST", socketDir.c_str(), 1);
  setenv("PGPORT", "5432", 1);
  EXPECT_EQ(Held("office"), FileOf({1, 2, 3}));
  EXPECT_EQ(Answer(pg::kSuperuser, "SELECT count(*) FROM tenants.saves"), "2") << "the copy's save and ours, once";
}

// `tenants pg:NAME` opens the register on the server at start, as the Open box does.
TEST_F(ServerRegisterInProgram, TheCommandLineOpensAServerRegister) {
  Put("office", {1, 2, 3});
  RunProgram(Script(Check([] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2, 3}));
                      EXPECT_TRUE(Storage(reg).noted());
                    }),
                    Key(keys::Alt('x'))),
             "pg:office");
}

// The server restarted while the register was open: the next Open makes the connection
// again rather than telling the server away.
TEST_F(ServerRegisterInProgram, AnOpenAfterTheServerRestartedReadsTheRegister) {
  Put("office", {1, 2});
  RunProgram(Script(OpenKeys("pg:office"), Check([] {
                      ASSERT_EQ(pg::Psql(pg::kSuperuser, "CHECKPOINT").status, 0);
                      ASSERT_TRUE(pg::Stop());
                      ASSERT_TRUE(pg::Start());
                    }),
                    kPass,  // the listener's connection, broken, wakes the program once
                    OpenKeys("pg:office"), Check([] {
                      EXPECT_EQ(ScreenText().find("Сервер недоступен"), std::string::npos) << ScreenText();
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2}));
                    }),
                    Key(keys::Alt('x'))));
}

// The server's rights hold for the program: a role not granted the register is told so at
// Open and shown nothing; one granted it for reading only is told at F2, and its changes
// are kept in the journal, nothing written.
TEST_F(ServerRegisterInProgram, TheServersRightsAreToldInABox) {
  Put("office", {1, 2});
  ASSERT_EQ(As(pg::kAuthority, {"server", "grant", "pg:office", pg::kClerks[0], "--read-only"}).status, 0);
  setenv("PGUSER", pg::kClerks[1], 1);
  RunProgram(Script(OpenKeys("pg:office"), Check([] {
                      const std::string screen = ScreenText();
                      EXPECT_NE(screen.find("Нет прав на чтение"), std::string::npos) << screen;
                    }),
                    Key(keys::kEsc), Check([] { EXPECT_EQ(ListNumbers(), std::vector<int>{}); }), Key(keys::Alt('x'))));
  setenv("PGUSER", pg::kClerks[0], 1);
  RunProgram(Script(OpenKeys("pg:office"), Check([] {
                      EXPECT_EQ(ListNumbers(), (std::vector<int>{1, 2}));
                      tenants::AddTenant(tenants::Numbered(3));
                      JournalChange(reg, waits, AddChange(*reg.dist));
                    }),
                    Key(keys::F(2)), Check([] {
                      const std::string screen = ScreenText();
                      EXPECT_NE(screen.find("Нет прав на запись"), std::string::npos) << screen;
                      EXPECT_TRUE(reg.unsaved);
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  setenv("PGUSER", pg::kSuperuser, 1);
  EXPECT_EQ(Held("office"), FileOf({1, 2}));
  std::error_code ignored;
  EXPECT_FALSE(std::filesystem::is_empty(JournalFolder(), ignored)) << "the journal keeps our change";
}

// A server that cannot be reached: the Open says so in a box, within seconds.
TEST_F(ServerRegisterInProgram, AServerAwayIsToldAtOpen) {
  const std::string host = std::getenv("PGHOST") != nullptr ? std::getenv("PGHOST") : "";
  setenv("PGHOST", "/nonexistent/pg-socket", 1);
  RunProgram(Script(OpenKeys("pg:office"), Check([] {
                      const std::string screen = ScreenText();
                      EXPECT_NE(screen.find("Сервер недоступен"), std::string::npos) << screen;
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  setenv("PGHOST", host.c_str(), 1);
}

}  // namespace
