// The register's changes since its base: each tenant knows whether it came from the file or
// was added since, a deleted base tenant is kept as a delete, a deleted new one takes its
// add back, and a read or a save makes the list the new base.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "program/3_lists/record.h"
#include "program/4_commands/file_commands.h"
#include "program/3_lists/list_bytes.h"
#include "tenants.h"

using namespace harness;

namespace {

class RegisterChanges : public harness::InTempDir {
 protected:
  void SetUp() override {
    harness::InTempDir::SetUp();
    FreshProgram();
  }
  void TearDown() override {
    FreshProgram();
    harness::InTempDir::TearDown();
  }
};

// Loads the numbered tenants 1..n as a register read from a file.
void LoadNumbered(int n) {
  tenants::AddTenants(n);
  const std::string bytes = EncodeRegister(reg);
  ASSERT_TRUE(LoadRegister(reg, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

RecordImage NumberedImage(int i) {
  tenants::AddTenant(tenants::Numbered(i));
  const RecordImage image = ImageOf(*reg.dist);
  DeleteSpisok(reg);
  reg.maxRec = 0;
  return image;
}

// Deletes the i-th tenant (from 1) as the Delete key does, through UnlinkRecord.
void DeleteNth(int i) {
  reg.dist = tenants::Nth(i);
  int row = 1;
  reg.dist = UnlinkRecord(reg, row);
}

TEST_F(RegisterChanges, ARegisterJustReadHasNoChangesAndEachTenantItsPlace) {
  LoadNumbered(4);
  EXPECT_TRUE(OurChanges(reg).empty());
  EXPECT_FALSE(HasOurChanges(reg));
  EXPECT_FALSE(reg.unsaved);
  int place = 0;
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next) {
    EXPECT_TRUE(FromBase(*r));
    EXPECT_EQ(r->origin, place++);
  }
}

TEST_F(RegisterChanges, DeletesKeepTheBasePlaceAndImageAddsComeAfterInListOrder) {
  const RecordImage second = NumberedImage(2), fourth = NumberedImage(4);
  const RecordImage seven = NumberedImage(7), eight = NumberedImage(8);
  LoadNumbered(5);
  DeleteNth(4);  // deleted out of base order: the list is in base order
  tenants::AddTenant(tenants::Numbered(7));
  DeleteNth(2);
  tenants::AddTenant(tenants::Numbered(8));
  EXPECT_TRUE(reg.unsaved);
  const Changes ours = OurChanges(reg);
  ASSERT_EQ(ours.size(), 4u);
  EXPECT_EQ(ours[0].kind, Change::Kind::kDelete);
  EXPECT_EQ(ours[0].basePlace, 1);
  EXPECT_EQ(ours[0].image, second);
  EXPECT_EQ(ours[1].basePlace, 3);
  EXPECT_EQ(ours[1].image, fourth);
  EXPECT_EQ(ours[2].kind, Change::Kind::kAdd);
  EXPECT_EQ(ours[2].basePlace, -1);
  EXPECT_EQ(ours[2].image, seven);
  EXPECT_EQ(ours[3].image, eight);
}

TEST_F(RegisterChanges, DeletingATenantAddedSinceTakesItsAddBack) {
  LoadNumbered(2);
  CVarsel* added = tenants::AddTenant(tenants::Numbered(3));
  ASSERT_NE(added, nullptr);
  EXPECT_FALSE(FromBase(*added));
  EXPECT_EQ(AddNumber(*added), 0);
  const Change take = DeleteChange(reg, *added);
  EXPECT_EQ(take.kind, Change::Kind::kDeleteAdded);
  EXPECT_EQ(take.basePlace, 0);
  EXPECT_EQ(AddNumber(*tenants::AddTenant(tenants::Numbered(4))), 1);
  DeleteNth(3);
  DeleteNth(3);
  EXPECT_TRUE(OurChanges(reg).empty());
  EXPECT_FALSE(reg.unsaved) << "the list is the file again: nothing to keep";
  EXPECT_EQ(AddNumber(*tenants::AddTenant(tenants::Numbered(5))), 2) << "numbers are never reused";
  const Change base = DeleteChange(reg, *reg.fdist);
  EXPECT_EQ(base.kind, Change::Kind::kDelete);
  EXPECT_EQ(base.basePlace, 0);
}

TEST_F(RegisterChanges, ASaveMakesTheListTheNewBase) {
  LoadNumbered(3);
  DeleteNth(1);
  tenants::AddTenant(tenants::Numbered(9));
  std::strcpy(reg.fname, "reg.dat");
  tenants::StartDesktop();
  tenants::ShowRegister();
  UseScript(Script());
  Save(program);
  EXPECT_TRUE(OurChanges(reg).empty());
  EXPECT_FALSE(reg.unsaved);
  int place = 0;
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next) EXPECT_EQ(r->origin, place++);
  EXPECT_EQ(place, 3);
  DeleteNth(3);
  const Changes ours = OurChanges(reg);
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0].basePlace, 2) << "the tenant added before the save is from the base now";
}

TEST_F(RegisterChanges, ClosingForgetsTheChanges) {
  LoadNumbered(3);
  DeleteNth(2);
  tenants::AddTenant(tenants::Numbered(9));
  DeleteSpisok(reg);
  reg.maxRec = 0;
  EXPECT_TRUE(OurChanges(reg).empty());
  EXPECT_EQ(AddNumber(*tenants::AddTenant(tenants::Numbered(1))), 0);
}

}  // namespace
