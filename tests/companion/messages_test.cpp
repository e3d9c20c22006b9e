// tenants-file in the reader's language: messages, hints, plurals and --help in Russian under
// a Russian locale (in its own character set), English in C, and what scripts read unchanged.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "companion.h"
#include "locales.h"

using namespace companion;

namespace {

using locales::Expected;
using locales::kLocales;
using locales::Locale;

class Messages : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    ASSERT_FALSE(locales::Folder().empty()) << "localedef (Debian's locales package) is needed";
  }
  static locales::Run run(const Locale& l, const std::vector<std::string>& args) {
    return locales::InLocale(TENANTS_FILE_BINARY, args, {std::string("LANG=") + l.lang});
  }
};

TEST_F(Messages, AnErrorWithItsLineAndColumnAHintAndHelpInTheLocalesLanguageAndCharacterSet) {
  WriteFile("in.csv",
            "last_name,first_name,patronymic,address,gas,water,light,gas_tariff,water_tariff,light_tariff\n"
            "Иванов,Иван,Иванович,ул. Мира,Y,N,maybe,1,,\n");
  WriteFile("reg.dat", RegisterOf({Numbered(1)}));
  WriteFile("taken.csv", "x");
  for (const Locale& l : kLocales) {
    SCOPED_TRACE(l.lang);
    const locales::Run import = run(l, {"import", "in.csv", "-o", "out.dat"});
    EXPECT_EQ(import.status, 1);
    EXPECT_EQ(import.err, Expected(l,
                                   "tenants-file: in.csv: line 2, column light: \"maybe\", expected Y or N\n"
                                   "tenants-file: in.csv: nothing written\n",
                                   "tenants-file: in.csv: строка 2, столбец light: \"maybe\", ожидается Y или N\n"
                                   "tenants-file: in.csv: ничего не записано\n"));

    const locales::Run exists = run(l, {"export", "reg.dat", "-o", "taken.csv"});
    EXPECT_EQ(exists.status, 1);
    EXPECT_EQ(exists.err, Expected(l, "tenants-file: taken.csv: exists; --force replaces it\n",
                                   "tenants-file: taken.csv: файл уже есть; --force заменит его\n"));

    // a command's wrong line points to that command's help
    const locales::Run wrong = run(l, {"list", "reg.dat", "extra"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, Expected(l,
                                  "tenants-file: The following argument was not expected: extra\n"
                                  "Try 'tenants-file list --help'.\n",
                                  "tenants-file: лишний аргумент: extra\n"
                                  "Справка: 'tenants-file list --help'.\n"));
    const locales::Run wrongOption = run(l, {"receipts", "reg.dat", "-o", "out"});
    EXPECT_EQ(wrongOption.status, 2);
    EXPECT_EQ(wrongOption.err.substr(wrongOption.err.find('\n') + 1),
              Expected(l, "Try 'tenants-file receipts --help'.\n", "Справка: 'tenants-file receipts --help'.\n"));
    // the arguments in the order typed
    EXPECT_EQ(wrongOption.err.substr(0, wrongOption.err.find('\n') + 1),
              Expected(l, "tenants-file: The following arguments were not expected: -o out\n",
                       "tenants-file: лишние аргументы: -o out\n"));
    const locales::Run noFile = run(l, {"stats"});
    EXPECT_EQ(noFile.status, 2);
    EXPECT_EQ(noFile.err, Expected(l, "tenants-file: FILE is required\nTry 'tenants-file stats --help'.\n",
                                   "tenants-file: не указан ФАЙЛ\nСправка: 'tenants-file stats --help'.\n"));
    // before any command the line is the program's own
    const locales::Run before = run(l, {"--frob", "list"});
    EXPECT_EQ(before.status, 2);
    EXPECT_EQ(before.err.substr(before.err.find('\n') + 1),
              Expected(l, "Try 'tenants-file --help'.\n", "Справка: 'tenants-file --help'.\n"));

    // CLI11's own words too, and the columns kept in cells whatever the bytes of a word
    const locales::Run help = run(l, {"list", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.substr(0, help.out.find("\n\n") + 2),
              Expected(l,
                       "the tenants, one aligned line each\n"
                       "Usage: tenants-file list [OPTIONS] FILE\n\n",
                       "квартиросъёмщики, по строке на каждого, столбцами\n"
                       "Использование: tenants-file list [ПАРАМЕТРЫ] ФАЙЛ\n\n"));
    EXPECT_NE(help.out.find(Expected(l,
                                     "Positionals:\n"
                                     "  FILE TEXT REQUIRED          the register file (- for standard input)\n",
                                     "Аргументы:\n"
                                     "  ФАЙЛ ТЕКСТ ОБЯЗАТЕЛЬНО      файл реестра (- для стандартного ввода)\n")),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find(Expected(l, "  --count                     print only the number of tenants\n",
                                     "  --count                     вывести только число квартиросъёмщиков\n")),
              std::string::npos)
        << help.out;
  }
}

// check names each field as show labels it, from the table of fields: in the reader's
// language and in lower case there too, within a message of that language.
TEST_F(Messages, FindingsNameTheFieldsInTheLocalesLanguage) {
  TenantRecord r = Entered({"Petrov", "Petr", "", "", true, false, true, "12", "", "7"});
  r.zUsl.water = static_cast<BOOL>(2);
  std::memcpy(r.zTar.gaz, "-5", 3);
  std::memset(r.zFirstName, 'x', sizeof r.zFirstName);
  std::strcpy(r.zUVal, "W");
  r.zMonthInfo = 40;
  WriteFile("reg.dat", RegisterOf(std::vector<TenantRecord>{r}));
  for (const Locale& l : kLocales) {
    SCOPED_TRACE(l.lang);
    const locales::Run check = run(l, {"check", "reg.dat"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out,
              Expected(l,
                       "reg.dat: tenant 1 (Petrov), water answer 2, neither 0 (no) nor 1 (yes)\n"
                       "reg.dat: tenant 1 (Petrov), first name: no NUL, all 13 bytes are its text\n"
                       "reg.dat: tenant 1 (Petrov), gas tariff \"-5\", expected at most 4 digits (counts as -5)\n"
                       "reg.dat: tenant 1 (Petrov), services \"W\" where the answers give \"GL\"\n"
                       "reg.dat: tenant 1 (Petrov), monthly sum 40 where the tariffs add up to 7\n"
                       "reg.dat: 1 tenant, 5 findings\n",
                       "reg.dat: квартиросъёмщик 1 (Petrov), вода: ответ 2, ни 0 (нет), ни 1 (да)\n"
                       "reg.dat: квартиросъёмщик 1 (Petrov), имя: нет NUL, все 13 байт заняты текстом\n"
                       "reg.dat: квартиросъёмщик 1 (Petrov), тариф за газ \"-5\", ожидается не более 4 цифр "
                       "(считается как -5)\n"
                       "reg.dat: квартиросъёмщик 1 (Petrov), услуги \"W\", а по ответам выходит \"GL\"\n"
                       "reg.dat: квартиросъёмщик 1 (Petrov), сумма за месяц 40, а тарифы дают в сумме 7\n"
                       "reg.dat: 1 квартиросъёмщик, 5 замечаний\n"));
  }
}

// import's --help lists the columns from the table of fields, in a sentence of the reader's
// language around names that stay the CSV's.
TEST_F(Messages, ImportHelpNamesTheTablesColumnsInTheLocalesLanguage) {
  for (const Locale& l : kLocales) {
    SCOPED_TRACE(l.lang);
    const locales::Run help = run(l, {"import", "--help"});
    EXPECT_EQ(help.status, 0);
    // the command's own footer: the paragraph that gives the texts' room
    const std::size_t at = help.out.rfind("\n\n", help.out.find("12, 12, 12")) + 2;
    EXPECT_EQ(help.out.substr(at, help.out.find('\n', at) + 1 - at),
              Expected(l,
                       "The header row names the columns, in any order: last_name, first_name, patronymic, "
                       "address (at most 12, 12, 12 and 24 characters of code page 866), gas, water, light "
                       "(Y or N, either case), gas_tariff, water_tariff, light_tariff (at most 4 digits, kept "
                       "as written, empty for 0; only for a service received). services and monthly_sum may be "
                       "there; they are computed. Every problem is told with its line and column, and then "
                       "nothing is written.\n",
                       "Строка заголовка называет столбцы, в любом порядке: last_name, first_name, patronymic, "
                       "address (не более 12, 12, 12 и 24 знаков кодовой страницы 866), gas, water, light "
                       "(Y или N, в любом регистре), gas_tariff, water_tariff, light_tariff (не более 4 цифр, "
                       "сохраняются как написаны, пусто для 0; только для получаемой услуги). services и "
                       "monthly_sum могут быть; они вычисляются. О каждой ошибке сообщается с её строкой и "
                       "столбцом, и тогда ничего не записывается.\n"));
  }
}

TEST_F(Messages, PluralsTakeTheFormOfTheirNumber) {
  struct Case {
    int tenants;
    std::string english, russian;
  };
  const std::vector<Case> cases = {
      {1, "1 tenant", "1 квартиросъёмщик"},     {2, "2 tenants", "2 квартиросъёмщика"},
      {5, "5 tenants", "5 квартиросъёмщиков"},  {11, "11 tenants", "11 квартиросъёмщиков"},
      {21, "21 tenants", "21 квартиросъёмщик"}, {24, "24 tenants", "24 квартиросъёмщика"},
  };
  for (const Case& c : cases) {
    std::vector<Tenant> tenants;
    for (int i = 1; i <= c.tenants; ++i) tenants.push_back(Numbered(i));
    WriteFile("reg.dat", RegisterOf(tenants));
    for (const Locale& l : kLocales) {
      SCOPED_TRACE(std::string(l.lang) + " " + c.english);
      const locales::Run check = run(l, {"check", "reg.dat"});
      EXPECT_EQ(check.status, 0);
      EXPECT_EQ(check.out, Expected(l, "reg.dat: " + c.english + ", nothing found\n",
                                    "reg.dat: " + c.russian + ", замечаний нет\n"));
    }
  }
}

// export and list --count are for scripts and the same in every locale; list, show and stats
// are for people: their headings and words in the reader's language (in UTF-8 as the names
// among them, in any character set), their numbers as in C.
TEST_F(Messages, ScriptsReadTheSameInEveryLocaleAndPeopleTheirLanguage) {
  WriteFile("reg.dat", RegisterOf({Numbered(1), Numbered(12)}));
  const Locale& c = kLocales[0];
  const locales::Run csv = run(c, {"export", "reg.dat"}), json = run(c, {"export", "--format", "json", "reg.dat"});
  const locales::Run count = run(c, {"list", "--count", "reg.dat"}), stats = run(c, {"stats", "reg.dat"});
  // each line of stats without its heading: what stands after the first two blanks
  const auto values = [](const std::string& out) {
    std::string rest;
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t end = out.find('\n', at), gap = out.find("  ", at);
      rest += out.substr(out.find_first_not_of(' ', gap), end + 1 - out.find_first_not_of(' ', gap));
      at = end + 1;
    }
    return rest;
  };
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  for (const Locale& l : kLocales) {
    SCOPED_TRACE(l.lang);
    EXPECT_EQ(run(l, {"export", "reg.dat"}).out, csv.out);
    EXPECT_EQ(run(l, {"export", "--format", "json", "reg.dat"}).out, json.out);
    EXPECT_EQ(run(l, {"list", "--count", "reg.dat"}).out, count.out);
    const std::string listed = run(l, {"list", "reg.dat"}).out;
    // KOI8-R has no №: gettext spells it as the C library transliterates it
    EXPECT_EQ(listed.substr(0, listed.find('\n')),
              !l.russian ? "No  Last name  First name  Patronymic  Address       Services  Gas  Water  Light  Sum"
              : l.koi8   ? "No  Фамилия    Имя    Отчество    Адрес         Услуги  Газ  Вода  Свет  Сумма"
                         : "№  Фамилия    Имя    Отчество    Адрес         Услуги  Газ  Вода  Свет  Сумма");
    // show: the values in one column past the longest label, yes and no in words of the language
    const locales::Run shown = run(l, {"show", "reg.dat", "2"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out.substr(0, shown.out.find("Тариф") == std::string::npos ? shown.out.find("Gas tariff")
                                                                               : shown.out.find("Тариф")),
              l.russian ? "Квартиросъёмщик:  2 из 2\n"
                          "Фамилия:          Фамилия12\n"
                          "Имя:              Имя12\n"
                          "Отчество:         Отчество12\n"
                          "Адрес:            ул. Мира, 12\n"
                          "Газ:              да\n"
                          "Вода:             да\n"
                          "Свет:             нет\n"
                        : "Tenant:        2 of 2\n"
                          "Last name:     Фамилия12\n"
                          "First name:    Имя12\n"
                          "Patronymic:    Отчество12\n"
                          "Address:       ул. Мира, 12\n"
                          "Gas:           yes\n"
                          "Water:         yes\n"
                          "Light:         no\n");
    // stats: the headings from the table of fields translated, the tenant beside a sum too
    const std::string figures = run(l, {"stats", "reg.dat"}).out;
    EXPECT_EQ(figures.substr(0, figures.find('\n', figures.find('\n') + 1)),
              l.russian ? "Квартиросъёмщиков          2\nГаз                        2" : "Tenants               2\nGas                   2");
    EXPECT_EQ(values(figures), l.russian ? replaced(values(stats.out), "tenant ", "квартиросъёмщик ") : values(stats.out));
  }
  EXPECT_NE(values(stats.out).find("  tenant 1 (Фамилия1)\n"), std::string::npos) << stats.out;
}

TEST_F(Messages, TheLanguageIsChosenAsEveryGettextProgramChoosesIt) {
  const std::string english = "tenants-file: 'frob' is not a command", russian = "tenants-file: нет такой команды: 'frob'";
  struct Case {
    std::vector<std::string> env;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"LANG=ru_RU.UTF-8"}, russian},
      {{"LANG=C", "LC_ALL=ru_RU.UTF-8"}, russian},
      {{"LANG=ru_RU.UTF-8", "LC_MESSAGES=C"}, english},
      {{"LANG=C.UTF-8", "LC_MESSAGES=ru_RU.UTF-8"}, russian},
      // the characters are LC_CTYPE's: ASCII gets the Russian spelt in Latin letters
      {{"LANG=C", "LC_MESSAGES=ru_RU.UTF-8"}, "tenants-file: net takoj komandy`: 'frob'"},
      {{"LANG=C.UTF-8", "LANGUAGE=ru"}, russian},
      {{"LANG=C", "LANGUAGE=ru"}, english},            // the C locale is never translated
      {{"LANG=ru_RU.UTF-8", "LANGUAGE=de"}, english},  // no German catalog
      {{"LANG=ru_RU.UTF-8", "LANGUAGE=de:ru"}, russian},
      {{"LANG=de_DE.UTF-8"}, english},                 // a locale not installed is C
      {{}, english},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& e : c.env) trace += e + " ";
    SCOPED_TRACE(trace);
    const locales::Run r = locales::InLocale(TENANTS_FILE_BINARY, {"frob"}, c.env);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.says);
  }
}

// A program run from its build tree finds the catalogs built there without TENANTS_LOCALEDIR
// (tenants-file is two folders below them), and takes a locale/ folder beside it or one or
// two folders up only when it and all in it are the user's or root's and no one else's to
// write.
TEST_F(Messages, TheBuildTreesCatalogsAreFoundWhenNoOneElseCanWriteThem) {
  namespace fs = std::filesystem;
  const std::vector<std::string> russianLocale = {"LANG=ru_RU.UTF-8", "TENANTS_LOCALEDIR="};
  const auto says = [&](const std::string& binary) {
    const std::string err = locales::InLocale(binary, {"frob"}, russianLocale).err;
    return err.substr(0, err.find('\n'));
  };
  const std::string russian = "tenants-file: нет такой команды: 'frob'";
  const std::string english = "tenants-file: 'frob' is not a command";
  EXPECT_EQ(says(TENANTS_FILE_BINARY), russian);

  // a copy of the program in a tree of its own, with a copy of the catalogs
  fs::create_directories("tree/bin");
  fs::copy_file(TENANTS_FILE_BINARY, "tree/bin/tenants-file");
  struct Case {
    const char* what;
    const char* folder;
    std::function<void()> change;
    bool russian;
  };
  const std::vector<Case> cases = {
      {"one folder up", "tree/locale", [] {}, true},
      {"beside it", "tree/bin/locale", [] {}, true},
      {"the folder writable by its group", "tree/locale", [] { chmod("tree/locale", 0775); }, false},
      {"the folder writable by all", "tree/locale", [] { chmod("tree/locale", 01777); }, false},
      {"a catalog writable by all", "tree/locale",
       [] { chmod("tree/locale/ru/LC_MESSAGES/tenants.mo", 0666); }, false},
      {"a language's folder writable by its group", "tree/locale", [] { chmod("tree/locale/ru", 0775); },
       false},
      // root can give the folder away; another user could not have made it theirs
      {"the folder another user's", "tree/locale",
       [] { ASSERT_TRUE(geteuid() != 0 || chown("tree/locale", 65534, 65534) == 0); }, geteuid() != 0},
      {"a link to the build tree's catalogs", "tree/locale",
       [] {
         fs::remove_all("tree/locale");
         fs::create_directory_symlink(TENANTS_BUILD_LOCALEDIR, "tree/locale");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("tree/locale");
    fs::remove_all("tree/bin/locale");
    fs::copy(TENANTS_BUILD_LOCALEDIR, c.folder, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(c.folder))
      chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    chmod(c.folder, 0755);
    c.change();
    EXPECT_EQ(says("tree/bin/tenants-file"), c.russian ? russian : english);
  }
}

}  // namespace
