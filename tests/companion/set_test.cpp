// set: tenants corrected in place under the entry's rules, the other bytes of the file kept,
// and every refusal leaving the file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "companion.h"
#include "locales.h"
#include "register/tenant_record.h"

using namespace companion;

namespace {

// Runs the set command on a three-tenant register in a temporary folder and compares the resulting
// file byte for byte. Each table case starts from a freshly written register and runs the command.
// It then either applies its own edit to the records in memory and encodes them as the expected
// file, or requires the old bytes and inode. Derive gives the edits the service letters and the
// sum they must leave. A second test reads the messages under a Russian locale.
class Set : public InTempDir {};

// Tenant 1 and 2 receive gas and water (tariffs 1 and 2, 2 and 4); tenant 3 water and light.
std::vector<TenantRecord> Tenants() {
  // The cases lean on these differences: tenant 3 has no gas and an empty gas tariff, so gas can
  // go from N to Y there, and it alone has light, at tariff 7. The sums are 1 + 2 = 3, 2 + 4 = 6
  // and 30 + 7 = 37.
  return {Entered(Numbered(1)), Entered(Numbered(2)),
          Entered({"Ким", "Ли", "", "пр. Ленина, 3", false, true, true, "", "30", "7"})};
}

// The letters and the sum a new tenant with these answers and tariffs would have.
void Derive(TenantRecord& r) {
  // Works on a blank record so that the letters and the sum are built from nothing, not added to
  // the old ones. Tenant 1 with gas off gets "W" and a sum of 2.
  TenantRecord fresh = BlankRecord();
  std::memcpy(&fresh.zUsl, &r.zUsl, sizeof r.zUsl);
  std::memcpy(&fresh.zTar, &r.zTar, sizeof r.zTar);
  if (r.zUsl.gaz == TRUE) ReceiveService(fresh, Service::kGas);
  if (r.zUsl.water == TRUE) ReceiveService(fresh, Service::kWater);
  if (r.zUsl.light == TRUE) ReceiveService(fresh, Service::kLight);
  AddTariffsToSum(fresh);
  // The whole array is copied, so the bytes behind the letters are a new record's too; the rest of
  // r stays as it was.
  std::memcpy(r.zUVal, fresh.zUVal, sizeof r.zUVal);
  r.zMonthInfo = fresh.zMonthInfo;
}

// An empty expect covers both a refusal and a correction that changes nothing; status tells the
// two apart.
struct Case {
  const char* what;
  std::vector<std::string> args;  // after "set reg.dat"
  int status;
  // the tenants as the file must hold them after the run; none: the file untouched
  std::function<void(std::vector<TenantRecord>&)> expect;
  // Looked for as a part of the output, so a case may give only the end of a message.
  std::string told;  // on stderr (a failure) or stdout
};

TEST_F(Set, CorrectsInPlaceUnderTheEntrysRulesOrWritesNothing) {
  const std::vector<Case> cases = {
      {"a text, the bytes behind its NUL kept",
       {"2", "--last-name", "Фамилия2", "address=ул. Ё, 7"},
       0,
       [](auto& t) { std::memcpy(t[1].zAddr, Cp866("ул. Ё, 7").c_str(), 9); },
       "reg.dat: 1 tenant corrected\n"},
      {"an emptied text",
       {"1", "--last-name", "Фамилия1", "patronymic="},
       0,
       [](auto& t) { t[0].zName[0] = '\0'; },
       "reg.dat: 1 tenant corrected\n"},
      {"Y to N empties the tariff; letters and sum again",
       {"1", "--last-name", "Фамилия1", "gas=n"},
       0,
       [](auto& t) {
         t[0].zUsl.gaz = FALSE;
         // Only the first byte is cleared, so the bytes behind it are expected to stay. Derive
         // must come last, as it reads the answer and the tariff just changed.
         t[0].zTar.gaz[0] = '\0';
         Derive(t[0]);
       },
       "reg.dat: 1 tenant corrected\n"},
      {"N to Y with its tariff",
       {"3", "--last-name", "Ким", "gas=Y", "gas_tariff=0120"},
       0,
       [](auto& t) {
         t[2].zUsl.gaz = TRUE;
         std::memcpy(t[2].zTar.gaz, "0120", 5);
         Derive(t[2]);
       },
       "reg.dat: 1 tenant corrected\n"},
      {"--all: a tariff only for those who receive it",
       {"--all", "gas_tariff=120"},
       0,
       [](auto& t) {
         // Tenant 3 receives no gas and is passed over without an error, so two are reported; the
         // sums become 120 + 2 = 122 and 120 + 4 = 124.
         for (int i : {0, 1}) {
           std::memcpy(t[i].zTar.gaz, "120", 4);
           Derive(t[i]);
         }
       },
       "reg.dat: 2 tenants corrected\n"},
      {"the values it holds: nothing written",
       {"2", "--last-name", "Фамилия2", "first_name=Имя2", "gas=Y", "water_tariff=4"},
       0,
       nullptr,
       "reg.dat: nothing to change; not written\n"},
      {"--all that changes nobody",
       {"--all", "light_tariff=7"},
       0,
       nullptr,
       "reg.dat: nothing to change; not written\n"},
      {"a tariff refused",
       {"1", "--last-name", "Фамилия1", "gas_tariff=12,5"},
       1,
       nullptr,
       "tenants-file: reg.dat: gas_tariff: \"12,5\": tariffs are whole numbers; the register counts it as 12, write 12\n"
       "tenants-file: reg.dat: nothing written\n"},
      {"a tariff for a service not received",
       {"3", "--last-name", "Ким", "gas_tariff=5"},
       1,
       nullptr,
       "tenants-file: reg.dat: tenant 3 (Ким): gas_tariff: a tariff for a service not received (gas is N); nothing written\n"},
      {"a tariff with its service's N",
       {"--all", "gas=N", "gas_tariff=5"},
       1,
       nullptr,
       "gas_tariff: a tariff for a service not received (gas is N)\n"},
      {"a text too long",
       {"1", "--last-name", "Фамилия1", "last_name=Константинопольский"},
       1,
       nullptr,
       "last_name: 19 characters, at most 12\n"},
      {"an answer that is none",
       {"1", "--last-name", "Фамилия1", "water=да"},
       1,
       nullptr,
       "water: \"да\", expected Y or N\n"},
      {"another last name at N",
       {"2", "--last-name", "Фамилия1", "gas=N"},
       1,
       nullptr,
       "tenants-file: reg.dat: tenant 2 (Фамилия2), not Фамилия1: the register has changed since; nothing written\n"},
      {"N out of range",
       {"4", "--last-name", "Ким", "gas=N"},
       1,
       nullptr,
       "tenants-file: reg.dat: no tenant 4: the register holds 3\n"},
      {"an unknown field, a derived one, one twice, one without =",
       {"1", "--last-name", "Фамилия1", "phone=1", "monthly_sum=5", "gas=Y", "gas=N", "gas"},
       1,
       nullptr,
       "tenants-file: reg.dat: unknown field \"phone\" (the fields: last_name, first_name, patronymic, address, gas, "
       "water, light, gas_tariff, water_tariff, light_tariff)\n"
       "tenants-file: reg.dat: monthly_sum is computed from the answers and the tariffs, never set\n"
       "tenants-file: reg.dat: gas given twice\n"
       "tenants-file: reg.dat: \"gas\": expected FIELD=VALUE\n"
       "tenants-file: reg.dat: nothing written\n"},
      {"a text with --all",
       {"--all", "address=ул. Мира"},
       1,
       nullptr,
       "address is set one tenant at a time, not with --all\n"},
      {"no --last-name", {"1", "gas=N"}, 2, nullptr, "set N needs --last-name"},
      {"N and --all", {"1", "--all", "gas=N"}, 2, nullptr, "--all takes no N"},
      {"no FIELD=VALUE", {"1", "--last-name", "Фамилия1"}, 2, nullptr, "at least one FIELD=VALUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // link words and bytes after the counted tenants, which a correction must keep
    std::vector<TenantRecord> tenants = Tenants();
    std::string reg = RegisterOf(tenants);
    // Two bytes precede the first 96-byte record, so offset 94 is the fourth byte from that
    // record's end.
    reg[2 + 96 - 4] = '\x5A';
    reg += "tail";
    WriteFile("reg.dat", reg);
    struct stat before {};
    ASSERT_EQ(stat("reg.dat", &before), 0);
    std::vector<std::string> args = {"set", "reg.dat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result run = Tool(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::string& told = c.status == 0 ? run.out : run.err;
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
    }
    struct stat after {};
    ASSERT_EQ(stat("reg.dat", &after), 0);
    if (!c.expect) {
      EXPECT_EQ(ReadFile("reg.dat"), reg);
      // Equal bytes alone would not show that the file had been replaced by an identical one.
      EXPECT_EQ(after.st_ino, before.st_ino) << "the file is not written again";
      continue;
    }
    // Edits the same records the file was made from, so a difference anywhere else in the file
    // fails the comparison.
    c.expect(tenants);
    std::string expected = RegisterOf(tenants);
    // RegisterOf sees only the records, so the planted byte has to be put in again.
    expected[2 + 96 - 4] = '\x5A';
    EXPECT_EQ(ReadFile("reg.dat"), expected + "tail");
  }
}

TEST_F(Set, TellsInTheReadersLanguage) {
  WriteFile("reg.dat", RegisterOf(Tenants()));
  ASSERT_FALSE(locales::Folder().empty()) << "localedef (Debian's locales package) is needed";
  const locales::Run russian = locales::InLocale(
      TENANTS_FILE_BINARY, {"set", "reg.dat", "1", "--last-name", "Ким", "gas=N"}, {"LANG=ru_RU.UTF-8"});
  EXPECT_EQ(russian.status, 1);
  EXPECT_EQ(russian.err,
            "tenants-file: reg.dat: квартиросъёмщик 1 (Фамилия1), а не Ким: реестр с тех пор изменился; ничего не "
            "записано\n");
  // The refused run changed nothing, so the three tenants are still as written. Each receives
  // water at a tariff other than 9, hence the count of 3, which takes the Russian word form for 2
  // to 4.
  const locales::Run done = locales::InLocale(
      TENANTS_FILE_BINARY, {"set", "reg.dat", "--all", "water_tariff=9"}, {"LANG=ru_RU.UTF-8"});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, "reg.dat: исправлено 3 квартиросъёмщика\n");
}

}  // namespace
