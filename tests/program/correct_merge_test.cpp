// Our corrections (F6) merged with another program's save of the same register, at F2 and
// when the window shows their save first: every row of the merge table where a side
// corrected, the file written, the box's counts and named conflicts, and the current tenant.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "files.h"
#include "harness.h"
#include "program/3_lists/journaling.h"
#include "program/3_lists/record.h"
#include "program/4_commands/merge.h"
#include "register/register_file.h"
#include "tenants.h"

using namespace harness;
using files::ReadFile;
using files::WriteFile;
using tenants::Joined;
using tenants::NewAddressKeys;
using tenants::RecordsOf;

namespace {

class CorrectMerge : public harness::InTempDir {};

const char* const kChanged = "Файл изменён другой программой после открытия:";
const char* const kConflicts = "Исправлены обеими сторонами";

// Numbered tenant n as the base holds it: no service.
TenantRecord Plain(int n) { return tenants::RecordOf(tenants::Numbered(n)); }

// Tenant n with its address typed over.
TenantRecord Moved(int n, const std::string& utf8) { return tenants::WithAddress(Plain(n), utf8); }

// Tenant n receiving gas at `tariff`, as an entry makes it.
TenantRecord WithGas(TenantRecord r, const char* tariff) {
  ReceiveService(r, Service::kGas);
  PutText(r.zTar.gaz, tariff);
  AddTariffsToSum(r);
  return r;
}
TenantRecord WithGas(int n, const char* tariff) { return WithGas(Plain(n), tariff); }



// Tenant n made current by the keys, from the first.
std::vector<Step> At(int n) {
  std::vector<Step> steps = {Key(keys::kHome)};
  for (int i = 1; i < n; ++i) steps.push_back(Key(keys::kDown));
  return steps;
}


// Their save: a new file renamed over the register, as every careful writer saves.
void TheyWrite(const std::string& name, const std::vector<TenantRecord>& records) {
  WriteFile(name + ".theirs", EncodeRegister(records));
  ASSERT_EQ(std::rename((name + ".theirs").c_str(), name.c_str()), 0);
}

void ExpectOnScreen(const std::vector<std::string>& present, const std::vector<std::string>& absent) {
  const std::string screen = ScreenText();
  for (const std::string& line : present) EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
  for (const std::string& line : absent) EXPECT_EQ(screen.find(line), std::string::npos) << line << "\n" << screen;
}

struct TableRow {
  const char* what;
  std::vector<Step> ours;  // from the register 1..4 opened
  std::vector<TenantRecord> theirs;
  std::vector<TenantRecord> written;
  std::vector<std::string> box, notInBox;
  const char* note;  // row 24 when the window shows their save
};

const std::string k202 = "ул. Мира, 202", k222 = "ул. Мира, 222", k404 = "ул. Мира, 404";

// The base 1..4. Each row is run twice: their save merged at F2, and shown in the window
// first (then F2 writes the window and tells the same merge).
TEST_F(CorrectMerge, EveryRowOfTheTableWritesAndTellsWhatBothSidesDid) {
  const std::vector<TableRow> rows = {
      {"we corrected, they left alone (and added)", Joined({At(2), NewAddressKeys(k202)}), RecordsOf({1, 2, 3, 4, 5}),
       {Plain(1), Moved(2, k202), Plain(3), Plain(4), Plain(5)},
       {"она добавила жильцов: 1, удалила: 0", "удалённых нами уже не было в файле: 0"},
       {"исправила", kConflicts},
       "Другая программа записала реестр: +1, -0"},
      {"we left alone, they corrected", Joined({At(4), NewAddressKeys(k404)}),
       {Plain(1), WithGas(2, "15"), Plain(3), Plain(4)},
       {Plain(1), WithGas(2, "15"), Plain(3), Moved(4, k404)},
       {"она добавила жильцов: 0, удалила: 0, исправила: 1", "удалённых нами уже не было в файле: 0"},
       {kConflicts},
       "Другая программа записала реестр: +0, -0, исправлено 1"},
      {"both corrected, other fields: both kept", Joined({At(2), NewAddressKeys(k202)}),
       {Plain(1), WithGas(2, "15"), Plain(3), Plain(4)},
       {Plain(1), WithGas(Moved(2, k202), "15"), Plain(3), Plain(4)},
       {"она добавила жильцов: 0, удалила: 0, исправила: 1"},
       {kConflicts},
       "Другая программа записала реестр: +0, -0, исправлено 1"},
      {"both corrected one field: ours", Joined({At(2), NewAddressKeys(k202)}),
       {Plain(1), Moved(2, k222), Plain(3), Plain(4)},
       {Plain(1), Moved(2, k202), Plain(3), Plain(4)},
       {"она добавила жильцов: 0, удалила: 0, исправила: 1", "Исправлены обеими сторонами: 1",
        "Фамилия02 Имя02 Отчество02: исправлен обеими, оставлено наше"},
       {"и ещё"},
       "Другая программа записала реестр: +0, -0, исправлено 1"},
      {"we corrected, they deleted: ours kept at its place", Joined({At(2), NewAddressKeys(k202)}),
       RecordsOf({1, 3, 4}),
       {Plain(1), Moved(2, k202), Plain(3), Plain(4)},
       {"она добавила жильцов: 0, удалила: 1, исправила: 0", "Исправлены обеими сторонами: 1",
        "Фамилия02 Имя02 Отчество02: удалён ею, исправлен нами, оставлен"},
       {},
       "Другая программа записала реестр: +0, -1"},
      {"we deleted, they corrected: deleted", Joined({At(2), {Key(keys::kDelete)}}),
       {Plain(1), WithGas(2, "15"), Plain(3), Plain(4)},
       RecordsOf({1, 3, 4}),
       {"она добавила жильцов: 0, удалила: 0, исправила: 1", "Исправлены обеими сторонами: 1",
        "Фамилия02 Имя02 Отчество02: исправлен ею, удалён нами", "удалённых нами уже не было в файле: 0"},
       {},
       "Другая программа записала реестр: +0, -0, исправлено 1"},
      {"we corrected then deleted, they left alone: our delete carried out",
       Joined({At(2), NewAddressKeys(k202), {Key(keys::kDelete)}}), RecordsOf({1, 2, 3, 4, 5}), RecordsOf({1, 3, 4, 5}),
       {"она добавила жильцов: 1, удалила: 0", "удалённых нами уже не было в файле: 0"},
       {"исправила", kConflicts},
       "Другая программа записала реестр: +1, -0"},
  };
  int run = 0;
  for (const TableRow& row : rows) {
    for (const bool shownFirst : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (shownFirst ? ", shown first" : ", at F2"));
      const std::string name = "r" + std::to_string(run++) + ".dat";
      WriteFile(name, EncodeRegister(RecordsOf({1, 2, 3, 4})));
      RunProgram(Script(tenants::OpenKeys(name), row.ours, Check([&] {
                          TheyWrite(name, row.theirs);
                          if (!shownFirst) return;
                          ASSERT_TRUE(RefreshFromTheirs(program, name));
                          EXPECT_EQ(Row24Note(), row.note);
                          EXPECT_EQ(ReadFile(name), EncodeRegister(row.theirs)) << "the view writes nothing";
                        }),
                        Key(keys::F(2)), Check([&] {
                          std::vector<std::string> box = {kChanged, "Наши изменения добавлены, реестр записан"};
                          box.insert(box.end(), row.box.begin(), row.box.end());
                          ExpectOnScreen(box, row.notInBox);
                        }),
                        Key(keys::kEsc), Check([] {
                          EXPECT_FALSE(reg.unsaved);
                          EXPECT_TRUE(OurChanges(reg).empty());
                        }),
                        Key(keys::Alt('x'))));
      EXPECT_EQ(ReadFile(name), EncodeRegister(row.written));
      FreshProgram();
    }
  }
}

// Six tenants both sides corrected in the same field: the box counts six, names the first
// five in the register's order and says how many more; the file holds ours.
TEST_F(CorrectMerge, SixConflictsNameFiveAndTellTheRest) {
  const std::vector<int> all = {1, 2, 3, 4, 5, 6};
  WriteFile("reg.dat", EncodeRegister(RecordsOf(all)));
  std::vector<TenantRecord> theirs, ours;
  for (int n : all) {
    theirs.push_back(Moved(n, "их адрес " + std::to_string(n)));
    ours.push_back(Moved(n, "наш адрес " + std::to_string(n)));
  }
  RunProgram(Script(tenants::OpenKeys("reg.dat"), Check([&] {
                      std::size_t i = 0;
                      for (CVarsel* r = reg.fdist; r != nullptr; r = r->next)
                        JournalChange(reg, waits, CorrectTenant(reg, *r, ours[i++]));
                      ASSERT_EQ(OurChanges(reg).size(), 6u);
                      TheyWrite("reg.dat", theirs);
                    }),
                    Key(keys::F(2)), Check([] {
                      std::vector<std::string> lines = {"она добавила жильцов: 0, удалила: 0, исправила: 6",
                                                        "Исправлены обеими сторонами: 6", "и ещё 1"};
                      for (int n = 1; n <= 5; ++n)
                        lines.push_back("Фамилия0" + std::to_string(n) + " Имя0" + std::to_string(n) + " Отчество0" +
                                        std::to_string(n) + ": исправлен обеими, оставлено наше");
                      ExpectOnScreen(lines, {"Фамилия06"});
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), EncodeRegister(ours));
}

// The current tenant, whose last name they corrected while we corrected another, stays
// current on its row when the window shows their save: the merge's pairing finds it, not
// its bytes or its names. F2 then writes both corrections.
TEST_F(CorrectMerge, TheCurrentTenantTheyCorrectedStaysCurrentAfterTheRefresh) {
  WriteFile("reg.dat", EncodeRegister(RecordsOf({1, 2, 3, 4})));
  TenantRecord renamed = Plain(3);
  PutText(renamed.zLastName, cp866::fromUtf8("Фамилия33"));
  const std::vector<TenantRecord> theirs = {Plain(1), WithGas(2, "15"), renamed, Plain(4)};
  RunProgram(Script(tenants::OpenKeys("reg.dat"), At(1), NewAddressKeys(k202), At(3), Check([&] {
                      ASSERT_EQ(reg.curRec, 3);
                      TheyWrite("reg.dat", theirs);
                      ASSERT_TRUE(RefreshFromTheirs(program, "reg.dat"));
                      EXPECT_EQ(Row24Note(), "Другая программа записала реестр: +0, -0, исправлено 2");
                      EXPECT_EQ(ImageOf(*reg.dist), ImageOf(renamed));
                      EXPECT_EQ(reg.curRec, 3);
                      EXPECT_EQ(ImageOf(*reg.fdist), ImageOf(Moved(1, k202))) << "ours still shown";
                      EXPECT_TRUE(reg.unsaved);
                    }),
                    Key(keys::F(2)), Check([] {
                      ExpectOnScreen({"она добавила жильцов: 0, удалила: 0, исправила: 2"}, {kConflicts});
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), EncodeRegister({Moved(1, k202), WithGas(2, "15"), renamed, Plain(4)}));
}

// Their save lands while we correct the tenant they deleted: nothing moves under the
// correction; once it ends the window shows their save with our corrected tenant kept at
// its place, and F2 names the conflict.
TEST_F(CorrectMerge, ATenantTheyDeleteWhileWeCorrectItIsKeptOnceTheCorrectionEnds) {
  WriteFile("reg.dat", EncodeRegister(RecordsOf({1, 2, 3, 4})));
  std::vector<Step> correction = NewAddressKeys(k202);
  const std::vector<Step> ending(correction.begin() + 4, correction.end());
  correction.resize(4);  // F6 and the three names kept: the address is asked
  RunProgram(Script(tenants::OpenKeys("reg.dat"), At(2), correction,
                    Check([] { TheyWrite("reg.dat", RecordsOf({1, 3, 4})); }), Step{}, Check([] {
                      EXPECT_EQ(reg.maxRec, 4) << "nothing moves while the correction is open";
                      EXPECT_EQ(Row24Note().find("Другая"), std::string::npos);
                    }),
                    ending, Step{}, Check([] {
                      EXPECT_EQ(Row24Note(), "Другая программа записала реестр: +0, -1");
                      EXPECT_EQ(ImageOf(*reg.dist), ImageOf(Moved(2, k202)));
                      EXPECT_EQ(reg.curRec, 2);
                      EXPECT_EQ(ReadFile("reg.dat"), EncodeRegister(RecordsOf({1, 3, 4}))) << "nothing written";
                    }),
                    Key(keys::F(2)), Check([] {
                      ExpectOnScreen({"она добавила жильцов: 0, удалила: 1, исправила: 0",
                                      "Исправлены обеими сторонами: 1",
                                      "Фамилия02 Имя02 Отчество02: удалён ею, исправлен нами, оставлен"},
                                     {});
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), EncodeRegister({Plain(1), Moved(2, k202), Plain(3), Plain(4)}));
}

// What the window showed of their corrections, the conflict named, is kept in the journal:
// after the program is dropped with our correction unsaved, Y gives it back, and F2 still
// tells their corrections and names the conflict though the window showed them before.
TEST_F(CorrectMerge, WhatTheWindowShowedOfTheirCorrectionsOutlivesTheProgram) {
  WriteFile("reg.dat", EncodeRegister(RecordsOf({1, 2, 3})));
  RunProgram(Script(tenants::OpenKeys("reg.dat"), Check([] {
                      JournalChange(reg, waits, CorrectTenant(reg, *reg.fdist, Moved(1, "наш адрес")));
                      TheyWrite("reg.dat", {Moved(1, "их адрес"), Moved(2, "ул. Мира, 222"), Plain(3)});
                      ASSERT_TRUE(RefreshFromTheirs(program, "reg.dat"));
                      EXPECT_EQ(Row24Note(), "Другая программа записала реестр: +0, -0, исправлено 2");
                    }),
                    Key(keys::Alt('x'))));
  FreshProgram();
  RunProgram(Script(tenants::OpenKeys("reg.dat"), Key(keys::Char('y')), Key(keys::F(2)), Check([] {
                      ExpectOnScreen({"она добавила жильцов: 0, удалила: 0, исправила: 2",
                                      "Исправлены обеими сторонами: 1",
                                      "Фамилия01 Имя01 Отчество01: исправлен обеими, оставлено наше"},
                                     {});
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), EncodeRegister({Moved(1, "наш адрес"), Moved(2, "ул. Мира, 222"), Plain(3)}));
}

// Their saves shown one after another are told at F2 as what they did since our last save,
// not added up save by save: a tenant they added and then deleted again, and a tenant they
// corrected and then corrected back, are nothing; one corrected twice is one correction.
TEST_F(CorrectMerge, F2TellsWhatTheirSavesDidSinceOurLastSaveNotTheirSum) {
  WriteFile("reg.dat", EncodeRegister(RecordsOf({1, 2, 3})));
  RunProgram(Script(tenants::OpenKeys("reg.dat"), Check([] {
                      tenants::AddTenant(tenants::Numbered(9));  // ours, unsaved
                      JournalChange(reg, waits, AddChange(*reg.dist));
                      TheyWrite("reg.dat", {Plain(1), Moved(2, "ул. Мира, 222"), Plain(3), Plain(4)});
                      ASSERT_TRUE(RefreshFromTheirs(program, "reg.dat"));
                      EXPECT_EQ(Row24Note(), "Другая программа записала реестр: +1, -0, исправлено 1");
                      TheyWrite("reg.dat", {Moved(1, "ул. Мира, 111"), Moved(2, "ул. Мира, 2222"), Plain(3)});
                      ASSERT_TRUE(RefreshFromTheirs(program, "reg.dat"));
                      EXPECT_EQ(Row24Note(), "Другая программа записала реестр: +0, -1, исправлено 2");
                    }),
                    Key(keys::F(2)), Check([] {
                      ExpectOnScreen({"она добавила жильцов: 0, удалила: 0, исправила: 2"},
                                     {"добавила жильцов: 1", "удалила: 1"});
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"),
            EncodeRegister({Moved(1, "ул. Мира, 111"), Moved(2, "ул. Мира, 2222"), Plain(3), Plain(9)}));
}

// The same when their last save comes after the window showed the one before: F2 merges
// with it and tells what their saves did since our last save, as it stands.
TEST_F(CorrectMerge, AMergingF2AfterTheirSaveWasShownTellsWhatTheyDidSinceOurLastSave) {
  WriteFile("reg.dat", EncodeRegister(RecordsOf({1, 2, 3})));
  RunProgram(Script(tenants::OpenKeys("reg.dat"), Check([] {
                      tenants::AddTenant(tenants::Numbered(9));  // ours, unsaved
                      JournalChange(reg, waits, AddChange(*reg.dist));
                      TheyWrite("reg.dat", {Plain(1), Plain(2), Plain(3), Plain(4)});
                      ASSERT_TRUE(RefreshFromTheirs(program, "reg.dat"));
                      TheyWrite("reg.dat", {Plain(1), Moved(2, "ул. Мира, 222"), Plain(3)});
                    }),
                    Key(keys::F(2)), Check([] {
                      ExpectOnScreen({"она добавила жильцов: 0, удалила: 0, исправила: 1"},
                                     {"добавила жильцов: 1", "удалила: 1"});
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), EncodeRegister({Plain(1), Moved(2, "ул. Мира, 222"), Plain(3), Plain(9)}));
}

}  // namespace
