// Alt-F5: the receipt F5 writes, printed through the paper program, with printers that
// cannot be reached or do not answer. Printing that arrives is tested against a CUPS server
// of the test's own (tests/e2e/print_receipt_e2e_test.cpp).
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "program/4_commands/documents.h"
#include "harness.h"
#include "program/3_lists/record.h"
#include "base/cp866.h"

using namespace harness;
namespace fs = std::filesystem;

namespace {

using files::ReadFile;

void AddTenant(const char* lastName) {
  ASSERT_TRUE(AppendRecord(reg));
  ClearRecordData(reg);
  const std::string bytes = cp866::fromUtf8(lastName);
  std::memcpy(reg.dist->zLastName, bytes.c_str(), bytes.size() + 1);
}

bool ScreenHas(const std::string& text) { return ScreenText().find(text) != std::string::npos; }

// The processes whose parent is this one, by pid, with their state letter and session.
struct Child {
  pid_t pid;
  char state;
  pid_t session;
};
std::vector<Child> Children() {
  std::vector<Child> children;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(e.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0, group = 0, session = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4) continue;
    if (parent == getpid()) children.push_back({std::stoi(name), state, session});
  }
  return children;
}

// Each test runs in a fresh folder, with CUPS pointed at a socket there and a home of its
// own, so that no printer of the machine is reached and no payee of the user's is read.
class PrintReceipt : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProgram();
    temp = std::make_unique<files::TempDir>(files::TempDir::kEnter, "print");
    dir = temp->path();
    fs::create_directory(dir / "home");
    socketPath = (dir / "cups.sock").string();
    for (const char* name : {"CUPS_SERVER", "HOME", "XDG_CONFIG_HOME"}) {
      const char* value = getenv(name);
      saved.push_back({name, value != nullptr, value != nullptr ? value : ""});
    }
    setenv("CUPS_SERVER", socketPath.c_str(), 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    oldPipe = signal(SIGPIPE, SIG_IGN);  // as the program holds it off
  }
  void TearDown() override {
    if (listening >= 0) close(listening);
    signal(SIGPIPE, oldPipe);
    for (const Saved& s : saved) {
      if (s.had) setenv(s.name, s.value.c_str(), 1);
      else unsetenv(s.name);
    }
    temp.reset();
    FreshProgram();
  }
  // Nothing is printed unless CUPS is pointed at this test's socket.
  bool ownsPrinting() const {
    const char* server = getenv("CUPS_SERVER");
    return server != nullptr && server == socketPath;
  }
  // A server at the socket that takes the connection and never answers.
  void listenWithoutAnswering() {
    listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listening, 8), 0);
  }

  struct Saved {
    const char* name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved;
  std::unique_ptr<files::TempDir> temp;
  fs::path dir;
  std::string socketPath;
  int listening = -1;
  void (*oldPipe)(int) = nullptr;
};

TEST_F(PrintReceipt, APrinterThatCannotBeReachedIsABoxAndTheReceiptKeepsItsFileAndNumber) {
  ASSERT_TRUE(ownsPrinting());
  AddTenant("Иванов");
  RunProgram(Script(keys::AltF(5), Check([] {
                      EXPECT_TRUE(ScreenHas("Квитанция не напечатана:")) << ScreenText();
                      // the paper program's reason: no server, not "no printer"
                      EXPECT_TRUE(ScreenHas("the default printer cannot be reached: no print")) << ScreenText();
                      EXPECT_TRUE(ScreenHas("Квитанция #686 записана в файл Иванов.txt")) << ScreenText();
                      EXPECT_EQ(console::cellAt(40, 12).attr, 0x4F);
                      EXPECT_EQ(Row24Note(), "");
                    }),
                    keys::kEsc, Check([] { EXPECT_FALSE(ScreenHas("не напечатана")); }),
                    // the number went with the receipt written: F5 goes on from it
                    keys::F(5), Check([] { EXPECT_NE(ReadFile("Иванов.txt").find("#257"), std::string::npos); }),
                    keys::Alt('x')));
  EXPECT_TRUE(ScriptDone());
  EXPECT_TRUE(Children().empty());
}

// Alt-F5 folds to the code of `l`, which does nothing: neither a receipt nor a print.
TEST_F(PrintReceipt, AStrayLSpendsNoNumberAndNoPaper) {
  AddTenant("Иванов");
  std::vector<std::uint8_t> before;
  RunProgram(Script(Check([&] { before = Snapshot(); }), Key('l'), Check([&] {
                      EXPECT_EQ(DiffSnapshot(before), "");
                      EXPECT_FALSE(fs::exists("Иванов.txt"));
                    }),
                    keys::F(5), Check([] { EXPECT_NE(ReadFile("Иванов.txt").find("#686"), std::string::npos); }),
                    keys::Alt('x')));
  EXPECT_TRUE(ScriptDone());
}

// A printer that takes the connection and never answers holds the keyboard for the wait
// alone: the box says the receipt may still print, and the paper program, let go, has no
// terminal and is reaped once it ends.
TEST_F(PrintReceipt, APrinterThatDoesNotAnswerIsLetGoWithABoxSayingItMayStillPrint) {
  ASSERT_TRUE(ownsPrinting());
  ASSERT_NO_FATAL_FAILURE(listenWithoutAnswering());
  AddTenant("Иванов");
  RunProgram(Script(keys::AltF(5), Check([] {
                      EXPECT_TRUE(ScreenHas("Принтер не ответил за 5 секунд.")) << ScreenText();
                      EXPECT_TRUE(ScreenHas("Квитанция, может быть, ещё напечатается:"));
                      EXPECT_TRUE(ScreenHas("Квитанция #686 записана в файл Иванов.txt"));
                      const std::vector<Child> left = Children();
                      ASSERT_EQ(left.size(), 1u);
                      EXPECT_EQ(left[0].session, left[0].pid) << "the paper program is in a session of its own";
                    }),
                    keys::kEsc, keys::Alt('x')));
  EXPECT_TRUE(ScriptDone());
  EXPECT_TRUE(fs::exists("Иванов.txt"));
  // the server goes away: the paper program ends and nothing of it stays
  close(listening);
  listening = -1;
  bool gone = false;
  for (int i = 0; i < 3000 && !gone; ++i) {
    gone = Children().empty();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "a paper program (or its zombie) stays: " << Children().size();
}

}  // namespace
