// report: the month's totals and charts, then every tenant in a table over numbered pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "companion.h"
#include "paper_fixture.h"
#include "pdf_reader.h"

using namespace companion;

namespace {

std::string Page(const std::string& file, int page) {
  const std::string p = std::to_string(page);
  return pdf::Output({"pdftotext", "-enc", "UTF-8", "-layout", "-f", p, "-l", p, file, "-"});
}

TEST_F(Paper, ReportHoldsTheTotalsChartsAndEveryTenantUnderAHeaderOnEachPage) {
  std::vector<TenantRecord> records = NumberedTenants(120);  // gas i, water 2i: streets "ул. Мира"
  records.push_back(Entered({"Смит", "Джон", "", "Baker St 221b", false, false, true, "", "", "7"}));
  records.push_back(Entered({"Без", "Адреса", "", "", false, false, false, "", "", ""}));
  WriteFile("reg.dat", RegisterOf(records));
  const Result run = Tool({"report", "reg.dat", "--pdf", "report.pdf", "--month", "2027-02", "--office", "ЖЭК №5"});
  ASSERT_EQ(run.status, 0) << run.err;
  const int pages = pdf::Pages("report.pdf");
  ASSERT_EQ(pages, 4);  // the totals, then 122 rows at 56 a page

  // the totals: 122 tenants; gas and water 120 each, sums 7260 and 14520; light 1, 7
  const std::vector<std::string> first = pdf::Words(Page("report.pdf", 1));
  const auto has = [&](const std::vector<std::string>& words) {
    return std::search(first.begin(), first.end(), words.begin(), words.end()) != first.end();
  };
  EXPECT_TRUE(has({"Tenants", "122"}));
  EXPECT_TRUE(has({"Gas", "120", "7260"}));
  EXPECT_TRUE(has({"Water", "120", "14520"}));
  EXPECT_TRUE(has({"Light", "1", "7"}));
  EXPECT_TRUE(has({"Total", "to", "collect", "21787"}));
  // the charts' labels: each service's sum by its bar, then the streets, the largest first
  const std::string page1 = Page("report.pdf", 1);
  const std::size_t bars = page1.find("The services' sums");
  ASSERT_NE(bars, std::string::npos) << page1;
  const std::vector<std::string> chart = pdf::Words(page1.substr(bars, page1.find("Sums by street") - bars));
  for (const char* sum : {"7260", "14520", "7"})
    EXPECT_NE(std::find(chart.begin(), chart.end(), sum), chart.end()) << sum;
  EXPECT_TRUE(has({"ул.", "Мира", "21780"}));
  EXPECT_TRUE(has({"Baker", "St", "7"}));
  EXPECT_TRUE(has({"(no", "street)", "0"}));

  for (int p = 1; p <= pages; ++p) {
    SCOPED_TRACE(p);
    const std::string text = Page("report.pdf", p);
    EXPECT_NE(text.find("page " + std::to_string(p) + " of 4"), std::string::npos) << text;
    EXPECT_NE(text.find("ЖЭК №5"), std::string::npos);
    if (p > 1) {
      const std::vector<std::string> words = pdf::Words(text);
      const std::vector<std::string> header = {"No",      "Last",     "name", "First", "name",  "Patronymic",
                                               "Address", "Services", "Gas",  "Water", "Light", "Sum"};
      EXPECT_TRUE(std::equal(header.begin(), header.end(), words.begin())) << text;
    }
  }
  // every tenant once, in list order, across the table's pages
  std::string table;
  for (int p = 2; p <= pages; ++p) table += Page("report.pdf", p);
  std::size_t at = 0;
  for (int i = 1; i <= 120; ++i) {
    at = table.find("Фамилия" + std::to_string(i) + " ", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
  EXPECT_NE(table.find("Смит", at), std::string::npos);
  EXPECT_NE(table.find("Без", at), std::string::npos);
}

TEST_F(Paper, ReportNeedsWhereItGoesAndARegister) {
  WriteFile("reg.dat", RegisterOf(NumberedTenants(2)));
  const Result nowhere = Tool({"report", "reg.dat"});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("--pdf FILE or --print"), std::string::npos) << nowhere.err;
  WriteFile("list.csv", "last_name,first_name\nИванов,Иван\n");
  const Result notRegister = Tool({"report", "list.csv", "--pdf", "r.pdf"});
  EXPECT_EQ(notRegister.status, 1);
  EXPECT_NE(notRegister.err.find("not a register file"), std::string::npos) << notRegister.err;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"config", "list.csv", "reg.dat"}));
  const Result month = Tool({"report", "reg.dat", "--pdf", "r.pdf", "--month", "2027-13"});
  EXPECT_EQ(month.status, 1);
  EXPECT_NE(month.err.find("--month 2027-13 is not a month"), std::string::npos) << month.err;
}

}  // namespace
