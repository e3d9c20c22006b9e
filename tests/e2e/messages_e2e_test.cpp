// tenants in the reader's language: the lines it writes before and after its screen, and
// --help, in Russian under a Russian locale (in its own character set), English in C, while
// the screen stays the register's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "locales.h"
#include "register_files.h"
#include "vt.h"
#include "files.h"

using vt::Session;

namespace {

using locales::Expected;
using locales::kLocales;
using locales::Locale;

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(locales::Folder().empty()) << "localedef (Debian's locales package) is needed";
  }
  static locales::Run run(const Locale& l, const std::vector<std::string>& args) {
    return locales::InLocale(TENANTS_BINARY, args, {std::string("LANG=") + l.lang});
  }
  static vt::Options inTerminal(const Locale& l) {
    vt::Options o;
    o.env = {{"TENANTS_LOCALEDIR", TENANTS_BUILD_LOCALEDIR}, {"LANG", l.lang}};
    if (l.russian) o.env.emplace_back("LOCPATH", locales::Folder());  // see locales::InLocale
    o.unset = {"LANGUAGE", "LC_MESSAGES"};
    o.utf8 = !l.koi8;
    return o;
  }
};

TEST_F(Messages, CommandLineRefusalsHintsPluralsAndHelpInTheLocalesLanguageAndCharacterSet) {
  for (const Locale& l : kLocales) {
    SCOPED_TRACE(l.lang);
    const locales::Run wrong = run(l, {"--nope"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, Expected(l,
                                  "tenants: the following argument was not expected: --nope\n"
                                  "Usage: tenants [OPTIONS] [FILE]\n"
                                  "Run 'tenants --help' for the options and keys.\n",
                                  "tenants: лишний аргумент: --nope\n"
                                  "Использование: tenants [ПАРАМЕТРЫ] [ФАЙЛ]\n"
                                  "Параметры и клавиши: 'tenants --help'.\n"));

    const locales::Run help = run(l, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.substr(0, help.out.find("\n\n") + 2),
              Expected(l,
                       "tenants: the tenant register of a housing office, full screen (80 x 25).\n"
                       "Usage: tenants [OPTIONS] [FILE]\n\n",
                       "tenants: реестр квартиросъёмщиков жилищной конторы, во весь экран (80 x 25).\n"
                       "Использование: tenants [ПАРАМЕТРЫ] [ФАЙЛ]\n\n"));
    EXPECT_NE(help.out.find(Expected(l, "  --no-mouse  leave the mouse to the terminal and its selection\n",
                                     "  --no-mouse  не занимать мышь: она остаётся терминалу для выделения текста\n")),
              std::string::npos)
        << help.out;

    // without TENANTS_LOCALEDIR too: the build tree's catalogs are beside the program
    const locales::Run unnamed =
        locales::InLocale(TENANTS_BINARY, {"--nope"}, {std::string("LANG=") + l.lang, "TENANTS_LOCALEDIR="});
    EXPECT_EQ(unnamed.err, wrong.err);

    const locales::Run noTerminal = run(l, {});
    EXPECT_EQ(noTerminal.status, 1);
    EXPECT_EQ(noTerminal.err, Expected(l, "tenants: needs a terminal\n", "tenants: нужен терминал\n"));
  }
}

TEST_F(Messages, AnUnusableTermIsToldInTheLocalesLanguageAndTheCLocaleStaysEnglish) {
  for (const Locale& l : kLocales) {
    SCOPED_TRACE(l.lang);
    vt::Options o = inTerminal(l);
    o.env.emplace_back("TERM", "dumb");
    // the C locale's screen is drawn in UTF-8, and its messages stay English all the same
    if (!l.russian) o.env.emplace_back("LANGUAGE", "ru");
    Session s(o);
    const vt::Exit e = s.waitExit();
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.status, 1);
    s.settle(100);
    EXPECT_EQ(s.output(), Expected(l, "tenants: TERM=dumb cannot move the cursor; a full-screen terminal is needed\r\n",
                                   "tenants: TERM=dumb не умеет перемещать курсор; нужен полноэкранный терминал\r\n"));
  }
}

// The line after the screen: where the unsaved tenants wait, their journal, or, where no
// journal can be kept (the state folder is a file here), a recovery copy.
TEST_F(Messages, WhereUnsavedTenantsWaitIsToldAfterTheScreenInTheLocalesLanguage) {
  for (const Locale& l : kLocales) {
    for (const bool journal : {true, false}) {
      SCOPED_TRACE(std::string(l.lang) + (journal ? ", the journal" : ", a copy"));
      vt::Options o = inTerminal(l);
      const files::TempDir temp{files::TempDir::kFolder, "e2e"};
      o.dir = temp.path();
      o.stateHome = o.dir + (journal ? "/state" : "/not-a-folder");
      if (!journal) std::ofstream(o.stateHome) << "a file";
      {
        Session s(o);
        ASSERT_TRUE(s.waitUntil([&] { return vt::started(s); }));
        s.send("\x1b[2~Petrov\r\r\r\rn\rn\rn\r");  // a tenant that is in no file
        ASSERT_TRUE(s.waitUntil([&] {
          for (int row = 1; row <= s.rows(); ++row)
            if (s.rowText(row).find("Petrov") != std::string::npos) return !s.cursorVisible();
          return false;
        }));
        if (!journal) {
          s.settle(200);
          s.send("\x1b\x1b");  // Esc: the box that says no journal can be kept
          s.settle(200);
        }
        s.send("\x1bx");  // Alt-X: quit without saving
        const vt::Exit e = s.waitExit();
        ASSERT_TRUE(e.ended);
        EXPECT_EQ(e.status, 0);
        s.settle(100);
        const std::string& out = s.output();
        const std::size_t back = out.rfind("\x1b[?1049l");
        ASSERT_NE(back, std::string::npos);
        const std::size_t line = out.find("tenants: ", back);
        ASSERT_NE(line, std::string::npos) << out.substr(back);
        if (journal)
          EXPECT_EQ(out.substr(line),
                    Expected(l, "tenants: the next start without a register offers the unsaved tenants back\r\n",
                             "tenants: при следующем запуске без реестра программа предложит вернуть "
                             "несохранённых квартиросъёмщиков\r\n"));
        else
          EXPECT_EQ(out.substr(line), Expected(l, "tenants: unsaved tenants were kept in tenants.sav\r\n",
                                               "tenants: несохранённые квартиросъёмщики сохранены в tenants.sav\r\n"));
      }
      std::filesystem::remove_all(o.dir);
    }
  }
}

// The note after a save is the screen's own text, Russian in every locale as the boxes are,
// with the form of the word that its count takes.
TEST_F(Messages, TheNoteAfterASaveIsRussianInEveryLocaleInTheFormItsCountTakes) {
  for (const Locale& l : kLocales) {
    if (l.koi8) continue;  // the screen's glyphs are read in UTF-8 only
    SCOPED_TRACE(l.lang);
    vt::Options o = inTerminal(l);
    const files::TempDir temp{files::TempDir::kFolder, "e2e"};
    o.dir = temp.path();
    const std::vector<std::pair<int, std::string>> counts = {
        {1, "1 квартиросъёмщик"}, {3, "3 квартиросъёмщика"}, {12, "12 квартиросъёмщиков"}, {21, "21 квартиросъёмщик"}};
    for (const auto& [n, russian] : counts)
      std::ofstream(o.dir + "/r" + std::to_string(n) + ".dat", std::ios::binary) << NumberedRegister(n);
    {
      Session s(o);
      ASSERT_TRUE(s.waitUntil([&] { return vt::started(s); }));
      for (const auto& [n, russian] : counts) {
        const std::string name = "r" + std::to_string(n) + ".dat";
        s.send("\x1bOR" + name + "\r");  // F3, the name, Enter
        s.settle(100);
        s.send("\x1bOQ");  // F2
        const std::string note = " Записано: " + name + ", " + russian;
        EXPECT_TRUE(s.waitFor([&] { return s.rowText(24).rfind(note + "  ", 0) == 0; })) << s.rowText(24);
      }
      s.send("\x1bx");
      EXPECT_EQ(s.waitExit().status, 0);
    }
    std::filesystem::remove_all(o.dir);
  }
}

}  // namespace
