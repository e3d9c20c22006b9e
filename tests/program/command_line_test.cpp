// The command line: help and version, wrong arguments, the file name checked against the
// "Open a file" box, and the register it names opened at start as F3 opens it.
#include "program/5_loop/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/record.h"
#include "program/4_commands/keep_unsaved.h"
#include "program/3_lists/list_bytes.h"
#include "base/cp866.h"
#include "tenants.h"

using namespace harness;
namespace fs = std::filesystem;

namespace {

// One run of the parser with both of its streams kept apart, so a test can tell text on standard
// output from text on standard error.
struct Parsed {
  CommandLine line;
  std::string out, err;
};

Parsed Parse(std::vector<std::string> args) {
  // The program name takes argv[0], as in a real start; without it the first argument under test
  // would be taken for the name.
  args.insert(args.begin(), "tenants");
  std::vector<const char*> argv;
  // The pointers lead into the strings of args, so args must not be changed or resized between
  // here and the call below.
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  Parsed p;
  p.line = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
  p.out = out.str();
  p.err = err.str();
  return p;
}

int Lines(const std::string& s) {
  int n = 0;
  // Adds 1 for a newline and 0 otherwise, so a last line without its newline is not counted:
  // "a\nb" gives 1.
  for (char c : s) n += c == '\n';
  return n;
}

TEST(CommandLine, NoArgumentsRunsWithTheMouseAndNoFile) {
  const Parsed p = Parse({});
  EXPECT_TRUE(p.line.run);
  EXPECT_TRUE(p.line.mouse);
  EXPECT_EQ(p.line.file, "");
  EXPECT_EQ(p.out + p.err, "");
}

TEST(CommandLine, HelpAndVersionPrintToStandardOutputAndExitZero) {
  const Parsed version = Parse({"--version"});
  EXPECT_FALSE(version.line.run);
  EXPECT_EQ(version.line.status, 0);
  EXPECT_EQ(version.out, "tenants " TENANTS_VERSION "\n");
  EXPECT_EQ(version.err, "");

  const Parsed help = Parse({"--help"});
  EXPECT_FALSE(help.line.run);
  EXPECT_EQ(help.line.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* part : {"Usage: tenants [OPTIONS] [FILE]", "--no-mouse", "--version",
                           "Insert add a tenant", "PgUp/PgDn", "Home/End", "Alt-X quit",
                           "man tenants"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part << " missing from:\n" << help.out;
}

TEST(CommandLine, NoMouseAndAFileTogether) {
  const Parsed p = Parse({"--no-mouse", "Жильцы.dat"});
  EXPECT_TRUE(p.line.run);
  EXPECT_FALSE(p.line.mouse);
  EXPECT_EQ(p.line.file, cp866::fromUtf8("Жильцы.dat"));
  // after "--" a name may begin with a dash
  EXPECT_EQ(Parse({"--", "-x.dat"}).line.file, "-x.dat");
}

TEST(CommandLine, WrongArgumentsGiveOneLineAndTheUsageWithStatusTwo) {
  // The first list is spelled out as a vector of strings so that the braced list has a type the
  // loop can deduce.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--mouse"}, {"-q"}, {"a.dat", "b.dat"}, {"--no-mouse=maybe"},
        {"--no-mouse", "a", "b"}}) {
    const Parsed p = Parse(args);
    EXPECT_FALSE(p.line.run) << args[0];
    EXPECT_EQ(p.line.status, 2) << args[0];
    EXPECT_EQ(p.out, "") << args[0];
    // rfind from position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(p.err.rfind("tenants: ", 0), 0u) << p.err;
    EXPECT_NE(p.err.find("\nUsage: tenants [OPTIONS] [FILE]\n"), std::string::npos) << p.err;
    // Three newlines are the message, the "Usage:" line and one line more, so a message that broke
    // into two lines would fail here.
    EXPECT_EQ(Lines(p.err), 3) << p.err;
  }
}

// A name the box holds is typed into it; any other path is opened as it is, and the boxes
// and the debug line show its last part as the box would hold it.
TEST(CommandLine, APathTheBoxCannotHoldIsKeptWholeAndShownByItsLastPart) {
  struct Case {
    std::string arg, shown;
  };
  const std::vector<Case> cases = {
      {"abcdefghi.dat", "abcdefghi.da"},
      {"/srv/office/registers/reg.dat", "reg.dat"},
      {"Квартиросъёмщики.dat", "Квартиросъём"},
      {"Grüße.dat", "Gr??e.dat"},
      {"a\x1b]0;x\a", "a?]0;x?"},
      {"no\u00a0break", "no?break"},
      {"bad\xff.dat", "bad?.dat"},
      {"/srv/office/registers/", "registers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const Parsed p = Parse({c.arg});
    EXPECT_TRUE(p.line.run);
    EXPECT_EQ(p.line.path, c.arg);
    EXPECT_EQ(p.line.file, cp866::fromUtf8(c.shown));
    EXPECT_EQ(p.out + p.err, "");
  }
  // exactly twelve characters fit the box, Cyrillic counted one a letter, a folder too
  for (const std::string name : {"Квартиросъём", "abcdefgh.dat", "d/Жильцы.dat"}) {
    const Parsed p = Parse({name});
    EXPECT_EQ(p.line.file, cp866::fromUtf8(name));
    EXPECT_EQ(p.line.path, "") << "typed into the box";
  }
  const Parsed empty = Parse({""});
  EXPECT_FALSE(empty.line.run);
  EXPECT_EQ(empty.line.status, 2);
  EXPECT_EQ(empty.err, "tenants: the file name is empty\n");
  // a wrong argument is quoted with its control characters made harmless
  const Parsed p = Parse({"a.dat", "\x1b]0;title\a"});
  EXPECT_EQ(p.err.substr(0, p.err.find('\n')),
            "tenants: the following argument was not expected: U+001B]0;titleU+0007");
}

// ---------------------------------------------------------------- opening at start

using StartFile = harness::InTempDir;

// A register file of `n` tenants "Жилец1" ... as the program writes it.
void WriteRegister(const std::string& path, int n) {
  FreshProgram();
  for (int i = 1; i <= n; ++i) {
    ASSERT_TRUE(AppendRecord(reg));
    ClearRecordData(reg);
    std::strcpy(reg.dist->zLastName, cp866::fromUtf8("Жилец" + std::to_string(i)).c_str());
  }
  files::WriteFile(path, EncodeRegister(reg));
  FreshProgram();
}

// The state compared between two ways of opening a file. The counters begin at -1, a value that
// stays visible if the check in the script was never reached.
struct Seen {
  std::vector<std::uint8_t> screen;
  std::string fname;
  int maxRec = -1, curRec = -1;
};

// What the first look for a key finds, after `script` and with the command line's file.
Seen FirstLook(Script script, const std::string& startFile) {
  Seen seen;
  script.add(Check([&] {
    seen.screen = Snapshot();
    seen.fname = reg.fname;
    seen.maxRec = reg.maxRec;
    seen.curRec = reg.curRec;
  }));
  script.add(keys::Alt('x'));
  RunProgram(std::move(script), startFile);
  FreshProgram();
  return seen;
}

void ExpectSame(const Seen& a, const Seen& b) {
  EXPECT_EQ(a.fname, b.fname);
  EXPECT_EQ(a.maxRec, b.maxRec);
  EXPECT_EQ(a.curRec, b.curRec);
  // Compared as a plain truth value, so a difference prints the short message and not two whole
  // screens of bytes.
  EXPECT_TRUE(a.screen == b.screen) << "the screens differ";
}

TEST_F(StartFile, OpensExactlyAsF3AndTheNameTypedIntoTheBox) {
  // One ASCII and one Cyrillic name: the file on disk has the UTF-8 name, while the program is
  // handed and keeps the code page 866 form.
  for (const std::string& name : {std::string("reg.dat"), std::string("Жильцы.dat")}) {
    WriteRegister(name, 20);
    const Seen started = FirstLook(Script(), cp866::fromUtf8(name));
    // The same program started without a file, then F3, the name and Enter. Its state is the
    // measure for the start with a file.
    const Seen typed = FirstLook(Script(keys::F(3), Typed(name), keys::kEnter), "");
    EXPECT_EQ(started.fname, cp866::fromUtf8(name));
    EXPECT_EQ(started.maxRec, 20);
    ExpectSame(started, typed);
  }
}

// The line left at the end names a copy the box and the command line take as it is written.
TEST_F(StartFile, ARecoveryCopyOpensByTheNameTheClosingLineGives) {
  struct Case {
    std::string name, copy;
  };
  const std::vector<Case> cases = {
      {"register.dat", "register.sav"}, {"reg.dat", "reg.sav"},
      {"abcdefghijkl", "abcdefgh.sav"}, {"d/Жильцы.dat", "d/Жильцы.sav"}};
  fs::create_directory("d");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRegister(c.name, 1);
    RunProgram(Script(Check([] { tenants::AddTenant(tenants::Numbered(2)); }), keys::Alt('x')),
               cp866::fromUtf8(c.name));
    const std::string note = RecoveryNote(reg);
    EXPECT_EQ(note, "tenants: unsaved tenants were kept in " + c.copy);
    const std::string told = note.substr(note.rfind(' ') + 1);
    const Parsed p = Parse({told});
    ASSERT_TRUE(p.line.run) << p.err;
    const Seen started = FirstLook(Script(), p.line.file);
    const Seen typed = FirstLook(Script(keys::F(3), Typed(told), keys::kEnter), "");
    EXPECT_EQ(started.fname, cp866::fromUtf8(c.copy));
    EXPECT_EQ(started.maxRec, 2);
    ExpectSame(started, typed);
  }
}

TEST_F(StartFile, AFileThatDoesNotExistStartsEmptyWithItsNameAndF2SavesThere) {
  const Seen plain = FirstLook(Script(), "");
  const Seen fresh = FirstLook(Script(), "new.dat");
  EXPECT_EQ(fresh.fname, "new.dat");
  EXPECT_EQ(fresh.maxRec, 0);
  EXPECT_TRUE(fresh.screen == plain.screen) << "an empty register shows the start screen";

  // Insert, a last name, Enter through the fields, three answers N, then F2: no box asks
  Script add(keys::kInsert, Typed("Новый"), keys::kEnter, keys::kEnter, keys::kEnter,
             keys::kEnter);
  for (int i = 0; i < 3; ++i) add.add(Script(Typed("n"), keys::kEnter).steps);
  add.add(keys::F(2));
  add.add(keys::Alt('x'));
  RunProgram(std::move(add), "new.dat");
  ASSERT_NE(files::InodeOf("new.dat"), 0u) << "F2 did not save under the command line's name";
  EXPECT_EQ(files::ReadFile("new.dat").size(), 98u);
}

TEST_F(StartFile, AnUnreadableFileClosesTheRegisterAsTheBoxDoes) {
  WriteRegister("reg.dat", 3);
  // Taking the permission bits away does not stop a process running as root, so the check below
  // runs in a child asked to be unprivileged.
  fs::permissions("reg.dat", fs::perms::none);
  files::InChild(
      [] {
        const Seen started = FirstLook(Script(), "reg.dat");
        const Seen typed = FirstLook(Script(keys::F(3), Typed("reg.dat"), keys::kEnter), "");
        // The name falls back to "nofiles" here, whereas a file that does not exist keeps its name
        // for a later F2.
        EXPECT_EQ(started.fname, "nofiles") << "a file that is there keeps no name it cannot open";
        EXPECT_EQ(started.maxRec, 0);
        ExpectSame(started, typed);
      },
      /*unprivileged=*/true);
}

// A register named by a path the box cannot hold opens from that path; the name shown is its
// last part, F2 saves there, and F3 with Enter alone opens it again, while a name typed into
// the box is the current folder's.
TEST_F(StartFile, APathOpensAsItIsAndF2SavesThere) {
  fs::create_directories("a-long-folder/registers");
  const std::string path = fs::current_path().string() + "/a-long-folder/registers/reg.dat";
  WriteRegister(path, 3);
  const Parsed p = Parse({path});
  ASSERT_EQ(p.line.path, path);
  Script script(Check([] {
    EXPECT_STREQ(reg.fname, "reg.dat");
    EXPECT_EQ(reg.maxRec, 3);
  }));
  script.add(keys::F(8));
  script.add(Check([] { EXPECT_EQ(RowText(24, 1, 16), "fname=  reg.dat;"); }));
  script.add(keys::F(8));
  script.add(tenants::TypedTenant(tenants::Numbered(4)));
  script.add(keys::F(2));
  script.add(Check([&] {
    EXPECT_EQ(Row24Note(), "Записано: reg.dat, 4 квартиросъёмщика");
    EXPECT_EQ(files::ReadFile(path).size(), 2u + 4 * 96);
    EXPECT_EQ(files::InodeOf("reg.dat"), 0u) << "nothing in the current folder";
  }));
  script.add(keys::F(3));
  script.add(keys::kEnter);
  script.add(Check([] {
    EXPECT_STREQ(reg.fname, "reg.dat");
    EXPECT_EQ(reg.maxRec, 4) << "opened again from its path";
  }));
  script.add(keys::F(3));
  script.add(Typed("reg.dat"));
  script.add(keys::kEnter);
  script.add(Check([] { EXPECT_EQ(reg.maxRec, 0) << "the name typed is the current folder's, where none is"; }));
  script.add(keys::Alt('x'));
  RunProgram(std::move(script), p.line.file, p.line.path);

  // a path where no file is yet starts an empty register that F2 saves there
  const std::string fresh = fs::current_path().string() + "/a-long-folder/registers/new.dat";
  Script add(tenants::TypedTenant(tenants::Numbered(1)), keys::F(2), keys::Alt('x'));
  RunProgram(std::move(add), "new.dat", fresh);
  EXPECT_EQ(files::ReadFile(fresh).size(), 98u);
}

}  // namespace
