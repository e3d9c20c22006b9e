// The screen and the keys in any locale: the C locale is taken as UTF-8, a locale of another
// character set gets its own bytes both ways.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "register/cp866.h"
#include "vt.h"

using vt::Session;

namespace {

const std::string kInsert = "\x1b[2~", kF1 = "\x1bOP", kF2 = "\x1bOQ";

std::string koi8r(const std::string& utf8) {
  iconv_t cd = iconv_open("KOI8-R", "UTF-8");
  std::string in = utf8, out(utf8.size(), '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t fromLeft = in.size(), toLeft = out.size();
  iconv(cd, &from, &fromLeft, &to, &toLeft);
  iconv_close(cd);
  out.resize(out.size() - toLeft);
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool anyRowHas(const Session& s, const std::string& text) {
  for (int row = 1; row <= s.rows(); ++row)
    if (s.rowText(row).find(text) != std::string::npos) return true;
  return false;
}

// A Russian locale in KOI8-R, compiled into a folder of its own for the run.
class Koi8rLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/tenants-locale-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    const std::string cmd = "localedef -i ru_RU -f KOI8-R " + dir_ + "/ru_RU.KOI8-R 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "localedef (Debian's locales package) is needed";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  vt::Options options() const {
    vt::Options o;
    o.env = {{"LOCPATH", dir_}, {"LANG", "ru_RU.KOI8-R"}};
    o.utf8 = false;
    return o;
  }
  std::string dir_;
};

TEST_F(Koi8rLocale, TheScreenIsWrittenAndTypedCyrillicReadInTheLocalesOwnBytes) {
  Session s(options());
  // The desktop's shade, then the About box's caption, in KOI8-R and never in UTF-8.
  ASSERT_TRUE(s.waitUntil([&] { return s.output().find('\x90') != std::string::npos; }));
  s.settle(200);
  s.send(kF1);
  const std::string caption = koi8r("О программе");
  ASSERT_TRUE(s.waitUntil([&] { return s.output().find(caption) != std::string::npos; }));
  EXPECT_EQ(s.output().find("░"), std::string::npos);
  EXPECT_EQ(s.output().find("О программе"), std::string::npos);
  s.send("\x1b");
  s.settle(200);

  // A tenant typed in KOI8-R is shown back in it and saved in code page 866.
  s.send(kInsert + koi8r("Иванов") + "\r\r\r\rn\rn\rn\r");
  s.settle(200);
  s.send(kF2);
  s.settle(200);
  s.send("a.dat\r");
  const std::string file = s.dir() + "/a.dat";
  ASSERT_TRUE(s.waitUntil([&] { return readFile(file).size() >= 2 + 96; }));
  EXPECT_NE(readFile(file).find(cp866::fromUtf8("Иванов")), std::string::npos);
  EXPECT_NE(s.output().find(koi8r("Иванов")), std::string::npos);
}

TEST(CLocale, IsTakenAsUtf8ForTheScreenAndTheKeys) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;
  };
  for (const Case& c : {Case{"LANG unset", {}, {"LANG"}}, Case{"LANG=C", {{"LANG", "C"}}, {}},
                        Case{"LC_ALL=POSIX", {{"LC_ALL", "POSIX"}}, {}}}) {
    SCOPED_TRACE(c.what);
    vt::Options o;
    o.env = c.env;
    o.unset = c.unset;
    Session s(o);
    ASSERT_TRUE(s.waitUntil([&] { return vt::started(s); }));
    EXPECT_EQ(s.rowText(12), vt::repeat("░", 80));
    s.send(kInsert + "Иванов");
    EXPECT_TRUE(s.waitUntil([&] { return anyRowHas(s, "Иванов"); })) << s.rowText(7);
  }
}

}  // namespace
