// Corrections in the journal: each on disk before the next key, in the fourth
// version of the format, and given back by recovery after a kill: Y corrects
// the tenant at its place (or brings it as an add where its bytes are gone from
// the file), N writes it to the recovery copy; a corrected tenant deleted and
// brought back comes back corrected.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "files.h"
#include "files/journal.h"
#include "harness.h"
#include "program/3_lists/record.h"
#include "register/register_file.h"
#include "tenants.h"

using namespace harness;
using files::ReadFile;
using files::WriteFile;
using tenants::Joined;
using tenants::NewAddressKeys;
using tenants::RecordsOf;
namespace fs = std::filesystem;

namespace {

class CorrectRecovery : public harness::InTempDir {};

const char *const kFound = "Найдены несохранённые изменения реестра";

TenantRecord Plain(int n) { return tenants::RecordOf(tenants::Numbered(n)); }

TenantRecord Moved(int n, const std::string &utf8) {
  return tenants::WithAddress(Plain(n), utf8);
}

std::string OwnJournalBytes() {
  return ReadFile(reg.journal.file.folder() + "/" + reg.journal.file.name());
}

std::vector<RecordImage> ListImages() {
  std::vector<RecordImage> out;
  for (const CVarsel *r = reg.fdist; r != nullptr; r = r->next)
    out.push_back(ImageOf(*r));
  return out;
}

std::vector<RecordImage> Images(const std::vector<TenantRecord> &records) {
  std::vector<RecordImage> out;
  for (const TenantRecord &r : records)
    out.push_back(ImageOf(r));
  return out;
}

void ExpectOnScreen(const std::vector<std::string> &lines) {
  const std::string screen = ScreenText();
  for (const std::string &line : lines)
    EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
}

bool NoJournals() {
  std::error_code ignored;
  return fs::is_empty(JournalFolder(), ignored) || !fs::exists(JournalFolder());
}

const std::string k202 = "ул. Мира, 202", k222 = "ул. Мира, 222",
                  k505 = "ул. Мира, 505";

// Runs `keys` on reg.dat, then ends the program and puts its journal back as it
// stood before the last key (a kill leaves it so: every entry synced before the
// next key).
void KilledAfter(const std::vector<Step> &keys,
                 const std::function<void(const JournalContents &)> &check) {
  std::string journal, name;
  RunProgram(Script(tenants::OpenKeys("reg.dat"), keys, Check([&] {
                      journal = OwnJournalBytes();
                      name = reg.journal.file.name();
                      check(ParseJournal(journal));
                    }),
                    Key(keys::Alt('x'))));
  FreshProgram();
  ASSERT_FALSE(journal.empty());
  WriteFile(JournalFolder() + "/" + name, journal);
}

// A base tenant and an added one corrected: three entries on disk as they
// happen; after the kill, Y gives both back as corrected, N writes both,
// corrected, to the recovery copy.
TEST_F(CorrectRecovery, CorrectionsAreJournaledAndRecoveryGivesThemBack) {
  for (const char answer : {'y', 'n'}) {
    SCOPED_TRACE(answer);
    WriteFile("reg.dat", EncodeRegister(RecordsOf({1, 2, 3, 4})));
    KilledAfter(Joined({{Key(keys::kDown)},
                        NewAddressKeys(k202),
                        tenants::TypedTenant(tenants::Numbered(5)),
                        NewAddressKeys(k505)}),
                [](const JournalContents &j) {
                  EXPECT_EQ(j.version, 4);
                  ASSERT_EQ(j.entries.size(), 3u);
                  EXPECT_EQ(j.entries[0].kind, EntryKind::kCorrect);
                  EXPECT_EQ(j.entries[0].place, 1);
                  EXPECT_EQ(j.entries[0].before, ImageOf(Plain(2)));
                  EXPECT_EQ(j.entries[0].image, ImageOf(Moved(2, k202)));
                  EXPECT_EQ(j.entries[1].kind, EntryKind::kAdd);
                  EXPECT_EQ(j.entries[2].kind, EntryKind::kCorrectAdded);
                  EXPECT_EQ(j.entries[2].place, 0) << "the first add";
                  EXPECT_EQ(j.entries[2].image, ImageOf(Moved(5, k505)));
                  const JournalChanges c = ChangesOf(j.entries);
                  EXPECT_EQ(c.added, 1u);
                  EXPECT_EQ(c.corrected, 1u);
                });
    const std::vector<std::string> offer = {
        kFound, "добавлено жильцов: 1, удалено: 0, исправлено: 1"};
    if (answer == 'y') {
      RunProgram(Script(
          tenants::OpenKeys("reg.dat"), Check([&] { ExpectOnScreen(offer); }),
          Key(keys::Char('y')), Check([] {
            EXPECT_EQ(ListImages(), Images({Plain(1), Moved(2, k202), Plain(3),
                                            Plain(4), Moved(5, k505)}));
            EXPECT_TRUE(reg.unsaved);
          }),
          Key(keys::F(2)), Key(keys::Alt('x'))));
      EXPECT_EQ(ReadFile("reg.dat"),
                EncodeRegister({Plain(1), Moved(2, k202), Plain(3), Plain(4),
                                Moved(5, k505)}));
    } else {
      RunProgram(Script(
          tenants::OpenKeys("reg.dat"), Check([&] { ExpectOnScreen(offer); }),
          Key(keys::Char('n')), Check([] {
            ExpectOnScreen(
                {"Добавленные и исправленные жильцы записаны в файл"});
          }),
          Key(keys::kEsc), Check([] {
            EXPECT_EQ(ListImages(), Images(RecordsOf({1, 2, 3, 4})));
            EXPECT_FALSE(reg.unsaved);
          }),
          Key(keys::Alt('x'))));
      EXPECT_EQ(ReadFile("reg.sav"),
                EncodeRegister({Moved(2, k202), Moved(5, k505)}));
      EXPECT_EQ(ReadFile("reg.dat"), EncodeRegister(RecordsOf({1, 2, 3, 4})));
      fs::remove("reg.sav");
    }
    EXPECT_TRUE(NoJournals());
    FreshProgram();
  }
}

// Another program corrected the tenant since the kill: the bytes our correction
// began from are not in the file, so Y brings our tenant in as an add after
// theirs.
TEST_F(CorrectRecovery, ACorrectionWhoseTenantIsGoneFromTheFileComesInAsAnAdd) {
  WriteFile("reg.dat", EncodeRegister(RecordsOf({1, 2, 3})));
  KilledAfter(Joined({{Key(keys::kDown)}, NewAddressKeys(k202)}),
              [](const JournalContents &) {});
  WriteFile("reg.dat", EncodeRegister({Plain(1), Moved(2, k222), Plain(3)}));
  RunProgram(Script(
      tenants::OpenKeys("reg.dat"), Check([] {
        ExpectOnScreen({kFound,
                        "добавлено жильцов: 0, удалено: 0, исправлено: 1",
                        "Файл реестра с тех пор изменён"});
      }),
      Key(keys::Char('y')), Check([] {
        EXPECT_EQ(ListImages(),
                  Images({Plain(1), Moved(2, k222), Plain(3), Moved(2, k202)}));
        EXPECT_TRUE(reg.unsaved);
      }),
      // both corrected it: ours is kept, and the save names it
      Key(keys::F(2)), Check([] {
        ExpectOnScreen({"Исправлены обеими сторонами: 1",
                        "Фамилия02 Имя02 Отчество02: исправлен обеими, оставлено наше"});
      }),
      Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"), EncodeRegister({Plain(1), Moved(2, k222),
                                                 Plain(3), Moved(2, k202)}));
}

// A corrected base tenant deleted: the delete names its base bytes; brought
// back, it is corrected still and its delete is taken back, so the journal
// folds to the one correction, which recovery gives back at its place.
TEST_F(CorrectRecovery,
       ACorrectedTenantDeletedAndBroughtBackComesBackCorrected) {
  WriteFile("reg.dat", EncodeRegister(RecordsOf({1, 2, 3})));
  KilledAfter(
      Joined({{Key(keys::kDown)},
              NewAddressKeys(k202),
              {Key(keys::kDelete), Check([] {
                 EXPECT_EQ(ListImages(), Images(RecordsOf({1, 3})));
                 const JournalContents j = ParseJournal(OwnJournalBytes());
                 ASSERT_EQ(j.entries.size(), 2u);
                 EXPECT_EQ(j.entries[1].kind, EntryKind::kDelete);
                 EXPECT_EQ(j.entries[1].image, ImageOf(Plain(2)))
                     << "the base's bytes";
               }),
               Key(keys::kAltBackspace)}}),
      [](const JournalContents &j) {
        EXPECT_EQ(ListImages(), Images({Plain(1), Moved(2, k202), Plain(3)}));
        EXPECT_EQ(ImageOf(*reg.dist), ImageOf(Moved(2, k202))) << "current";
        EXPECT_TRUE(reg.unsaved);
        const Changes ours = OurChanges(reg);
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_EQ(ours[0].kind, Change::Kind::kCorrect);
        ASSERT_EQ(j.entries.size(), 3u);
        EXPECT_EQ(j.entries[2].kind, EntryKind::kRestore);
        const JournalChanges c = ChangesOf(j.entries);
        ASSERT_EQ(c.ours.size(), 1u);
        EXPECT_EQ(c.ours[0].kind, Change::Kind::kCorrect);
        EXPECT_EQ(c.ours[0].image, ImageOf(Moved(2, k202)));
      });
  RunProgram(Script(
      tenants::OpenKeys("reg.dat"), Check([] {
        ExpectOnScreen(
            {kFound, "добавлено жильцов: 0, удалено: 0, исправлено: 1"});
      }),
      Key(keys::Char('y')), Check([] {
        EXPECT_EQ(ListImages(), Images({Plain(1), Moved(2, k202), Plain(3)}));
      }),
      Key(keys::F(2)), Key(keys::Alt('x'))));
  EXPECT_EQ(ReadFile("reg.dat"),
            EncodeRegister({Plain(1), Moved(2, k202), Plain(3)}));
}

// A tenant corrected and then corrected back to what it held is the base again,
// its bytes too, whether the interim text was shorter or longer (whose bytes
// behind the NUL the last correction would leave): nothing unsaved, and the
// journal its two entries leave folds to nothing, so the next Open asks
// nothing.
TEST_F(CorrectRecovery, ACorrectionTakenBackLeavesNothingToRecover) {
  for (const char *interim : {"ул. Мира, 9", "ул. Мира, 02, кв. 117"}) {
    SCOPED_TRACE(interim);
    WriteFile("reg.dat", EncodeRegister(RecordsOf({1, 2, 3})));
    KilledAfter(Joined({{Key(keys::kDown)},
                        NewAddressKeys(interim),
                        NewAddressKeys("ул. Мира, 02")}),
                [](const JournalContents &j) {
                  EXPECT_EQ(ListImages(), Images(RecordsOf({1, 2, 3})));
                  EXPECT_FALSE(reg.unsaved);
                  EXPECT_TRUE(OurChanges(reg).empty());
                  EXPECT_EQ(j.entries.size(), 2u);
                  EXPECT_TRUE(ChangesOf(j.entries).empty());
                });
    RunProgram(Script(tenants::OpenKeys("reg.dat"), Check([] {
                        EXPECT_EQ(ScreenText().find(kFound), std::string::npos)
                            << ScreenText();
                        EXPECT_EQ(ListImages(), Images(RecordsOf({1, 2, 3})));
                        EXPECT_FALSE(reg.unsaved);
                      }),
                      Key(keys::Alt('x'))));
    EXPECT_EQ(ReadFile("reg.dat"), EncodeRegister(RecordsOf({1, 2, 3})));
    EXPECT_TRUE(NoJournals());
  }
}

} // namespace
