// F2 over a register whose tenants another program corrected (an import of an edited
// export raising every tariff): those tenants are theirs corrected, not deleted and added
// again, and our delete of one of them is carried out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "program/3_lists/record.h"
#include "program/4_commands/merge.h"
#include "register/register_file.h"
#include "tenants.h"

using namespace harness;

namespace {

class MergeCorrected : public harness::InTempDir {};

// The Numbered tenants `numbers`, each receiving gas at `tariff`, then those of `plain`.
std::string GasFileOf(const std::vector<int>& numbers, const char* tariff, const std::vector<int>& plain = {}) {
  std::vector<TenantRecord> records;
  for (const int n : numbers) {
    TenantRecord r = tenants::RecordOf(tenants::Numbered(n));
    ReceiveService(r, Service::kGas);
    PutText(r.zTar.gaz, tariff);
    AddTariffsToSum(r);
    records.push_back(r);
  }
  for (const int n : plain) records.push_back(tenants::RecordOf(tenants::Numbered(n)));
  return EncodeRegister(records);
}

TEST_F(MergeCorrected, EveryTariffTheyRaisedIsACorrectionAndOurDeleteOfOneIsCarriedOut) {
  files::WriteFile("reg.dat", GasFileOf({1, 2, 3}, "10"));
  RunProgram(Script(tenants::OpenKeys("reg.dat"), Check([] {
                      tenants::Move(-reg.maxRec);
                      tenants::Move(1);  // the second
                      tenants::DeleteCurrent();
                      tenants::AddTenant(tenants::Numbered(4));
                      tenants::ShowRegister();
                      files::WriteFile("reg.dat.theirs", GasFileOf({1, 2, 3}, "15"));
                      ASSERT_EQ(std::rename("reg.dat.theirs", "reg.dat"), 0);
                    }),
                    Key(keys::F(2)), Check([] {
                      const std::string screen = ScreenText();
                      for (const char* line : {"она добавила жильцов: 0, удалила: 0",
                                               "удалённых нами уже не было в файле: 0"})
                        EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
                    }),
                    Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(files::ReadFile("reg.dat"), GasFileOf({1, 3}, "15", {4}))
      << "theirs corrected, less the one we deleted, then ours";
}

// The window brought up to date with their save before our F2 pairs the tenants alike:
// their corrections shown, our delete carried out, nothing counted as added or deleted.
TEST_F(MergeCorrected, TheirSaveShownAtTheDesktopPairsTheCorrectedTenantsToo) {
  files::WriteFile("reg.dat", GasFileOf({1, 2, 3}, "10"));
  RunProgram(Script(tenants::OpenKeys("reg.dat"), Check([] {
                      tenants::Move(-reg.maxRec);
                      tenants::Move(1);
                      tenants::DeleteCurrent();
                      tenants::ShowRegister();
                      files::WriteFile("reg.dat.theirs", GasFileOf({1, 2, 3}, "15"));
                      ASSERT_EQ(std::rename("reg.dat.theirs", "reg.dat"), 0);
                      ASSERT_TRUE(RefreshFromTheirs(program, "reg.dat"));
                      EXPECT_EQ(Row24Note(), "Другая программа записала реестр: +0, -0, исправлено 3");
                      EXPECT_EQ(reg.maxRec, 2);
                      EXPECT_TRUE(reg.unsaved) << "our delete is still to be saved";
                    }),
                    Key(keys::F(2)), Key(keys::kEsc), Key(keys::Alt('x'))));
  EXPECT_EQ(files::ReadFile("reg.dat"), GasFileOf({1, 3}, "15"));
}

}  // namespace
