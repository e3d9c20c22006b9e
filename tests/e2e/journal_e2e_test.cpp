// A power cut loses no tenant already typed, through the real program in a terminal: kill -9
// after each of several tenants and in the middle of a journal entry, then a start again and
// Y; N writing a copy; a register changed since; a death between a save's rename and the
// journal's removal; and a random session of adds, deletes, moves, saves and kills against
// a model, where the file and the journals always hold every finished tenant, none twice.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fault_shim.h"
#include "program/3_lists/record.h"
#include "register/changes.h"
#include "files/journal.h"
#include "register/record_image.h"
#include "register/register_file.h"
#include "register_files.h"
#include "vt.h"
#include "files.h"

using vt::screenHas;
using vt::Session;
namespace fs = std::filesystem;

namespace {

const std::string kInsert = "\x1b[2~", kF2 = "\x1bOQ", kDelete = "\x1b[3~", kUp = "\x1bOA", kDown = "\x1bOB";
const std::string kEsc = "\x1b\x1b";
const char* const kFound = "Найдены несохранённые изменения реестра";

using files::ReadFile;

std::string lastNameOf(const RecordImage& image) {
  return std::string(reinterpret_cast<const char*>(image.data()), strnlen(reinterpret_cast<const char*>(image.data()), 13));
}

std::vector<RecordImage> tenantsOf(const std::string& path) {
  const std::string bytes = ReadFile(path);
  const std::string image = FromDosLineEnds(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::vector<RecordImage> out;
  for (std::size_t at = 2; at + kRecordSize <= image.size(); at += kRecordSize) {
    RecordImage r{};
    std::memcpy(r.data(), image.data() + at, kRecordSize);
    out.push_back(r);
  }
  return out;
}

std::vector<std::string> namesIn(const std::string& path) {
  std::vector<std::string> out;
  for (const RecordImage& r : tenantsOf(path)) out.push_back(lastNameOf(r));
  return out;
}

// What a clerk would get back from the disk: the file, with the changes of every journal
// waiting for it applied as recovery applies them.
std::vector<std::string> onDisk(const std::string& stateHome, const std::string& path) {
  std::vector<RecordImage> tenants = tenantsOf(path);
  for (const JournalChanges& c : vt::waitingJournals(stateHome, path)) ApplyChanges(tenants, c.ours);
  std::vector<std::string> out;
  for (const RecordImage& r : tenants) out.push_back(lastNameOf(r));
  return out;
}

// The last name on the highlighted row of the register window, "" when none is.
std::string currentName(const Session& s) {
  for (int row = 7; row <= 19; ++row)
    if (s.cell(6, row).bg == 16) {
      const std::string text = vt::textAt(s, 6, row, 13);
      return text.substr(0, text.find(' '));
    }
  return "";
}

// A folder for one test: the register's and, beside it, the state folder every program of
// the test shares, as one user's programs do.
struct Office {
  Office() { fs::create_directory(root + "/work"); }
  vt::Options options(const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    vt::Options o;
    o.dir = root + "/work";
    o.stateHome = root + "/state";
    o.args = {"reg.dat"};
    o.env = env;
    return o;
  }
  std::string state() const { return root + "/state"; }
  files::TempDir temp{files::TempDir::kFolder, "e2e"};
  const std::string root = temp.path(), reg = root + "/work/reg.dat";
};

void started(Session& s, const std::string& firstName) {
  ASSERT_TRUE(s.waitFor([&] { return vt::started(s) && (firstName.empty() || screenHas(s, firstName)); }))
      << s.rowText(7);
}

void addTenant(Session& s, const std::string& lastName) {
  s.send(kInsert + lastName + "\r\r\r\rn\rn\rn\r");
  ASSERT_TRUE(s.waitFor([&] { return currentName(s) == lastName && !s.cursorVisible(); })) << lastName;
}

void killNine(Session& s) {
  s.signal(SIGKILL);
  const vt::Exit e = s.waitExit();
  ASSERT_TRUE(e.ended);
  ASSERT_TRUE(e.signalled);
}

// A program on a register of Ivanov and Petrov deletes Ivanov, adds `added` and is killed:
// its journal holds one delete and one add.
void deleteIvanovAddAndDie(const Office& office, const std::string& added) {
  std::ofstream(office.reg, std::ios::binary) << RegisterWith({"Ivanov", "Petrov"});
  Session s(office.options());
  ASSERT_NO_FATAL_FAILURE(started(s, "Ivanov"));
  s.send(kDelete);
  ASSERT_TRUE(s.waitFor([&] { return currentName(s) == "Petrov"; }));
  ASSERT_NO_FATAL_FAILURE(addTenant(s, added));
  ASSERT_NO_FATAL_FAILURE(killNine(s));
}

// Ends a program with "-" and waits for it.
void quit(Session& s) {
  s.send("-");
  ASSERT_TRUE(s.waitExit().ended);
}

TEST(JournalE2e, KillNineAfterEachOfSeveralTenantsThenYBringsEveryOneBack) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    Office office;
    std::ofstream(office.reg, std::ios::binary) << RegisterWith({"Ivanov"});
    std::vector<std::string> expected = {"Ivanov"};
    {
      Session s(office.options());
      ASSERT_NO_FATAL_FAILURE(started(s, "Ivanov"));
      for (int i = 1; i <= n; ++i) {
        expected.push_back("T" + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(addTenant(s, expected.back()));
      }
      ASSERT_NO_FATAL_FAILURE(killNine(s));
    }
    EXPECT_EQ(onDisk(office.state(), office.reg), expected);
    Session s(office.options());
    ASSERT_TRUE(s.waitFor([&] {
      return screenHas(s, kFound) && screenHas(s, "reg.dat") &&
             screenHas(s, "добавлено жильцов: " + std::to_string(n) + ", удалено: 0") &&
             screenHas(s, "Вернуть их в реестр? (Y/N)");
    })) << s.rowText(12);
    s.send("y");
    ASSERT_TRUE(s.waitFor([&] { return !screenHas(s, kFound) && screenHas(s, expected.back()); }));
    s.send(kF2);
    ASSERT_TRUE(s.waitUntil([&] { return namesIn(office.reg) == expected; })) << namesIn(office.reg).size();
    ASSERT_NO_FATAL_FAILURE(quit(s));
    EXPECT_TRUE(vt::waitingJournals(office.state(), office.reg).empty());
  }
}

// Alt-Backspace as a terminal sends it, Esc and DEL: two deletes, the last brought back at
// its place and current; kill -9, and Y gives back the one delete left.
TEST(JournalE2e, EscDelBringsBackTheLastDeletedAndAKillThenYKeepsIt) {
  Office office;
  std::ofstream(office.reg, std::ios::binary) << RegisterWith({"Ivanov", "Petrov", "Sidorov"});
  {
    Session s(office.options());
    ASSERT_NO_FATAL_FAILURE(started(s, "Ivanov"));
    s.send(kDelete);
    ASSERT_TRUE(s.waitFor([&] { return currentName(s) == "Petrov"; }));
    s.send(kDelete);
    ASSERT_TRUE(s.waitFor([&] { return currentName(s) == "Sidorov"; }));
    s.send("\x1b\x7f");
    ASSERT_TRUE(s.waitFor([&] {
      return currentName(s) == "Petrov" && vt::textAt(s, 6, 7, 6) == "Petrov" && vt::textAt(s, 6, 8, 7) == "Sidorov";
    })) << s.rowText(7);
    ASSERT_NO_FATAL_FAILURE(killNine(s));
  }
  EXPECT_EQ(onDisk(office.state(), office.reg), (std::vector<std::string>{"Petrov", "Sidorov"}));
  Session s(office.options());
  ASSERT_TRUE(s.waitFor([&] { return screenHas(s, kFound) && screenHas(s, "добавлено жильцов: 0, удалено: 1"); }))
      << s.rowText(12);
  s.send("y");
  ASSERT_TRUE(s.waitFor([&] { return !screenHas(s, kFound) && screenHas(s, "Petrov"); }));
  s.send(kF2);
  ASSERT_TRUE(s.waitUntil([&] { return namesIn(office.reg) == std::vector<std::string>{"Petrov", "Sidorov"}; }));
  ASSERT_NO_FATAL_FAILURE(quit(s));
  EXPECT_TRUE(vt::waitingJournals(office.state(), office.reg).empty());
}

// The program dies in the middle of the third tenant's entry: that tenant was never shown
// finished, the two before it come back.
TEST(JournalE2e, KillNineInTheMiddleOfAJournalEntryKeepsEveryEntryBeforeIt) {
  Office office;
  std::ofstream(office.reg, std::ios::binary) << RegisterWith({"Ivanov"});
  {
    // the third entry's write makes half of its bytes, and the program dies there
    Session s(office.options(FaultAt("pwrite", ".journal", 3, "tear")));
    ASSERT_NO_FATAL_FAILURE(started(s, "Ivanov"));
    ASSERT_NO_FATAL_FAILURE(addTenant(s, "T1"));
    ASSERT_NO_FATAL_FAILURE(addTenant(s, "T2"));
    s.send(kInsert + "T3\r\r\r\rn\rn\rn\r");
    const vt::Exit e = s.waitExit();
    ASSERT_TRUE(e.ended);
    ASSERT_TRUE(e.signalled) << "killed in its write";
  }
  std::vector<FoundJournal> found = FindJournals(office.state() + "/tenants", ResolvedPath(office.reg));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].contents.state, JournalContents::State::kTorn);
  EXPECT_EQ(found[0].contents.entries.size(), 2u);
  ReleaseJournal(found[0]);
  Session s(office.options());
  ASSERT_TRUE(s.waitFor([&] { return screenHas(s, "добавлено жильцов: 2, удалено: 0"); })) << s.rowText(12);
  s.send("Y");
  ASSERT_TRUE(s.waitFor([&] { return screenHas(s, "T2") && !screenHas(s, kFound); }));
  EXPECT_FALSE(screenHas(s, "T3"));
  s.send(kF2);
  ASSERT_TRUE(s.waitUntil([&] { return namesIn(office.reg) == std::vector<std::string>{"Ivanov", "T1", "T2"}; }));
  ASSERT_NO_FATAL_FAILURE(quit(s));
}

// A full disk at the save's rename, in the built program: the box says so and the file
// stays as it was; the next F2 saves.
TEST(JournalE2e, AFullDiskAtTheSavesRenameIsToldAndTheNextF2Saves) {
  Office office;
  std::ofstream(office.reg, std::ios::binary) << RegisterWith({"Ivanov"});
  Session s(office.options(FaultAt("renameat", "reg.dat", 1, "ENOSPC")));
  ASSERT_NO_FATAL_FAILURE(started(s, "Ivanov"));
  ASSERT_NO_FATAL_FAILURE(addTenant(s, "T1"));
  s.send(kF2);
  ASSERT_TRUE(s.waitFor([&] {
    return screenHas(s, "Не удалось сохранить реестр в файл") && screenHas(s, "Нет места на диске");
  })) << s.rowText(12);
  EXPECT_EQ(namesIn(office.reg), std::vector<std::string>{"Ivanov"});
  s.send(kEsc);
  ASSERT_TRUE(s.waitFor([&] { return !screenHas(s, "Не удалось"); }));
  s.send(kF2);
  ASSERT_TRUE(s.waitUntil([&] { return namesIn(office.reg) == std::vector<std::string>{"Ivanov", "T1"}; }));
  ASSERT_NO_FATAL_FAILURE(quit(s));
  EXPECT_TRUE(vt::waitingJournals(office.state(), office.reg).empty());
}

TEST(JournalE2e, NWritesTheAddedTenantsToACopyAndTheRegisterStaysAsItsFile) {
  Office office;
  ASSERT_NO_FATAL_FAILURE(deleteIvanovAddAndDie(office, "Orlov"));
  Session s(office.options());
  ASSERT_TRUE(s.waitFor([&] { return screenHas(s, "добавлено жильцов: 1, удалено: 1"); })) << s.rowText(12);
  s.send("n");
  ASSERT_TRUE(s.waitFor([&] { return screenHas(s, "Добавленные жильцы записаны в файл") && screenHas(s, "reg.sav"); }));
  s.send(kEsc);
  ASSERT_TRUE(s.waitFor([&] { return !screenHas(s, "Добавленные") && currentName(s) == "Ivanov"; }));
  EXPECT_TRUE(screenHas(s, "Petrov"));
  EXPECT_FALSE(screenHas(s, "Orlov"));
  ASSERT_NO_FATAL_FAILURE(quit(s));
  EXPECT_EQ(namesIn(office.root + "/work/reg.sav"), std::vector<std::string>{"Orlov"});
  EXPECT_EQ(namesIn(office.reg), (std::vector<std::string>{"Ivanov", "Petrov"}));
  EXPECT_TRUE(vt::waitingJournals(office.state(), office.reg).empty());
}

// Another program saved the register after the journal was written: the box says so, and
// Y applies our changes to what it saved, a delete finding its tenant by its bytes.
TEST(JournalE2e, AJournalForARegisterThatChangedSinceIsAppliedAsAMerge) {
  Office office;
  ASSERT_NO_FATAL_FAILURE(deleteIvanovAddAndDie(office, "Sidorov"));
  std::ofstream(office.reg, std::ios::binary | std::ios::trunc) << RegisterWith({"Orlov", "Ivanov", "Petrov"});
  Session s(office.options());
  ASSERT_TRUE(s.waitFor([&] { return screenHas(s, kFound) && screenHas(s, "Файл реестра с тех пор изменён"); }))
      << s.rowText(12);
  s.send("y");
  ASSERT_TRUE(s.waitFor([&] { return screenHas(s, "Sidorov") && !screenHas(s, kFound); }));
  s.send(kF2);
  ASSERT_TRUE(s.waitUntil([&] {
    return namesIn(office.reg) == std::vector<std::string>{"Orlov", "Petrov", "Sidorov"};
  })) << namesIn(office.reg).size();
  ASSERT_NO_FATAL_FAILURE(quit(s));
}

// The program dies once the save's new file is in place, before the journal goes: the next
// start finds the file holding it all and asks nothing, and no tenant is there twice.
TEST(JournalE2e, ADeathBetweenTheSavesRenameAndTheJournalsRemovalDoublesNothing) {
  Office office;
  std::ofstream(office.reg, std::ios::binary) << RegisterWith({"Ivanov"});
  {
    // the save stands renamed and synced; the program dies removing the journal
    Session s(office.options(FaultAt("unlinkat", ".journal", 1, "kill")));
    ASSERT_NO_FATAL_FAILURE(started(s, "Ivanov"));
    ASSERT_NO_FATAL_FAILURE(addTenant(s, "T1"));
    ASSERT_NO_FATAL_FAILURE(addTenant(s, "T2"));
    s.send(kF2);
    const vt::Exit e = s.waitExit();
    ASSERT_TRUE(e.ended);
    ASSERT_TRUE(e.signalled);
  }
  const std::vector<std::string> saved = {"Ivanov", "T1", "T2"};
  ASSERT_EQ(namesIn(office.reg), saved);
  ASSERT_EQ(vt::waitingJournals(office.state(), office.reg).size(), 1u) << "the journal is still there";
  Session s(office.options());
  ASSERT_NO_FATAL_FAILURE(started(s, "T2"));
  s.settle();
  EXPECT_FALSE(screenHas(s, kFound));
  EXPECT_EQ(onDisk(office.state(), office.reg), saved);
  EXPECT_TRUE(vt::waitingJournals(office.state(), office.reg).empty()) << "dropped without a question";
  ASSERT_NO_FATAL_FAILURE(quit(s));
  EXPECT_EQ(namesIn(office.reg), saved);
}

// The clerk's register as the program should hold it: the tenants in list order and the
// current one, moved as the program moves it.
struct Model {
  std::vector<std::string> tenants;
  int current = -1;
  void add(const std::string& name) {
    tenants.push_back(name);
    current = static_cast<int>(tenants.size()) - 1;
  }
  void remove() {
    if (tenants.empty()) return;
    tenants.erase(tenants.begin() + current);
    if (current >= static_cast<int>(tenants.size())) current = static_cast<int>(tenants.size()) - 1;
  }
  void move(int by) {
    if (tenants.empty()) return;
    current = std::max(0, std::min(static_cast<int>(tenants.size()) - 1, current + by));
  }
  std::string currentName() const { return current < 0 ? "" : tenants[static_cast<std::size_t>(current)]; }
};

// Random adds, deletes, moves, saves and kill -9 with a start again and Y, against a model:
// after every kill the file and the journals hold exactly the model's tenants, in order.
// TENANTS_JOURNAL_SEED picks another run.
TEST(JournalE2e, ARandomSessionOfAddsDeletesSavesAndKillsLosesAndDoublesNothing) {
  const char* seedText = std::getenv("TENANTS_JOURNAL_SEED");
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 18u;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  Office office;
  std::ofstream(office.reg, std::ios::binary) << RegisterWith({"Base1", "Base2", "Base3"});
  Model model;
  model.tenants = {"Base1", "Base2", "Base3"};
  model.current = 0;
  auto s = std::make_unique<Session>(office.options());
  ASSERT_NO_FATAL_FAILURE(started(*s, "Base1"));
  int added = 0, kills = 0;
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const unsigned roll = random() % 100;
    if (roll < 45) {
      model.add("R" + std::to_string(++added));
      ASSERT_NO_FATAL_FAILURE(addTenant(*s, model.currentName()));
    } else if (roll < 65) {
      model.remove();
      s->send(kDelete);
    } else if (roll < 80) {
      const bool up = random() % 2 == 0;
      model.move(up ? -1 : 1);
      s->send(up ? kUp : kDown);
    } else if (roll < 88) {
      s->send(kF2);
      ASSERT_TRUE(s->waitUntil([&] { return namesIn(office.reg) == model.tenants; }));
    } else {
      ++kills;
      ASSERT_NO_FATAL_FAILURE(killNine(*s));
      s.reset();
      ASSERT_EQ(onDisk(office.state(), office.reg), model.tenants) << "after the kill";
      // a journal whose changes cancel out is dropped without a question
      bool waiting = false;
      for (const JournalChanges& c : vt::waitingJournals(office.state(), office.reg)) waiting = waiting || !c.empty();
      s = std::make_unique<Session>(office.options());
      ASSERT_TRUE(s->waitFor([&] { return vt::started(*s) && (!waiting || screenHas(*s, kFound)); }));
      if (waiting) {
        s->send("y");
        ASSERT_TRUE(s->waitFor([&] { return !screenHas(*s, kFound); }));
      }
      model.current = model.tenants.empty() ? -1 : 0;
    }
    ASSERT_TRUE(s->waitFor([&] { return currentName(*s) == model.currentName(); }))
        << "expected " << model.currentName() << ", shown " << currentName(*s);
  }
  s->send(kF2);
  ASSERT_TRUE(s->waitUntil([&] { return namesIn(office.reg) == model.tenants; }));
  ASSERT_NO_FATAL_FAILURE(quit(*s));
  EXPECT_TRUE(vt::waitingJournals(office.state(), office.reg).empty());
  EXPECT_GT(kills, 2);
}

}  // namespace
