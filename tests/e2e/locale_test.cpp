// The screen and the keys in any locale: the C locale is taken as UTF-8, a locale of another
// character set gets its own bytes both ways.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "locales.h"
#include "base/cp866.h"
#include "vt.h"
#include "files.h"

using vt::Session;
using vt::screenHas;

namespace {

const std::string kInsert = "\x1b[2~", kF1 = "\x1bOP", kF2 = "\x1bOQ";

using files::ReadFile;

// A Russian locale in KOI8-R, compiled for the run (locales::Folder).
class Koi8rLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(locales::Folder().empty()) << "localedef (Debian's locales package) is needed";
  }
  vt::Options options() const {
    vt::Options o;
    o.env = {{"LOCPATH", locales::Folder()}, {"LANG", "ru_RU.KOI8-R"}};
    o.utf8 = false;
    return o;
  }
};

TEST_F(Koi8rLocale, TheScreenIsWrittenAndTypedCyrillicReadInTheLocalesOwnBytes) {
  Session s(options());
  // The desktop's shade, then the About box's caption, in KOI8-R and never in UTF-8.
  ASSERT_TRUE(s.waitUntil([&] { return s.output().find('\x90') != std::string::npos; }));
  s.settle(200);
  s.send(kF1);
  const std::string caption = locales::Koi8r("О программе");
  ASSERT_TRUE(s.waitUntil([&] { return s.output().find(caption) != std::string::npos; }));
  EXPECT_EQ(s.output().find("░"), std::string::npos);
  EXPECT_EQ(s.output().find("О программе"), std::string::npos);
  s.send("\x1b");
  s.settle(200);

  // A tenant typed in KOI8-R is shown back in it and saved in code page 866.
  s.send(kInsert + locales::Koi8r("Иванов") + "\r\r\r\rn\rn\rn\r");
  s.settle(200);
  s.send(kF2);
  s.settle(200);
  s.send("a.dat\r");
  const std::string file = s.dir() + "/a.dat";
  ASSERT_TRUE(s.waitUntil([&] { return ReadFile(file).size() >= 2 + 96; }));
  EXPECT_NE(ReadFile(file).find(cp866::fromUtf8("Иванов")), std::string::npos);
  EXPECT_NE(s.output().find(locales::Koi8r("Иванов")), std::string::npos);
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
    EXPECT_TRUE(s.waitUntil([&] { return screenHas(s, "Иванов"); })) << s.rowText(7);
  }
}

}  // namespace
