// Correcting the current tenant (F6, its twin @, and Enter): the row typed over in place with
// each field showing what it holds, then the "More info" box with the answers shown; the
// tenant changes only where something asked does, and then as a new tenant's entry makes it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/cp866.h"
#include "console/console.h"
#include "files.h"
#include "harness.h"
#include "program/3_lists/record.h"
#include "register/changes.h"
#include "register/register_file.h"
#include "tenants.h"

using namespace harness;
using files::WriteFile;
using tenants::kRegisterLegend;
using tenants::OpenKeys;
using tenants::Pad;
using tenants::Tenant;

namespace {

class CorrectTenant : public harness::InTempDir {};

const Tenant kIvanov = {"Иванов", "Пётр", "Сергеевич", "ул. Ленина, 5"};
const Tenant kPetrov = {"Петров", "Иван", "Иванович", "пр. Мира, 1"};

// Иванов with gas 100 and light 7, as an entry leaves him (letters GL, sum 107); behind the
// NULs of his texts some bytes another program left, which only a change may touch.
TenantRecord IvanovRecord() {
  TenantRecord r = tenants::RecordOf(kIvanov);
  ReceiveService(r, Service::kGas);
  ReceiveService(r, Service::kLight);
  std::strcpy(r.zTar.gaz, "100");
  std::strcpy(r.zTar.light, "7");
  AddTariffsToSum(r);
  r.zAddr[23] = 'Z';
  r.zLastName[12] = 'q';
  return r;
}

std::string FileWithIvanov() {
  return EncodeRegister({tenants::RecordOf(kPetrov), IvanovRecord(), tenants::RecordOf(tenants::Numbered(3))});
}

std::vector<Step> Enters(int n) { return std::vector<Step>(static_cast<std::size_t>(n), Key(keys::kEnter)); }

std::string Text(const char* field, std::size_t size) { return cp866::toUtf8(FieldText(field, size)); }

// The register `name` written with Иванов second, opened, and Иванов made current. Each run
// takes a register of its own: a run that quits unsaved leaves its journal for the next.
std::vector<Step> OpenAtIvanov(const std::string& name = "reg.dat") {
  WriteFile(name, FileWithIvanov());
  std::vector<Step> steps = OpenKeys(name);
  steps.push_back(Key(keys::kDown));
  return steps;
}

void Append(std::vector<Step>& steps, const std::vector<Step>& more) { steps.insert(steps.end(), more.begin(), more.end()); }

// Every key of the correction passes every field: four texts, three answers, two tariffs.
// The tenant's 96 bytes stay as read, behind the NULs too, and nothing is unsaved.
TEST_F(CorrectTenant, EnterThroughEveryFieldChangesNoByte) {
  for (std::uint16_t key : {keys::F(6), keys::Char('@'), keys::kEnter}) {
    SCOPED_TRACE(key);
    std::vector<Step> steps = OpenAtIvanov();
    std::vector<std::uint8_t> before;
    steps.push_back(Check([&before] { before = Snapshot(); }));
    steps.push_back(Key(key));
    Append(steps, Enters(4 + 3 + 2));
    steps.push_back(Check([&before] {
      const TenantRecord want = IvanovRecord();
      EXPECT_EQ(std::memcmp(static_cast<const TenantRecord*>(reg.dist), &want, sizeof want), 0);
      EXPECT_FALSE(reg.unsaved);
      EXPECT_FALSE(HasOurChanges(reg));
      EXPECT_EQ(DiffSnapshot(before), "");
    }));
    steps.push_back(Key(keys::Alt('x')));
    RunProgram(Script(steps));
  }
}

// While the row is corrected it is the entry's row: the fields show their texts in the rows'
// colour, not highlighted, the cursor at the field; the first character clears the field.
TEST_F(CorrectTenant, TheRowShowsTheFieldsUntilTheFirstCharacterReplacesOne) {
  std::vector<Step> steps = OpenAtIvanov();
  steps.push_back(Key(keys::F(6)));
  steps.push_back(Check([] {
    EXPECT_SCREEN(6, 8, {tenants::RowOf(kIvanov)}, {std::string(66, 'r')}, kRegisterLegend);
    EXPECT_TRUE(console::cursorState().visible);
  }));
  Append(steps, Typed("С"));
  steps.push_back(Check([] {
    EXPECT_SCREEN(6, 8, {Pad("С", 13) + " " + Pad("Пётр", 13)}, {std::string(28, 'r')}, kRegisterLegend);
  }));
  Append(steps, Typed("идоров"));
  steps.push_back(Key(keys::kEnter));
  // the first name: Backspace before typing takes back nothing, the text stays
  steps.push_back(Key(keys::kBackspace));
  steps.push_back(Key(keys::kEnter));
  Append(steps, Enters(2));
  steps.push_back(Check([] {
    // the box shows the answers the tenant has
    EXPECT_EQ(RowText(10, 19, 61), "Газ(Y/N):  Y   Вода(Y/N):  N  Свет(Y/N):  Y");
  }));
  Append(steps, Enters(3));
  // each tariff of a service received shows when it is asked, as in an entry
  steps.push_back(Check([] { EXPECT_EQ(RowText(13, 19, 59), "Газ:  100                                "); }));
  Append(steps, Enters(1));
  steps.push_back(Check([] { EXPECT_EQ(RowText(13, 19, 59), "Газ:  100                     Свет:  7   "); }));
  Append(steps, Enters(1));
  steps.push_back(Check([] {
    EXPECT_EQ(Text(reg.dist->zLastName, 13), "Сидоров");
    EXPECT_EQ(Text(reg.dist->zFirstName, 13), "Пётр");
    EXPECT_TRUE(reg.unsaved);
    EXPECT_SCREEN(6, 8, {tenants::RowOf({"Сидоров", "Пётр", "Сергеевич", "ул. Ленина, 5"})},
                  {std::string(66, 'c')}, kRegisterLegend);
    EXPECT_FALSE(console::cursorState().visible);
  }));
  steps.push_back(Key(keys::Alt('x')));
  RunProgram(Script(steps));
}

struct Correction {
  const char* what;
  std::vector<Step> keys;  // after F6, from the last name on
  const char* address;
  BOOL gaz, water, light;
  const char* letters;
  const char* gasTariff;
  const char* waterTariff;
  const char* lightTariff;
  int sum;
};

std::vector<Step> Keys(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const std::vector<Step>& p : parts) Append(all, p);
  return all;
}
std::vector<Step> Field(const std::string& utf8) { return Keys({Typed(utf8), {Key(keys::kEnter)}}); }

// What each answer and tariff does to the tenant: a service given up loses its tariff, one
// taken up is asked its tariff, the letters and the sum are made again.
TEST_F(CorrectTenant, AnswersAndTariffsMakeTheLettersAndTheSumAgain) {
  const std::vector<Correction> cases = {
      {"the address", Keys({Enters(3), Field("ул. Ленина, 7"), Enters(5)}), "ул. Ленина, 7", TRUE, FALSE, TRUE, "GL",
       "100", "", "7", 107},
      {"a tariff", Keys({Enters(7), Field("120"), Enters(1)}), "ул. Ленина, 5", TRUE, FALSE, TRUE, "GL", "120", "", "7",
       127},
      {"gas given up", Keys({Enters(4), Field("n"), Enters(2), Enters(1)}), "ул. Ленина, 5", FALSE, FALSE, TRUE, "L", "",
       "", "7", 7},
      {"water taken up", Keys({Enters(5), Field("y"), Enters(2), Field("30"), Enters(1)}), "ул. Ленина, 5", TRUE, TRUE,
       TRUE, "GWL", "100", "30", "7", 137},
      {"the address typed and erased", Keys({Enters(3), Typed("xy"), {Key(keys::kBackspace), Key(keys::kBackspace)},
                                             Enters(1), Enters(5)}),
       "", TRUE, FALSE, TRUE, "GL", "100", "", "7", 107},
  };
  for (const Correction& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Step> steps = OpenAtIvanov(std::to_string(&c - cases.data()) + ".dat");
    steps.push_back(Key(keys::F(6)));
    Append(steps, c.keys);
    steps.push_back(Check([&c] {
      EXPECT_EQ(Text(reg.dist->zAddr, 25), c.address);
      EXPECT_EQ(reg.dist->zUsl.gaz, c.gaz);
      EXPECT_EQ(reg.dist->zUsl.water, c.water);
      EXPECT_EQ(reg.dist->zUsl.light, c.light);
      EXPECT_EQ(FieldText(reg.dist->zUVal), c.letters);
      EXPECT_EQ(FieldText(reg.dist->zTar.gaz), c.gasTariff);
      EXPECT_EQ(FieldText(reg.dist->zTar.water), c.waterTariff);
      EXPECT_EQ(FieldText(reg.dist->zTar.light), c.lightTariff);
      EXPECT_EQ(reg.dist->zMonthInfo, c.sum);
      EXPECT_TRUE(reg.unsaved);
      EXPECT_EQ(Text(reg.dist->zLastName, 13), "Иванов") << "the fields not typed keep their texts";
    }));
    steps.push_back(Key(keys::Alt('x')));
    RunProgram(Script(steps));
  }
}

// On an empty register there is no tenant to correct: the keys change nothing.
TEST_F(CorrectTenant, AnEmptyRegisterHasNoneToCorrect) {
  std::vector<std::uint8_t> before;
  RunProgram(Script(Check([&before] { before = Snapshot(); }), Key(keys::F(6)), Key(keys::kEnter), Check([&before] {
                      EXPECT_EQ(DiffSnapshot(before), "");
                      EXPECT_EQ(reg.fdist, nullptr);
                    }),
                    Key(keys::Alt('x'))));
}

}  // namespace
