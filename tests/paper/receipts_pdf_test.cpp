// receipts --pdf and print: what a reader of the PDF gets back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "companion.h"
#include "paper_fixture.h"
#include "pdf_reader.h"
#include "base/cp866.h"
#include "register/receipt.h"

using namespace companion;
namespace fs = std::filesystem;

namespace {

// Whether `part` stands in `whole` in its order, other words between allowed.
bool InOrder(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  auto at = whole.begin();
  for (const std::string& w : part) {
    at = std::find(at, whole.end(), w);
    if (at == whole.end()) return false;
    ++at;
  }
  return true;
}

// The words of a receipt file: its lines (tabs, CR LF between) of bytes as the screen shows them.
std::vector<std::string> ReceiptWords(const std::string& file) {
  std::string bytes = ReadFile(file);
  for (char& c : bytes)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return pdf::Words(Utf8(bytes));
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%d.%m.%Y", &tm);
  return buf;
}

TEST_F(Paper, ReceiptsHoldTheTextReceiptsLinesWithTheirNumbersMonthDateAndOffice) {
  std::vector<TenantRecord> records = NumberedTenants(4);
  records.push_back(Entered({"Петровский", "Пётр", "Петрович", "пр. Ленина, 302-50", false, true, true, "", "30", "-5"}));
  WriteFile("reg.dat", RegisterOf(records));
  fs::create_directory("txt");
  const Result run = Tool({"receipts", "reg.dat", "-d", "txt", "--pdf", "r.pdf", "--month", "2027-03",
                           "--office", "ЖЭК №5 Заречного района"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("5 receipts written to txt"), std::string::npos) << run.out;
  ASSERT_EQ(pdf::Pages("r.pdf"), 2);

  // every word of every text receipt, in list order: the same numbers, names and sums
  const std::vector<std::string> words = pdf::Words(pdf::Text("r.pdf", true));
  std::vector<std::string> expected;
  for (const TenantRecord& r : records) {
    const std::vector<std::string> w = ReceiptWords("txt/" + ReceiptName(r));
    expected.insert(expected.end(), w.begin(), w.end());
  }
  EXPECT_TRUE(InOrder(expected, words)) << pdf::Text("r.pdf");
  EXPECT_TRUE(InOrder({"#686", "#257"}, words));
  const std::string text = pdf::Text("r.pdf");
  EXPECT_EQ(std::count(words.begin(), words.end(), "Заречного"), 5);
  // the receipt is the office's Russian paper in any locale, as the text receipt is
  EXPECT_NE(text.find("Составлена: " + Today()), std::string::npos) << text;
  EXPECT_NE(text.find("Месяц: март 2027"), std::string::npos) << text;

  // the columns of the text file stand in the fixed-width face: the tariffs under their headings
  const std::string layout = pdf::Text("r.pdf", true);
  EXPECT_NE(layout.find("Газ     Вода    Свет"), std::string::npos) << layout;
  EXPECT_NE(layout.find("1       2"), std::string::npos) << layout;
}

TEST_F(Paper, PagesHoldThreeReceiptsEach) {
  for (const auto& [tenants, pages] : std::vector<std::pair<int, int>>{{1, 1}, {3, 1}, {4, 2}, {1000, 334}}) {
    SCOPED_TRACE(tenants);
    WriteFile("reg.dat", RegisterOf(NumberedTenants(tenants)));
    const Result run = Tool({"receipts", "reg.dat", "--pdf", "r.pdf", "--force"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(pdf::Pages("r.pdf"), pages);
  }
  // the last of the thousand, and its number, on the last page
  const std::string last = pdf::Output({"pdftotext", "-f", "334", "-l", "334", "r.pdf", "-"});
  EXPECT_NE(last.find("Фамилия1000"), std::string::npos) << last;
}

TEST_F(Paper, TextIsInEmbeddedDejaVuFonts) {
  WriteFile("reg.dat", RegisterOf(NumberedTenants(2)));
  ASSERT_EQ(Tool({"receipts", "reg.dat", "--pdf", "r.pdf"}).status, 0);
  const std::vector<std::string> fonts = pdf::Fonts("r.pdf");
  ASSERT_FALSE(fonts.empty());
  bool mono = false, sans = false;
  for (const std::string& row : fonts) {
    const std::vector<std::string> cells = pdf::Words(row);
    ASSERT_GE(cells.size(), 5u) << row;
    EXPECT_NE(cells[0].find("+DejaVuSans"), std::string::npos) << row;  // a subset, embedded
    EXPECT_EQ(cells[cells.size() - 5], "yes") << row;                   // the "emb" column
    mono = mono || cells[0].find("DejaVuSansMono") != std::string::npos;
    sans = sans || cells[0].find("DejaVuSansMono") == std::string::npos;
  }
  EXPECT_TRUE(mono);
  EXPECT_TRUE(sans);
}

TEST_F(Paper, ControlBytesInANameAreTheScreensPictures) {
  TenantRecord r = Entered({"Ив", "Иван", "", "ул. Мира, 1", true, false, false, "5", "", ""});
  r.zLastName[0] = '\x01';
  r.zLastName[1] = '\x1B';  // never an escape into the PDF's text
  WriteFile("reg.dat", RegisterOf(std::vector<TenantRecord>{r}));
  ASSERT_EQ(Tool({"receipts", "reg.dat", "--pdf", "r.pdf"}).status, 0);
  EXPECT_NE(pdf::Text("r.pdf").find("☺←"), std::string::npos) << pdf::Text("r.pdf");
}

TEST_F(Paper, PdfGoesToStandardOutputOrAFileReplacedOnlyWithForce) {
  WriteFile("reg.dat", RegisterOf(NumberedTenants(1)));
  const Result out = Tool({"receipts", "reg.dat", "--pdf", "-"});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out.substr(0, 5), "%PDF-");
  WriteFile("piped.pdf", out.out);
  EXPECT_EQ(pdf::Pages("piped.pdf"), 1);

  WriteFile("r.pdf", "kept");
  const Result kept = Tool({"receipts", "reg.dat", "--pdf", "r.pdf"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find("r.pdf: exists; --force replaces it"), std::string::npos) << kept.err;
  EXPECT_EQ(ReadFile("r.pdf"), "kept");
  EXPECT_EQ(Tool({"receipts", "reg.dat", "--pdf", "r.pdf", "--force"}).status, 0);
  EXPECT_EQ(pdf::Pages("r.pdf"), 1);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"config", "piped.pdf", "r.pdf", "reg.dat"}));  // no temporaries
}

TEST_F(Paper, TextReceiptsPrintedAgainKeepTheirNumbers) {
  WriteFile("reg.dat", RegisterOf(NumberedTenants(2)));
  ASSERT_EQ(Tool({"receipts", "reg.dat"}).status, 0);
  const Result again = Tool({"print", "Фамилия1.txt", "Фамилия2.txt", "--pdf", "again.pdf"});
  ASSERT_EQ(again.status, 0) << again.err;
  const std::vector<std::string> words = pdf::Words(pdf::Text("again.pdf", true));
  std::vector<std::string> expected = ReceiptWords("Фамилия1.txt");
  const std::vector<std::string> second = ReceiptWords("Фамилия2.txt");
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_TRUE(InOrder(expected, words)) << pdf::Text("again.pdf");
  EXPECT_TRUE(InOrder({"#686", "#257"}, words));

  // what is no receipt is refused, and nothing is made
  WriteFile("big.txt", std::string(4096, 'x'));
  for (const std::string file : {"big.txt", "missing.txt", "."}) {
    SCOPED_TRACE(file);
    const Result refused = Tool({"print", "Фамилия1.txt", file, "--pdf", "no.pdf"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(file + ":"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists("no.pdf"));
  }
}

}  // namespace
