// The server library as the program's storage calls it: a save applied once whatever how
// often it is sent, only what changed since a version, and the change notified.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "companion.h"
#include "pg_cluster.h"
#include "server/server.h"

namespace {

RegisterContent Content(int n, char mark) {
  RegisterContent c;
  c.hasCount = true;
  c.count = n;
  for (int i = 0; i < n; ++i) c.images += std::string(96, static_cast<char>(mark + i));
  c.tail = std::string("\0tail", 5);
  return c;
}

class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    pg::UseNewDatabase();
    setenv("PGUSER", pg::kAuthority, 1);
    ServerError error;
    int from = -1;
    ASSERT_TRUE(server.connect(error)) << error.text;
    ASSERT_TRUE(server.init(from, error)) << error.text;
  }
  void TearDown() override { setenv("PGUSER", pg::kSuperuser, 1); }
  ServerConnection server;
};

TEST_F(Storage, ASaveSentAgainAfterItsAnswerWasLostIsNotAppliedTwice) {
  ServerError error;
  ServerConnection::Written written{};
  const std::string id = NewSaveId();
  ASSERT_TRUE(server.write("a", Content(2, 'a'), false, id, written, error)) << error.text;
  EXPECT_EQ(written, ServerConnection::Written::kWritten);
  // the same save again, as a program does when the commit's answer never came
  ASSERT_TRUE(server.write("a", Content(3, 'x'), true, id, written, error)) << error.text;
  EXPECT_EQ(written, ServerConnection::Written::kSavedBefore);
  ServerRegister reg;
  ASSERT_TRUE(server.read("a", reg, error)) << error.text;
  EXPECT_EQ(reg.content, Content(2, 'a'));
  // a new save is one
  ASSERT_TRUE(server.write("a", Content(3, 'x'), true, NewSaveId(), written, error)) << error.text;
  EXPECT_EQ(written, ServerConnection::Written::kWritten);
  EXPECT_NE(NewSaveId(), NewSaveId());
}

TEST_F(Storage, OnlyWhatChangedSinceAVersionIsFetchedAndEachCommitIsNotified) {
  ServerError error;
  ServerConnection::Written written{};
  ASSERT_TRUE(server.write("a", Content(3, 'a'), false, NewSaveId(), written, error)) << error.text;
  ServerRegister reg;
  ASSERT_TRUE(server.read("a", reg, error)) << error.text;
  std::string dbId;
  ASSERT_TRUE(server.databaseId(dbId, error)) << error.text;
  EXPECT_EQ(dbId.size(), 36u);

  ASSERT_TRUE(server.listen(error)) << error.text;
  // another clerk corrects the second tenant and removes the third, with plain SQL
  const pg::Sql sql = pg::Psql(pg::kAuthority,
                               "BEGIN; UPDATE tenants.tenants SET image = overlay(image placing 'Q' FROM 1)"
                               " WHERE position = 2; DELETE FROM tenants.tenants WHERE position = 3;"
                               " UPDATE tenants.registers SET count = 2; COMMIT;");
  ASSERT_EQ(sql.status, 0) << sql.err;
  pollfd wait{server.socket(), POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 10000), 1);
  std::vector<std::int64_t> ids;
  ASSERT_TRUE(server.notified(ids, error)) << error.text;
  EXPECT_EQ(ids, std::vector<std::int64_t>{reg.id});  // one commit, one hint

  ServerChanges changes;
  ASSERT_TRUE(server.changesSince("a", reg.version, changes, error)) << error.text;
  EXPECT_EQ(changes.version, reg.version + 1);
  ASSERT_EQ(changes.changed.size(), 1u);
  EXPECT_EQ(changes.changed[0].position, 2);
  EXPECT_EQ(changes.changed[0].image, "Q" + std::string(95, 'b'));
  ASSERT_EQ(changes.deleted.size(), 1u);
  EXPECT_EQ(changes.deleted[0].position, 3);
  EXPECT_EQ(changes.count, 2);
  // nothing since the version now held
  ASSERT_TRUE(server.changesSince("a", changes.version, changes, error)) << error.text;
  EXPECT_TRUE(changes.changed.empty());
  EXPECT_TRUE(changes.deleted.empty());
}

}  // namespace
