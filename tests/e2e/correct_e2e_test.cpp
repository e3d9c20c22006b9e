// Corrections through the built program in a terminal: F6 corrects an address and a tariff,
// which survive a kill -9 and Y at the next start; and two programs correcting two fields
// of one tenant, each saving in turn, leave the file holding both.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "register/record_image.h"
#include "register/register_file.h"
#include "register/tenant_record.h"
#include "register_files.h"
#include "vt.h"

using vt::screenHas;
using vt::Session;

namespace {

const std::string kF2 = "\x1bOQ", kF6 = "\x1b[17~", kEsc = "\x1b\x1b";

// Ivanov receiving gas at 100, then Petrov and Sidorov receiving nothing.
std::string Register() {
  std::vector<TenantRecord> records;
  for (const char* name : {"Ivanov", "Petrov", "Sidorov"}) {
    TenantRecord r = BlankRecord();
    PutText(r.zLastName, name);
    PutText(r.zAddr, "Mira 1");
    records.push_back(r);
  }
  ReceiveService(records[0], Service::kGas);
  PutText(records[0].zTar.gaz, "100");
  AddTariffsToSum(records[0]);
  return RegisterFile(records);
}

// The first tenant of the register file at `path`.
TenantRecord FirstIn(const std::string& path) {
  const std::string bytes = files::ReadFile(path);
  const std::string image = FromDosLineEnds(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  TenantRecord r{};
  if (image.size() >= 2 + kRecordSize) DecodeRecord(reinterpret_cast<const std::uint8_t*>(image.data()) + 2, r);
  return r;
}

// F6 on the first tenant (Ivanov): names kept, the address typed unless empty, the answers
// kept (gas Y), the gas tariff typed unless empty; done once the box is gone.
void correctIvanov(Session& s, const std::string& address, const std::string& tariff) {
  s.send(kF6 + "\r\r\r" + address + "\r\r\r\r" + tariff + "\r");
  ASSERT_TRUE(s.waitFor([&] {
    return !screenHas(s, "More info") && !s.cursorVisible() && screenHas(s, "Lenina 7") == (address == "Lenina 7");
  })) << s.rowText(7);
}

class CorrectE2e : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(dir_ + "/reg.dat", std::ios::binary) << Register(); }

  // A program on reg.dat; one after the first is told the register is open elsewhere.
  std::unique_ptr<Session> start(bool second, const std::string& box = {}) {
    vt::Options o;
    o.dir = dir_;
    o.args = {"reg.dat"};
    o.stateHome = dir_ + "/state";
    auto s = std::make_unique<Session>(o);
    EXPECT_TRUE(s->waitFor([&] { return vt::started(*s) && screenHas(*s, box.empty() ? "Sidorov" : box); }))
        << s->rowText(11) << "\n" << s->rowText(12);
    if (second) {
      EXPECT_TRUE(s->waitFor([&] { return screenHas(*s, "Работать можно обоим"); }));
      s->send(kEsc);
      EXPECT_TRUE(s->waitFor([&] { return !screenHas(*s, "Работать можно обоим"); }));
    }
    return s;
  }

  files::TempDir temp_{files::TempDir::kFolder, "correct"};
  const std::string dir_ = temp_.path(), reg_ = dir_ + "/reg.dat";
};

TEST_F(CorrectE2e, AnAddressAndATariffCorrectedSurviveAKill) {
  auto s = start(false);
  ASSERT_NO_FATAL_FAILURE(correctIvanov(*s, "Lenina 7", "120"));
  s->signal(SIGKILL);
  ASSERT_TRUE(s->waitExit().signalled);
  s.reset();
  s = start(false, "исправлено: 1");
  ASSERT_TRUE(screenHas(*s, "Найдены несохранённые изменения реестра"));
  s->send("y");
  ASSERT_TRUE(s->waitFor([&] { return screenHas(*s, "Lenina 7") && !screenHas(*s, "исправлено: 1"); }));
  s->send(kF2);
  ASSERT_TRUE(s->waitUntil([&] { return FieldText(FirstIn(reg_).zAddr) == "Lenina 7"; }));
  const TenantRecord ivanov = FirstIn(reg_);
  EXPECT_EQ(FieldText(ivanov.zLastName), "Ivanov");
  EXPECT_EQ(FieldText(ivanov.zTar.gaz), "120");
  EXPECT_EQ(ivanov.zMonthInfo, 120);
  EXPECT_EQ(FieldText(ivanov.zUVal), "G");
  s->send("-");
  EXPECT_TRUE(s->waitExit().ended);
}

// A corrects Ivanov's address, B his tariff; A saves, B's window shows it with no key and
// B's F2 tells A's correction and writes both; A's window then shows B's.
TEST_F(CorrectE2e, TwoProgramsCorrectingTwoFieldsOfOneTenantLeaveBoth) {
  auto a = start(false);
  auto b = start(true);
  ASSERT_NO_FATAL_FAILURE(correctIvanov(*a, "Lenina 7", ""));
  ASSERT_NO_FATAL_FAILURE(correctIvanov(*b, "", "150"));
  a->send(kF2);
  ASSERT_TRUE(a->waitUntil([&] { return FieldText(FirstIn(reg_).zAddr) == "Lenina 7"; }));
  EXPECT_EQ(FieldText(FirstIn(reg_).zTar.gaz), "100");
  ASSERT_TRUE(b->waitFor([&] {
    return screenHas(*b, "Lenina 7") && screenHas(*b, "Другая программа записала реестр: +0, -0, исправлено 1");
  })) << b->rowText(24);
  b->send(kF2);
  ASSERT_TRUE(b->waitFor([&] { return screenHas(*b, "она добавила жильцов: 0, удалила: 0, исправила: 1"); }))
      << b->rowText(11) << "\n" << b->rowText(12);
  EXPECT_FALSE(screenHas(*b, "Исправлены обеими сторонами")) << "each changed a field of its own";
  b->send(kEsc);
  ASSERT_TRUE(b->waitUntil([&] { return FieldText(FirstIn(reg_).zTar.gaz) == "150"; }));
  const TenantRecord ivanov = FirstIn(reg_);
  EXPECT_EQ(FieldText(ivanov.zAddr), "Lenina 7");
  EXPECT_EQ(ivanov.zMonthInfo, 150);
  ASSERT_TRUE(a->waitFor([&] { return screenHas(*a, "Другая программа записала реестр: +0, -0, исправлено 1"); }))
      << a->rowText(24);
  for (Session* s : {a.get(), b.get()}) {
    s->send("-");
    EXPECT_TRUE(s->waitExit().ended);
  }
}

}  // namespace
