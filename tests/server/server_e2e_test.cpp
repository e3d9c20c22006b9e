// The built program on a register kept on the server (pg:NAME), in a terminal, against the
// test's own cluster: a tenant added before a kill -9 comes back from the journal at the
// next start and F2 writes it once; two programs on one register, where the server's word
// shows one's save in the other's window with no key and the other's F2 merges.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "as_role.h"
#include "files.h"
#include "pg_cluster.h"
#include "register_files.h"
#include "vt.h"

using vt::screenHas;
using vt::Session;

namespace {

using Names = std::vector<std::string>;

const std::string kInsert = "\x1b[2~", kF2 = "\x1bOQ";
const std::string kEsc = "\x1b\x1b";  // Esc at once, without waiting for the Esc delay
const char* const kFound = "Найдены несохранённые изменения реестра";
const char* const kMerged = "она добавила жильцов: 1, удалила: 0";

class ServerRegisterInTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    pg::UseNewDatabase();
    const companion::Result r = As(pg::kAuthority, {"server", "init"});
    ASSERT_EQ(r.status, 0) << r.err;
    files::WriteFile(dir_ + "/put.dat", RegisterWith({"Ivanov", "Petrov"}));
    const companion::Result put = As(pg::kSuperuser, {"copy", dir_ + "/put.dat", "pg:office"});
    ASSERT_EQ(put.status, 0) << put.err;
  }

  // The program on pg:office with the cluster's libpq environment; `state` its journals'
  // folder, empty for a fresh one of its own.
  std::unique_ptr<Session> start(const std::string& state = "") const {
    vt::Options o;
    o.dir = dir_;
    o.args = {"pg:office"};
    o.stateHome = state;
    for (const char* name : {"PGHOST", "PGPORT", "PGDATABASE", "PGUSER"})
      if (const char* value = std::getenv(name)) o.env.emplace_back(name, value);
    return std::make_unique<Session>(o);
  }
  static void add(Session& s, const std::string& lastName) {
    s.send(kInsert + lastName + "\r\r\r\rn\rn\rn\r");
    ASSERT_TRUE(s.waitFor([&] { return screenHas(s, lastName) && !s.cursorVisible(); })) << lastName;
  }
  // The last names of register office as the server holds it, read back by tenants-file.
  Names held() const {
    const companion::Result r = As(pg::kSuperuser, {"copy", "pg:office", dir_ + "/held.dat", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    return LastNamesIn(dir_ + "/held.dat");
  }

  files::TempDir temp_{files::TempDir::kFolder, "pg-e2e"};
  const std::string dir_ = temp_.path();
};

TEST_F(ServerRegisterInTerminal, AKillNineLosesNoTenantAndYThenF2WritesItOnce) {
  const std::string state = dir_ + "/state";
  {
    auto s = start(state);
    ASSERT_TRUE(s->waitFor([&] { return vt::started(*s) && screenHas(*s, "Ivanov") && screenHas(*s, "Petrov"); }))
        << s->rowText(7);
    ASSERT_NO_FATAL_FAILURE(add(*s, "Sidorov"));
    s->signal(SIGKILL);
    const vt::Exit e = s->waitExit();
    ASSERT_TRUE(e.ended && e.signalled);
  }
  EXPECT_EQ(held(), (Names{"Ivanov", "Petrov"})) << "nothing written before F2";
  auto s = start(state);
  ASSERT_TRUE(s->waitFor([&] {
    return screenHas(*s, kFound) && screenHas(*s, "добавлено жильцов: 1, удалено: 0") &&
           screenHas(*s, "Вернуть их в реестр? (Y/N)");
  })) << s->rowText(12);
  s->send("y");
  ASSERT_TRUE(s->waitFor([&] { return !screenHas(*s, kFound) && screenHas(*s, "Sidorov"); }));
  s->send(kF2);
  ASSERT_TRUE(s->waitUntil([&] { return held() == Names{"Ivanov", "Petrov", "Sidorov"}; })) << held().size();
  s->send("-");
  ASSERT_TRUE(s->waitExit().ended);
  EXPECT_EQ(held(), (Names{"Ivanov", "Petrov", "Sidorov"}));
  EXPECT_EQ(vt::sanitizerReport(s->output()), "");
}

TEST_F(ServerRegisterInTerminal, OnesSaveShowsInTheOthersWindowWithNoKeyAndItsF2Merges) {
  auto a = start();
  auto b = start();
  for (Session* s : {a.get(), b.get()})
    ASSERT_TRUE(s->waitFor([&] { return vt::started(*s) && screenHas(*s, "Petrov"); })) << s->rowText(7);
  ASSERT_NO_FATAL_FAILURE(add(*a, "Alpha"));
  ASSERT_NO_FATAL_FAILURE(add(*b, "Beta"));
  a->send(kF2);
  ASSERT_TRUE(a->waitUntil([&] { return held() == Names{"Ivanov", "Petrov", "Alpha"}; })) << held().size();
  // B, with no key: A's tenant from the server's word, its own Beta still there
  ASSERT_TRUE(b->waitFor([&] {
    return screenHas(*b, "Alpha") && screenHas(*b, "Beta") && screenHas(*b, "Другая программа записала реестр: +1, -0");
  }, 1000)) << b->rowText(24);
  EXPECT_EQ(held(), (Names{"Ivanov", "Petrov", "Alpha"})) << "B wrote nothing";
  b->send(kF2);
  ASSERT_TRUE(b->waitFor([&] { return screenHas(*b, kMerged); })) << b->rowText(11) << "\n" << b->rowText(12);
  b->send(kEsc);
  ASSERT_TRUE(b->waitFor([&] { return !screenHas(*b, kMerged); }));
  EXPECT_EQ(held(), (Names{"Ivanov", "Petrov", "Alpha", "Beta"}));
  for (Session* s : {a.get(), b.get()}) {
    s->send("-");
    ASSERT_TRUE(s->waitExit().ended);
    EXPECT_EQ(vt::sanitizerReport(s->output()), "");
  }
}

}  // namespace
