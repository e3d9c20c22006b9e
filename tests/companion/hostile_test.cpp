// Hostile register files through every command: the hostile list of the program's own tests
// and the register fuzz corpus. No crash, no sanitizer report, only the statuses 0 and 1,
// check reports what is wrong and its repair gives a file with nothing wrong, holding every
// tenant check counted; a file that is no register is said so by every command. The commands
// run in this process (sanitized as the binary is), the list once through the binary too.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "companion.h"
#include "register_files.h"

using namespace companion;
namespace fs = std::filesystem;

namespace {

using files::Bytes;

struct HostileFile {
  std::string what, bytes;
};

std::vector<HostileFile> HostileList() {
  const std::string one = RegisterOf(std::vector<Tenant>{Numbered(1)});
  // The count is a signed 16-bit number, low byte first: FF 7F is 32767, FF FF is -1, and the 0D
  // 0D that opens the all-CR file reads as 3341. substr(2) drops the true count of a one-tenant
  // register, so that its record stands behind a false one.
  std::vector<HostileFile> cases = {
      {"empty", ""},
      {"one byte", Bytes({5})},
      {"count 0 with a record behind", Bytes({0, 0}) + one.substr(2)},
      {"count -1", Bytes({0xFF, 0xFF}) + one.substr(2)},
      {"count 32767 and no record", Bytes({0xFF, 0x7F})},
      {"count 3, two and a half records",
       RegisterOf(std::vector<Tenant>{Numbered(1), Numbered(2), Numbered(3)}).substr(0, 2 + 96 * 2 + 50)},
      {"every byte value in every field", AllByteValues()},
      {"lone CR, LF and SUB",
       Bytes({1, 0}) + std::string(40, '\r') + std::string(41, '\n') + std::string(16, '\x1a')},
      {"trailing bytes", one + "\r\n\x1a trailing"},
      {"all CR", std::string(400, '\r')},
  };
  return cases;
}

std::vector<HostileFile> Corpus() {
  std::vector<HostileFile> files;
  for (const auto& e : fs::recursive_directory_iterator(TENANTS_SOURCE_DIR "/fuzz/corpus/regfile_fuzz"))
    if (e.is_regular_file()) files.push_back({"corpus " + e.path().filename().string(), ReadFile(e.path().string())});
  return files;
}

void ExpectSane(const Result& run, const std::string& command) {
  SCOPED_TRACE(command);
  // A run ended by a signal has status -1 and a sanitizer's exit gives 86, so both fail here.
  EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.err;
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no byte of a record reaches a terminal raw";
}

class HostileRegister : public InTempDir {};

template <typename Runner>
void EveryCommandCopes(const std::vector<HostileFile>& cases, Runner Tool) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("bad.dat", c.bytes);
    const Result check = Tool({"check", "bad.dat"});
    ExpectSane(check, "check");
    const std::vector<Result> runs = {
        Tool({"list", "bad.dat"}), Tool({"show", "bad.dat", "1", "--raw"}), Tool({"stats", "bad.dat"}),
        Tool({"export", "bad.dat", "-o", "bad.csv", "--force"}), Tool({"export", "bad.dat", "--format", "json"})};
    fs::create_directory("receipts");
    const Result receipts = Tool({"receipts", "bad.dat", "-d", "receipts"});
    fs::remove_all("receipts");
    const Result repair = Tool({"check", "--repair", "-o", "fixed.dat", "--force", "bad.dat"});
    // last, as it may write the file: a correction of every tenant keeps the rest of it
    const Result counted = Tool({"list", "--count", "bad.dat"});
    const Result set = Tool({"set", "bad.dat", "--all", "gas=Y", "gas_tariff=7"});
    for (const Result& run : runs) ExpectSane(run, "a command");
    ExpectSane(receipts, "receipts");
    ExpectSane(repair, "check --repair");
    ExpectSane(set, "set");

    if (check.err == "tenants-file: bad.dat: not a register file\n") {
      for (const Result& run : runs) EXPECT_EQ(run.err, check.err);
      EXPECT_EQ(receipts.err, check.err);
      EXPECT_EQ(repair.err, check.err);
      EXPECT_EQ(set.err, check.err);
      EXPECT_EQ(ReadFile("bad.dat"), c.bytes);
      EXPECT_EQ(repair.status, 1);
      EXPECT_FALSE(fs::exists("fixed.dat"));
      continue;
    }
    EXPECT_EQ(Tool({"list", "--count", "bad.dat"}).out, counted.out) << set.out << set.err;
    EXPECT_TRUE(nlohmann::json::accept(runs.back().out)) << runs.back().out;
    ASSERT_FALSE(check.out.empty());
    for (std::size_t at = 0; at < check.out.size(); at = check.out.find('\n', at) + 1)
      EXPECT_EQ(check.out.compare(at, 9, "bad.dat: "), 0) << "one finding a line:\n" << check.out;

    EXPECT_EQ(repair.status, 0) << repair.err;
    const Result again = Tool({"check", "fixed.dat"});
    EXPECT_EQ(again.status, 0) << again.out;
    // check's last line counts the tenants, and the repair keeps every one of them
    const std::size_t last = check.out.rfind("bad.dat: ");
    const std::string tenants = check.out.substr(last + 9, check.out.find(' ', last + 9) - last - 9);
    EXPECT_EQ(Tool({"list", "--count", "fixed.dat"}).out, tenants + "\n") << check.out;
    fs::remove("fixed.dat");
  }
}

TEST_F(HostileRegister, EveryCommandCopesAndCheckRepairsWhatItFinds) {
  // The lambda keeps Tool's default empty input, which a function pointer would lose; InProcess
  // takes one argument and can be passed as it is.
  EveryCommandCopes(HostileList(), [](const std::vector<std::string>& args) { return Tool(args); });
  EveryCommandCopes(HostileList(), InProcess);
  EveryCommandCopes(Corpus(), InProcess);
}

}  // namespace
