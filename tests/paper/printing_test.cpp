// --print against a CUPS server that the test starts itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "companion.h"
#include "paper_fixture.h"
#include "pdf_reader.h"
#include "print_server.h"
#include "files/paper_job.h"

using namespace companion;
namespace fs = std::filesystem;

namespace {

class Printing : public Paper {
 protected:
  void SetUp() override {
    Paper::SetUp();
    server_ = std::make_unique<PrintServer>();
    // nothing here may reach a printer of the machine's: without the test's own server and
    // home in the environment the test stops
    ASSERT_TRUE(server_->started());
    ASSERT_TRUE(server_->ownsEnvironment());
    WriteFile("reg.dat", RegisterOf(NumberedTenants(4)));
  }
  void TearDown() override {
    server_.reset();
    Paper::TearDown();
  }
  PrintServer& server() { return *server_; }

 private:
  std::unique_ptr<PrintServer> server_;
};

TEST_F(Printing, AJobArrivesAsThePdf) {
  const Result run = Tool({"receipts", "reg.dat", "--print"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("printer office, job"), std::string::npos) << run.out;
  ASSERT_TRUE(server().idle());
  EXPECT_EQ(server().finishedJobs().size(), 1u);
  EXPECT_EQ(pdf::Pages(server().out()), 2);
  EXPECT_NE(pdf::Text(server().out()).find("Квитанция #686"), std::string::npos);

  // the printer named, the same PDF into a file as well, the report and receipts printed again
  ASSERT_EQ(Tool({"receipts", "reg.dat", "--print", "--printer", "office", "--pdf", "r.pdf", "-d", "."}).status, 0);
  ASSERT_TRUE(server().idle());
  EXPECT_EQ(ReadFile(server().out()), ReadFile("r.pdf"));
  ASSERT_EQ(Tool({"report", "reg.dat", "--print"}).status, 0);
  ASSERT_TRUE(server().idle());
  EXPECT_NE(pdf::Text(server().out()).find("Фамилия4"), std::string::npos);
  // printed again with the number its file has: the sequence went on past the first run's
  const std::string text = ReadFile("Фамилия2.txt");
  const std::size_t hash = text.find('#');
  ASSERT_NE(hash, std::string::npos) << text;
  const std::string number = text.substr(hash, text.find_first_not_of("0123456789", hash + 1) - hash);
  EXPECT_NE(number, "#257") << "numbers go on from run to run";
  ASSERT_EQ(Tool({"print", "Фамилия2.txt"}).status, 0);
  ASSERT_TRUE(server().idle());
  EXPECT_NE(pdf::Text(server().out()).find("Квитанция " + number), std::string::npos) << number;
  EXPECT_EQ(server().finishedJobs().size(), 4u);
}

TEST_F(Printing, APrinterThatTakesNoJobIsExitOneWithNothingSpent) {
  struct Case {
    std::vector<std::string> setUp, options;
    std::string said;
  };
  for (const Case& c : std::vector<Case>{
           {{"cupsdisable", "office"}, {}, "printer office is stopped"},
           {{"cupsreject", "office"}, {}, "printer office does not accept jobs"},
           {{}, {"--printer", "nowhere"}, "no printer nowhere"},
           {{"lpadmin", "-x", "office"}, {}, "no default printer is set"},
       }) {
    SCOPED_TRACE(c.said);
    if (!c.setUp.empty()) {
      ASSERT_EQ(server().admin(c.setUp), 0);
    }
    fs::create_directory("txt");
    std::vector<std::string> args = {"receipts", "reg.dat", "-d", "txt", "--print"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result run = Tool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty("txt"));  // no receipt numbered
    EXPECT_TRUE(server().finishedJobs().empty());
    EXPECT_FALSE(fs::exists(server().out()));
    server().admin({"cupsenable", "office"});
    server().admin({"cupsaccept", "office"});
  }
}

TEST_F(Printing, AJobMadeBeforeAFailureIsCancelled) {
  WriteFile("r.pdf", "kept");  // refused without --force once the job is made
  const Result run = Tool({"receipts", "reg.dat", "--print", "--pdf", "r.pdf"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("r.pdf: exists; --force replaces it"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile("r.pdf"), "kept");
  ASSERT_TRUE(server().idle());
  // made, then done with and never printed
  EXPECT_EQ(server().finishedJobs().size(), 1u);
  EXPECT_FALSE(fs::exists(server().out()));
}

TEST_F(Printing, OneReceiptIsOneRunOfThePaperProgramWhoseWordsAreKept) {
  // as the full-screen program prints the current tenant's receipt
  const TenantRecord r = NumberedTenants(1)[0];
  {
    PaperRun run;
    ASSERT_TRUE(run.start({"receipts", "--print"}, true));
    ASSERT_TRUE(run.send(r, 4242));
    EXPECT_EQ(run.finish(), 0) << run.said();
    EXPECT_NE(run.said().find("printer office, job"), std::string::npos) << run.said();
  }
  ASSERT_TRUE(server().idle());
  EXPECT_EQ(pdf::Pages(server().out()), 1);
  EXPECT_NE(pdf::Text(server().out()).find("Квитанция #4242"), std::string::npos);

  ASSERT_EQ(server().admin({"cupsdisable", "office"}), 0);
  PaperRun stopped;
  ASSERT_TRUE(stopped.start({"receipts", "--print"}, true));
  stopped.send(r, 4243);
  EXPECT_EQ(stopped.finish(), 1);
  EXPECT_NE(stopped.said().find("printer office is stopped"), std::string::npos) << stopped.said();
  EXPECT_EQ(server().finishedJobs().size(), 1u);
}

// An input broken off inside a receipt calls the run off: nothing is printed of what came
// before it, and the status says it failed.
TEST_F(Printing, AnInputBrokenOffPrintsNothing) {
  const std::vector<TenantRecord> tenants = NumberedTenants(2);
  {
    PaperRun run;
    ASSERT_TRUE(run.start({"receipts", "--print"}, true));
    ASSERT_TRUE(run.send(tenants[0], 686));
    ASSERT_TRUE(run.send(tenants[1], 257));
    run.abandon();
    EXPECT_NE(run.finish(), 0) << run.said();
  }
  ASSERT_TRUE(server().idle());
  EXPECT_FALSE(fs::exists(server().out()));
}

}  // namespace
