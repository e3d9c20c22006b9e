// The payee file, its checks, and the payment code read back from the PDF.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "companion.h"
#include "paper_fixture.h"
#include "payee.h"
#include "pdf_reader.h"

using namespace companion;
namespace fs = std::filesystem;

namespace {

TEST(AccountKey, IsCheckedAgainstTheBicByTheBankOfRussiasRule) {
  struct Case {
    const char* key;
    const char* account;
    bool sound;
  };
  for (const Case& c : std::vector<Case>{
           {"025", "30101810400000000225", true},   // a bank's correspondent account, "0" and BIC digits 5-6
           {"225", "40702810048000000001", true},   // an account at that bank, the BIC's last three
           {"225", "40702810048000000002", false},  // one digit off
           {"225", "40702810084000000001", false},  // two digits swapped
           {"226", "40702810048000000001", false},  // another bank
           {"225", "4070281004800000000", false},   // 19 digits
       }) {
    SCOPED_TRACE(std::string(c.key) + " " + c.account);
    EXPECT_EQ(AccountKeyIsSound(c.key, c.account), c.sound);
  }
}

class PayeeFile : public Paper {};

TEST_F(PayeeFile, FaultsAreToldWithTheirLine) {
  const std::string bic = "BIC=044525225\n", corr = "CorrespAcc=30101810400000000225\n";
  struct Case {
    std::string text, said;
  };
  for (const Case& c : std::vector<Case>{
           {"Name=ЖЭК\nAccount=1\n", "line 2: 'Account' is none of Name"},
           {"# the office\n\nName=ЖЭК\nBIC=04452522\n", "line 4: BIC must be 9 digits"},
           {"Name=ЖЭК\nPersonalAcc=4070281004800000000A\n", "line 2: PersonalAcc must be 20 digits"},
           {"Name=ЖЭК\nName=ЖЭК\n", "line 2: Name is given twice"},
           {"Name=\xff\xfe\n", "line 1: not UTF-8"},
           {"Name=\xc1\x81\n", "line 1: not UTF-8"},      // an overlong 'A'
           {"Name=\xed\xa0\x80\n", "line 1: not UTF-8"},  // a surrogate
           {"Name=ЖЭК\nPayeeINN=123\n", "line 2: PayeeINN must be 10 or 12 digits"},
           {"Name=ЖЭК\nBankName=Б\n" + bic + corr, "PersonalAcc is missing"},
           {"Name=ЖЭК\nPersonalAcc=40702810048000000002\nBankName=Б\n" + bic + corr,
            "PersonalAcc 40702810048000000002 does not belong to the BIC 044525225"},
           {"Name=ЖЭК\nPersonalAcc=40702810048000000001\nBankName=Б\n" + bic + "CorrespAcc=30101810400000000226\n",
            "CorrespAcc 30101810400000000226 does not belong to the BIC 044525225"},
       }) {
    SCOPED_TRACE(c.text);
    WritePayee(c.text, "payee");
    std::string why;
    EXPECT_FALSE(ReadPayee("payee", true, why));
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
  }
  WritePayee(kSoundPayee, "payee");
  std::string why;
  const std::optional<Payee> p = ReadPayee("payee", true, why);
  ASSERT_TRUE(p) << why;
  EXPECT_EQ(p->name, "ООО «ЖЭК №5»");
  EXPECT_EQ(p->payeeInn, "7707083893");
}

TEST_F(PayeeFile, IsReadOnlyWhenNoOneElseMayWriteIt) {
  WritePayee(kSoundPayee, "payee");
  for (mode_t mode : {0620, 0602, 0666}) {
    SCOPED_TRACE(mode);
    chmod("payee", mode);
    std::string why;
    EXPECT_FALSE(ReadPayee("payee", true, why));
    EXPECT_NE(why.find("may be written by others"), std::string::npos) << why;
  }
  chmod("payee", 0644);
  std::string why;
  EXPECT_TRUE(ReadPayee("payee", true, why)) << why;
  // a default file that is not there is no fault: there is just no code
  EXPECT_FALSE(ReadPayee("absent", false, why));
  EXPECT_EQ(why, "");
  EXPECT_FALSE(ReadPayee("absent", true, why));
  EXPECT_NE(why, "");
}

TEST(PaymentText, TakesASeparatorNoValueHoldsAndRefusesUnsoundSums) {
  Payee p {"ЖЭК", "40702810048000000001", "ПАО Сбербанк", "044525225", "30101810400000000225", ""};
  TenantRecord r = Entered({"Иванов", "Иван", "Иванович", "ул. Мира, 1", true, true, false, "120", "45", ""});
  std::string why;
  EXPECT_EQ(PaymentText(p, r, 686, "март 2027", why),
            "ST00012|Name=ЖЭК|PersonalAcc=40702810048000000001|BankName=ПАО Сбербанк|BIC=044525225"
            "|CorrespAcc=30101810400000000225|Sum=16500|Purpose=Оплата услуг за март 2027, квитанция №686"
            "|lastName=Иванов|firstName=Иван|middleName=Иванович|payerAddress=ул. Мира, 1");
  p.name = "ЖЭК | 5";
  EXPECT_EQ(PaymentText(p, r, 686, "март 2027", why).find("ST00012#Name=ЖЭК | 5#PersonalAcc="), 0u);
  p.name = "|#;^~@!*";
  EXPECT_EQ(PaymentText(p, r, 686, "март 2027", why), "");
  EXPECT_NE(why.find("separator"), std::string::npos);
  p.name = "ЖЭК";
  r.zMonthInfo = 100;  // not what the tariffs add up to
  EXPECT_EQ(PaymentText(p, r, 686, "март 2027", why), "");
  EXPECT_NE(why.find("differs"), std::string::npos);
  const TenantRecord none = Entered({"Петров", "", "", "", false, false, false, "", "", ""});
  EXPECT_EQ(PaymentText(p, none, 686, "март 2027", why), "");
  EXPECT_NE(why.find("not above 0"), std::string::npos);
}

TEST_F(PayeeFile, CodeReadsBackWithEveryFieldAndThePayeeBesideIt) {
  WritePayee(kSoundPayee);
  std::vector<TenantRecord> records = NumberedTenants(2);
  records.push_back(Entered({"Смит", "", "", "", false, false, false, "", "", ""}));  // a sum of 0
  WriteFile("reg.dat", RegisterOf(records));
  const Result run = Tool({"receipts", "reg.dat", "--pdf", "r.pdf", "--month", "2027-03"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("receipt #21784 (Смит): no payment code: the sum is not above 0"), std::string::npos)
      << run.err;
  std::vector<std::string> codes = pdf::Codes("r.pdf", 1);
  std::sort(codes.begin(), codes.end());  // "Sum=300" before "Sum=600"
  ASSERT_EQ(codes.size(), 2u);
  const std::string payee =
      "ST00012|Name=ООО «ЖЭК №5»|PersonalAcc=40702810048000000001|BankName=ПАО Сбербанк|BIC=044525225"
      "|CorrespAcc=30101810400000000225|PayeeINN=7707083893";
  EXPECT_EQ(codes[0], payee + "|Sum=300|Purpose=Оплата услуг за март 2027, квитанция №686"
                              "|lastName=Фамилия1|firstName=Имя1|middleName=Отчество1|payerAddress=ул. Мира, 1");
  EXPECT_EQ(codes[1], payee + "|Sum=600|Purpose=Оплата услуг за март 2027, квитанция №257"
                              "|lastName=Фамилия2|firstName=Имя2|middleName=Отчество2|payerAddress=ул. Мира, 2");
  const std::string text = pdf::Text("r.pdf");
  EXPECT_NE(text.find("40702810048000000001"), std::string::npos);
  EXPECT_NE(text.find("ПАО Сбербанк"), std::string::npos);
}

TEST_F(PayeeFile, WithoutPaymentDetailsNothingElseChangesAndABadFileMakesNothing) {
  WriteFile("reg.dat", RegisterOf(NumberedTenants(1)));
  const Result plain = Tool({"receipts", "reg.dat", "--pdf", "r.pdf"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_TRUE(pdf::Codes("r.pdf", 1).empty());

  WritePayee("Name=ЖЭК\nBIC=1\n");
  fs::create_directory("txt");
  const Result bad = Tool({"receipts", "reg.dat", "-d", "txt", "--pdf", "bad.pdf"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("tenants/payee: line 2: BIC must be 9 digits"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists("bad.pdf"));
  EXPECT_TRUE(fs::is_empty("txt"));  // no number spent
}

}  // namespace
