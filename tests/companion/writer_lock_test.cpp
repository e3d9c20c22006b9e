// tenants-file's writers of a register take the writers' lock: while another writer holds
// it they write nothing and say so; --append adds to what is there when it writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "companion.h"
#include "locales.h"

using namespace companion;

namespace {

const std::string kInputHeader =
    "last_name,first_name,patronymic,address,gas,water,light,gas_tariff,water_tariff,"
    "light_tariff\r\n";

const Tenant kKim = {"Ким", "Ли", "", "", false, false, false, "", "", ""};

class WriterLockCompanion : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    setenv("TENANTS_LOCK_WAIT", "0.1", 1);
  }
  void TearDown() override {
    unsetenv("TENANTS_LOCK_WAIT");
    InTempDir::TearDown();
  }
};

TEST_F(WriterLockCompanion, EveryWriterOfARegisterWaitsForTheLockAndGivesUp) {
  const std::string reg = RegisterOf({Numbered(1)});
  WriteFile("reg.dat", reg);
  WriteFile("more.csv", kInputHeader + "Ким,Ли,,,N,N,N,,,\r\n");
  struct Run {
    std::vector<std::string> args;
    const char* written;
  };
  const std::vector<Run> runs = {
      {{"import", "more.csv", "-o", "new.dat"}, "new.dat"},
      {{"set", "reg.dat", "1", "--last-name", "Фамилия1", "gas_tariff=9"}, "reg.dat"},
      {{"import", "more.csv", "-o", "reg.dat", "--append"}, "reg.dat"},
      {{"import", "more.csv", "-o", "reg.dat", "--force"}, "reg.dat"},
      {{"check", "--repair", "-o", "fixed.dat", "reg.dat"}, "fixed.dat"},
      {{"check", "--repair", "-o", "reg.dat", "--force", "reg.dat"}, "reg.dat"},
  };
  const int folder = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);
  const std::vector<std::string> before = Entries();
  for (const Run& run : runs) {
    SCOPED_TRACE(run.args[0] + " " + run.args[3]);
    const Result r = Tool(run.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("tenants-file: ") + run.written + ": another program is writing it; nothing written\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Entries(), before) << "no file, no temporary";
    EXPECT_EQ(ReadFile("reg.dat"), reg);
  }
  // in the reader's language too
  ASSERT_FALSE(locales::Folder().empty()) << "localedef (Debian's locales package) is needed";
  const locales::Run russian =
      locales::InLocale(TENANTS_FILE_BINARY, runs[0].args, {"LANG=ru_RU.UTF-8", "TENANTS_LOCK_WAIT=0.1"});
  EXPECT_EQ(russian.status, 1);
  EXPECT_EQ(russian.err, "tenants-file: new.dat: его сейчас записывает другая программа; ничего не записано\n");
  ASSERT_EQ(flock(folder, LOCK_UN), 0);
  close(folder);
  for (const Run& run : runs) {
    SCOPED_TRACE(run.args[0] + " " + run.args[3]);
    const Result r = Tool(run.args);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(ReadFile("new.dat"), RegisterOf({Entered(kKim)}));
}

// The CSV comes through a pipe that takes its time; meanwhile another program saves the
// register. --append adds the rows to what it finds when it writes, not to what it read first.
TEST_F(WriterLockCompanion, AppendAddsToTheRegisterAsItIsWhenItWrites) {
  WriteFile("reg.dat", RegisterOf({Numbered(1)}));
  ASSERT_EQ(mkfifo("rows.csv", 0600), 0);
  Result appended;
  std::thread run([&] { appended = Tool({"import", "rows.csv", "-o", "reg.dat", "--append"}); });
  // the tool opens the pipe only after it read the register once
  const int pipe = open("rows.csv", O_WRONLY);
  ASSERT_GE(pipe, 0);
  WriteFile("reg.new", RegisterOf({Numbered(1), Numbered(2)}));
  ASSERT_EQ(rename("reg.new", "reg.dat"), 0);
  const std::string rows = kInputHeader + "Ким,Ли,,,N,N,N,,,\r\n";
  ASSERT_EQ(write(pipe, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
  close(pipe);
  run.join();
  EXPECT_EQ(appended.status, 0) << appended.err;
  EXPECT_EQ(ReadFile("reg.dat"), RegisterOf({Entered(Numbered(1)), Entered(Numbered(2)), Entered(kKim)}));
}

}  // namespace
