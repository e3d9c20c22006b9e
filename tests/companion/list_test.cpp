// list: one aligned line per tenant, --count, standard input, short and missing files, and
// a file that is no register, as every command that reads one says it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "companion.h"

using namespace companion;

namespace {

// Runs list on registers built in memory and compares its table, count, exit status and error text
// with exact strings. Tests write their input to a file or pass it as standard input, then look at
// the Result. The later ones turn to input that is cut short, is no register or can't be read, and
// there other commands must answer with the same message and leave the files as they were.
class List : public InTempDir {};

TEST_F(List, AlignsColumnsInTerminalCellsWithCyrillicOneCellALetter) {
  WriteFile("reg.dat", RegisterOf(std::vector<Tenant>{
                           {"Иванов", "Иван", "Иванович", "ул. Мира, 1", true, true, false, "120", "45", ""},
                           {"Петровский", "Пётр", "Петрович", "пр. Ленина, 302-50", false, true, true, "", "30", "7"},
                           {"Smith", "John", "", "Baker St 221b", true, true, true, "1", "2", "-3"},
                       }));
  const Result run = Tool({"list", "reg.dat"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Sum adds the tariffs, an empty one counting as nothing: 120 + 45 = 165, 30 + 7 = 37, and 1 + 2
  // - 3 = 0 with the negative one. Cyrillic letters take two bytes in UTF-8, so padding by bytes
  // would shift the first two rows against the third.
  EXPECT_EQ(run.out,
            "No  Last name   First name  Patronymic  Address             Services  Gas  Water  Light  Sum\n"
            " 1  Иванов      Иван        Иванович    ул. Мира, 1         GW        120     45         165\n"
            " 2  Петровский  Пётр        Петрович    пр. Ленина, 302-50  WL                30      7   37\n"
            " 3  Smith       John                    Baker St 221b       GWL         1      2     -3    0\n");
}

TEST_F(List, CountAndStandardInput) {
  std::vector<Tenant> tenants;
  // Twelve tenants give numbers of one and of two digits.
  for (int i = 1; i <= 12; ++i) tenants.push_back(Numbered(i));
  const std::string reg = RegisterOf(tenants);
  WriteFile("reg.dat", reg);
  EXPECT_EQ(Tool({"list", "--count", "reg.dat"}).out, "12\n");
  const Result fromStdin = Tool({"list", "-"}, reg);
  EXPECT_EQ(fromStdin.status, 0);
  EXPECT_EQ(fromStdin.out, Tool({"list", "reg.dat"}).out);
  EXPECT_EQ(Tool({"list", "--count", "-"}, "").out, "0\n") << "an empty file is an empty register";
}

TEST_F(List, ControlBytesShowAsTheirPicturesNeverRaw) {
  TenantRecord r = Entered(Numbered(1));
  // Copied into the finished record, past the Tenant strings. The 8 bytes are ESC, [2J, BEL, CR,
  // LF and the closing zero, so the name ends there.
  std::memcpy(r.zLastName, "\x1b[2J\a\r\n", 8);
  WriteFile("reg.dat", RegisterOf(std::vector<TenantRecord>{r}));
  const Result run = Tool({"list", "reg.dat"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.out.find('\a'), std::string::npos);
  EXPECT_NE(run.out.find("←[2J•♪◙"), std::string::npos) << run.out;
}

TEST_F(List, AShortFileListsItsWholeRecordsAndExits1) {
  const std::string reg = RegisterOf(std::vector<Tenant>{Numbered(1), Numbered(2), Numbered(3)});
  // Two bytes of count, two whole records of 96 bytes and 40 bytes of the third: the count still
  // says 3, but the cut record is not listed.
  WriteFile("short.dat", reg.substr(0, 2 + 96 * 2 + 40));
  const Result run = Tool({"list", "--count", "short.dat"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "2\n");
  EXPECT_EQ(run.err, "tenants-file: short.dat: the count says 3 tenants, the file holds 2 "
                     "('tenants-file check' tells more)\n");
}

// A CSV given for a register: every command that reads one says so in one line, prints
// nothing else and writes nothing.
TEST_F(List, AFileThatIsNoRegisterIsSaidSoOnceByEveryCommand) {
  std::string csv = "last_name,first_name,patronymic,address,gas,water,light,gas_tariff,water_tariff,"
                    "light_tariff,services,monthly_sum\r\n";
  for (int i = 0; i < 200; ++i) csv += "Ivanov,Ivan,Ivanovich,Mira 1,Y,N,N,120,,,G,120\r\n";
  WriteFile("reg.csv", csv);
  const std::vector<std::vector<std::string>> commands = {
      {"list", "reg.csv"},           {"list", "--count", "reg.csv"},
      {"show", "reg.csv", "1"},      {"stats", "reg.csv"},
      {"export", "reg.csv"},         {"export", "reg.csv", "--format", "json", "-o", "out.json"},
      {"receipts", "reg.csv"},       {"check", "reg.csv"},
      {"check", "--repair", "-o", "fixed.dat", "reg.csv"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Result run = Tool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tenants-file: reg.csv: not a register file\n");
    // Neither out.json nor fixed.dat may be left behind, not even empty.
    EXPECT_EQ(Entries(), std::vector<std::string>{"reg.csv"});
  }
  const Result piped = Tool({"list", "-"}, "Ivanov;Ivan;Ivanovich\n");
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, "tenants-file: standard input: not a register file\n");
  // The header and the first row: the inner find gives the end of the header, the outer one the
  // end of the row after it, and the last + 2 keeps its line break.
  WriteFile("more.csv", csv.substr(0, csv.find("\r\n", csv.find("\r\n") + 2) + 2));
  const Result appended = Tool({"import", "more.csv", "-o", "reg.csv", "--append"});
  EXPECT_EQ(appended.status, 1);
  EXPECT_EQ(appended.err, "tenants-file: reg.csv: not a register file\n");
  EXPECT_EQ(ReadFile("reg.csv"), csv) << "no tenants appended to a file that is no register";
}

// check reads a register to its end, but an endless text stops at its first 98 bytes.
TEST_F(List, CheckStopsReadingAnEndlessTextAtItsHead) {
  ASSERT_EQ(mkfifo("endless.csv", 0600), 0);
  std::size_t written = 0;
  // Once the reader closes the pipe, a write would kill the test process with SIGPIPE; ignored, it
  // makes write return -1 and the loop ends.
  void (*const oldPipe)(int) = std::signal(SIGPIPE, SIG_IGN);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread
  // beside the command.
  std::thread writer([&written] {
    const int fd = open("endless.csv", O_WRONLY);
    const std::string line(4096, 'x');
    // The 256 MiB cap ends the test even if the command reads on and on.
    while (fd >= 0 && written < (std::size_t{256} << 20)) {
      const ssize_t n = write(fd, line.data(), line.size());
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    if (fd >= 0) close(fd);
  });
  const Result run = Tool({"check", "endless.csv"});
  // Join before the old handler returns and before written is read: the thread may still be
  // writing, and the counter is not atomic.
  writer.join();
  std::signal(SIGPIPE, oldPipe);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tenants-file: endless.csv: not a register file\n");
  // The pipe's buffer takes in more than the command reads, so the bound is a loose 4 MiB, still
  // far below the cap.
  EXPECT_LT(written, std::size_t{4} << 20) << "the reader went on after the head";
}

TEST_F(List, AFileThatCannotBeReadIsNamedWithItsReason) {
  const Result missing = Tool({"list", "gone.dat"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "tenants-file: gone.dat: No such file or directory\n");
  const Result directory = Tool({"list", "."});
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.err, "tenants-file: .: Is a directory\n");
}

}  // namespace
