// Two programs on one register in two terminals: each sees the other's saved adds and
// deletes with no key pressed, its own unsaved tenants still on screen and written by its
// F2, whose box tells the whole merge; a program killed after such a refresh gives its
// changes and what it was shown back at the next start.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "register/register_file.h"
#include "register/tenant_record.h"
#include "register_files.h"
#include "vt.h"
#include "fault_shim.h"
#include "files.h"

using vt::screenHas;
using vt::Session;
namespace fs = std::filesystem;

namespace {

const std::string kInsert = "\x1b[2~", kDelete = "\x1b[3~", kF2 = "\x1bOQ", kHome = "\x1bOH";
const std::string kEsc = "\x1b\x1b";
const std::string kMerged = "Файл изменён другой программой после открытия:";
// The refresh waits out a burst for a short quiet spell before it reads the file; the other
// program's save must show within a second of it with no key.
constexpr int kShownWithinMs = 1000;

using Names = std::vector<std::string>;

bool shows(const Session& s, const Names& present, const Names& absent = {}) {
  for (const std::string& n : present)
    if (!screenHas(s, n)) return false;
  for (const std::string& n : absent)
    if (screenHas(s, n)) return false;
  return !s.cursorVisible();
}

class TheirSavesShown : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ + "/reg.dat", std::ios::binary) << RegisterWith({"Ivanov", "Petrov", "Sidorov"});
  }

  // A program started on reg.dat; one after the first is told the register is open
  // elsewhere, and goes on.
  std::unique_ptr<Session> start(bool second, std::vector<std::pair<std::string, std::string>> env = {}) {
    vt::Options o;
    o.env = std::move(env);
    o.dir = dir_;
    o.args = {"reg.dat"};
    o.stateHome = dir_ + "/state";
    auto s = std::make_unique<Session>(o);
    EXPECT_TRUE(s->waitFor([&] { return vt::started(*s) && screenHas(*s, "Sidorov"); }));
    if (second) {
      EXPECT_TRUE(s->waitFor([&] { return screenHas(*s, "Работать можно обоим"); }));
      s->send(kEsc);
      EXPECT_TRUE(s->waitFor([&] { return !screenHas(*s, "Работать можно обоим"); }));
    }
    return s;
  }

  static void add(Session& s, const std::string& name) {
    s.send(kInsert + name + "\r\r\r\rn\rn\rn\r");
    ASSERT_TRUE(s.waitFor([&] { return shows(s, {name}); })) << name;
  }
  // Deletes the first tenant of the window.
  static void deleteFirst(Session& s, const std::string& name) {
    s.send(kHome + kDelete);
    ASSERT_TRUE(s.waitFor([&] { return shows(s, {}, {name}); })) << name;
  }
  // F2 with no other program's save since our base: the file as the window shows it.
  void plainSave(Session& s, const Names& result) {
    s.send(kF2);
    ASSERT_TRUE(s.waitUntil([&] { return LastNamesIn(dir_ + "/reg.dat") == result; }));
  }
  // F2 that tells a merge with these figures; Esc closes its box.
  static void mergingSave(Session& s, const std::string& theirs, const std::string& missed) {
    s.send(kF2);
    ASSERT_TRUE(s.waitFor([&] { return screenHas(s, kMerged) && screenHas(s, theirs) && screenHas(s, missed); }))
        << s.rowText(11) << "\n" << s.rowText(12) << "\n" << s.rowText(13);
    s.send(kEsc);
    ASSERT_TRUE(s.waitFor([&] { return !screenHas(s, kMerged); }));
  }

  files::TempDir temp_{files::TempDir::kFolder, "shown"};
  const std::string dir_ = temp_.path();
};

TEST_F(TheirSavesShown, EachSeesTheOthersSaveWithNoKeyAndItsOwnF2StillTellsAndWritesItsChanges) {
  auto a = start(false);
  auto b = start(true);
  ASSERT_NO_FATAL_FAILURE(deleteFirst(*a, "Ivanov"));
  ASSERT_NO_FATAL_FAILURE(add(*a, "Alpha"));
  ASSERT_NO_FATAL_FAILURE(add(*b, "Beta"));
  ASSERT_NO_FATAL_FAILURE(plainSave(*a, {"Petrov", "Sidorov", "Alpha"}));
  // B, with no key: A's delete and add, and its own Beta still there
  ASSERT_TRUE(b->waitFor(
      [&] { return shows(*b, {"Petrov", "Sidorov", "Alpha", "Beta"}, {"Ivanov"}) &&
                   screenHas(*b, "Другая программа записала реестр: +1, -1"); },
      kShownWithinMs))
      << b->rowText(24);
  EXPECT_EQ(LastNamesIn(dir_ + "/reg.dat"), (Names{"Petrov", "Sidorov", "Alpha"})) << "B wrote nothing";
  ASSERT_NO_FATAL_FAILURE(mergingSave(*b, "она добавила жильцов: 1, удалила: 1", "удалённых нами уже не было в файле: 0"));
  EXPECT_EQ(LastNamesIn(dir_ + "/reg.dat"), (Names{"Petrov", "Sidorov", "Alpha", "Beta"}));
  // and A, with no key, B's add
  ASSERT_TRUE(a->waitFor([&] { return shows(*a, {"Alpha", "Beta"}) && screenHas(*a, "записала реестр: +1, -0"); },
                         kShownWithinMs));
  // A's next F2 tells B's add it has shown
  ASSERT_NO_FATAL_FAILURE(add(*a, "Gamma"));
  ASSERT_NO_FATAL_FAILURE(mergingSave(*a, "она добавила жильцов: 1, удалила: 0", "удалённых нами уже не было в файле: 0"));
  EXPECT_EQ(LastNamesIn(dir_ + "/reg.dat"), (Names{"Petrov", "Sidorov", "Alpha", "Beta", "Gamma"}));
}

// A saves while B's Open still shows its box about the register being open elsewhere:
// that save, made before B's window watched anything, shows once the box is closed.
TEST_F(TheirSavesShown, ASaveMadeWhileTheOpenBoxWaitsShowsOnceItCloses) {
  auto a = start(false);
  vt::Options o;
  o.dir = dir_;
  o.args = {"reg.dat"};
  o.stateHome = dir_ + "/state";
  Session b(o);
  ASSERT_TRUE(b.waitFor([&] { return vt::started(b) && screenHas(b, "Работать можно обоим"); }));
  ASSERT_NO_FATAL_FAILURE(add(*a, "Alpha"));
  ASSERT_NO_FATAL_FAILURE(plainSave(*a, {"Ivanov", "Petrov", "Sidorov", "Alpha"}));
  EXPECT_FALSE(screenHas(b, "Alpha")) << "nothing moves under a box";
  b.send(kEsc);
  ASSERT_TRUE(b.waitFor([&] { return shows(b, {"Ivanov", "Petrov", "Sidorov", "Alpha"}); }, kShownWithinMs))
      << b.rowText(24);
}

// B is killed after a refresh: its journal, restated against A's save, gives back its add,
// and its F2 after the offer still tells what A had deleted.
TEST_F(TheirSavesShown, AKillAfterARefreshLosesNeitherOurChangesNorWhatWasShown) {
  auto a = start(false);
  auto b = start(true);
  ASSERT_NO_FATAL_FAILURE(add(*b, "Beta"));
  ASSERT_NO_FATAL_FAILURE(deleteFirst(*a, "Ivanov"));
  ASSERT_NO_FATAL_FAILURE(plainSave(*a, {"Petrov", "Sidorov"}));
  ASSERT_TRUE(b->waitFor([&] { return shows(*b, {"Petrov", "Beta"}, {"Ivanov"}); }, kShownWithinMs));
  b->signal(SIGKILL);
  ASSERT_TRUE(b->waitExit().signalled);
  b.reset();
  b = start(true);
  ASSERT_TRUE(b->waitFor([&] { return screenHas(*b, "Найдены несохранённые изменения реестра") &&
                                      screenHas(*b, "добавлено жильцов: 1, удалено: 0"); }))
      << b->rowText(11) << "\n" << b->rowText(12);
  b->send("y");
  ASSERT_TRUE(b->waitFor([&] { return shows(*b, {"Petrov", "Sidorov", "Beta"}, {"Ivanov"}); }));
  ASSERT_NO_FATAL_FAILURE(mergingSave(*b, "она добавила жильцов: 0, удалила: 1", "удалённых нами уже не было в файле: 0"));
  EXPECT_EQ(LastNamesIn(dir_ + "/reg.dat"), (Names{"Petrov", "Sidorov", "Beta"}));
}

// Where the kernel tells nothing (here: no inotify at all, as a program that has used up its
// watches finds), another program's save shows at the next key instead, never on a timer.
TEST_F(TheirSavesShown, WithoutTheKernelsWordTheirSaveShowsAtTheNextKey) {
  auto a = start(false);
  auto b = start(true, FaultAt("inotify_init1", "", 1, "24"));  // EMFILE
  ASSERT_NO_FATAL_FAILURE(add(*a, "Alpha"));
  ASSERT_NO_FATAL_FAILURE(plainSave(*a, {"Ivanov", "Petrov", "Sidorov", "Alpha"}));
  EXPECT_FALSE(b->waitFor([&] { return screenHas(*b, "Alpha"); }, kShownWithinMs)) << "no word came, so nothing moved";
  b->send("\x1b[B");  // Down
  ASSERT_TRUE(b->waitFor([&] { return shows(*b, {"Ivanov", "Alpha"}) && screenHas(*b, "записала реестр: +1, -0"); },
                         kShownWithinMs))
      << b->rowText(24);
}

}  // namespace
