// Paper costs no start-up: only the paper program links the PDF and printing libraries; and
// stats draws its bars only for a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "companion.h"
#include "paper_fixture.h"
#include "pdf_reader.h"

using namespace companion;

namespace {

std::vector<std::string> Needed(const std::string& binary) {
  std::vector<std::string> libraries;
  for (const std::string& w : pdf::Words(pdf::Output({"readelf", "-d", binary})))
    if (w.size() > 2 && w.front() == '[' && w.find(".so") != std::string::npos) libraries.push_back(w);
  return libraries;
}

TEST(Startup, OnlyThePaperProgramLinksPaperLibraries) {
  const std::vector<std::string> paper = {"cairo", "pango", "cups", "qrencode", "fontconfig"};
  for (const char* binary : {TENANTS_BINARY, TENANTS_FILE_BINARY}) {
    const std::vector<std::string> needed = Needed(binary);
    ASSERT_FALSE(needed.empty()) << binary;
    for (const std::string& lib : needed)
      for (const std::string& p : paper) EXPECT_EQ(lib.find(p), std::string::npos) << binary << " needs " << lib;
  }
  std::string all;
  for (const std::string& lib : Needed(TENANTS_PAPER_BINARY)) all += lib;
  for (const std::string& p : paper) EXPECT_NE(all.find(p), std::string::npos) << p;
}

// stats in a pseudo-terminal: what it printed there.
std::string StatsInATerminal(const std::string& file) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execl(TENANTS_FILE_BINARY, TENANTS_FILE_BINARY, "stats", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

class StatsBars : public Paper {};

TEST_F(StatsBars, AreDrawnInBlocksOnlyForATerminal) {
  std::vector<TenantRecord> records = NumberedTenants(3);
  records.push_back(Entered({"Смит", "", "", "", false, false, true, "", "", "9"}));
  WriteFile("reg.dat", RegisterOf(records));
  const std::string screen = StatsInATerminal("reg.dat");
  // gas 3 of 4 tenants: 18 of 24 cells; water the same; light 1 of 4: 6 cells
  EXPECT_NE(screen.find("3  ██████████████████\r\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("1  ██████\r\n"), std::string::npos) << screen;
  // the sums: gas 6, water 12, light 9 of 27: 16/3 cells is 5 and 3/8
  EXPECT_NE(screen.find("6  █████▍"), std::string::npos) << screen;
  const Result piped = Tool({"stats", "reg.dat"});
  EXPECT_EQ(piped.out.find("█"), std::string::npos);
  EXPECT_EQ(piped.out.substr(0, 9), "Tenants  ");
}

}  // namespace
