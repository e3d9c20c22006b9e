// tenants-file in the reader's language: messages, hints, plurals and --help in Russian under
// a Russian locale (in its own character set), English in C, and what scripts read unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "companion.h"
#include "locales.h"

using namespace companion;

namespace {

struct Locale {
  const char* lang;
  bool russian, koi8;
};
const Locale kLocales[] = {
    {"LANG=C", false, false}, {"LANG=ru_RU.UTF-8", true, false}, {"LANG=ru_RU.KOI8-R", true, true}};

class Messages : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    ASSERT_FALSE(locales::Folder().empty()) << "localedef (Debian's locales package) is needed";
  }
  static locales::Run run(const Locale& l, const std::vector<std::string>& args) {
    return locales::InLocale(TENANTS_FILE_BINARY, args, {l.lang});
  }
  static std::string expected(const Locale& l, const std::string& english, const std::string& russian) {
    return !l.russian ? english : l.koi8 ? locales::Koi8r(russian) : russian;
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
    EXPECT_EQ(import.err, expected(l,
                                   "tenants-file: in.csv: line 2, column light: \"maybe\", expected Y or N\n"
                                   "tenants-file: in.csv: nothing written\n",
                                   "tenants-file: in.csv: строка 2, столбец light: \"maybe\", ожидается Y или N\n"
                                   "tenants-file: in.csv: ничего не записано\n"));

    const locales::Run exists = run(l, {"export", "reg.dat", "-o", "taken.csv"});
    EXPECT_EQ(exists.status, 1);
    EXPECT_EQ(exists.err, expected(l, "tenants-file: taken.csv: exists; --force replaces it\n",
                                   "tenants-file: taken.csv: существует; --force заменяет его\n"));

    const locales::Run wrong = run(l, {"list", "reg.dat", "extra"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, expected(l,
                                  "tenants-file: The following argument was not expected: extra\n"
                                  "Try 'tenants-file --help'.\n",
                                  "tenants-file: этот аргумент здесь не ожидался: extra\n"
                                  "Справка: 'tenants-file --help'.\n"));

    // CLI11's own words too, and the columns kept in cells whatever the bytes of a word
    const locales::Run help = run(l, {"list", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.substr(0, help.out.find("\n\n") + 2),
              expected(l,
                       "the tenants, one aligned line each\n"
                       "Usage: tenants-file list [OPTIONS] FILE\n\n",
                       "квартиросъемщики, по выровненной строке на каждого\n"
                       "Использование: tenants-file list [ПАРАМЕТРЫ] FILE\n\n"));
    EXPECT_NE(help.out.find(expected(l,
                                     "Positionals:\n"
                                     "  FILE TEXT REQUIRED          the register file (- for standard input)\n",
                                     "Позиционные:\n"
                                     "  FILE ТЕКСТ ОБЯЗАТЕЛЬНО      файл реестра (- для стандартного ввода)\n")),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find(expected(l, "  --count                     print only the number of tenants\n",
                                     "  --count                     вывести только число квартиросъемщиков\n")),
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
              expected(l,
                       "reg.dat: tenant 1 (Petrov), water answer 2, neither 0 (no) nor 1 (yes)\n"
                       "reg.dat: tenant 1 (Petrov), first name: no NUL, all 13 bytes are its text\n"
                       "reg.dat: tenant 1 (Petrov), gas tariff \"-5\", expected at most 4 digits (counts as -5)\n"
                       "reg.dat: tenant 1 (Petrov), services \"W\" where the answers give \"GL\"\n"
                       "reg.dat: tenant 1 (Petrov), monthly sum 40 where the tariffs add up to 7\n"
                       "reg.dat: 1 tenant, 5 findings\n",
                       "reg.dat: квартиросъемщик 1 (Petrov), вода: ответ 2, ни 0 (нет), ни 1 (да)\n"
                       "reg.dat: квартиросъемщик 1 (Petrov), имя: нет NUL, все 13 байт заняты текстом\n"
                       "reg.dat: квартиросъемщик 1 (Petrov), тариф за газ \"-5\", ожидается не более 4 цифр "
                       "(считается как -5)\n"
                       "reg.dat: квартиросъемщик 1 (Petrov), услуги \"W\", а по ответам выходит \"GL\"\n"
                       "reg.dat: квартиросъемщик 1 (Petrov), сумма за месяц 40, а тарифы дают в сумме 7\n"
                       "reg.dat: 1 квартиросъемщик, 5 находок\n"));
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
              expected(l,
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
                       "monthly_sum могут быть; они вычисляются. О каждой ошибке сообщается с ее строкой и "
                       "столбцом, и тогда ничего не записывается.\n"));
  }
}

TEST_F(Messages, PluralsTakeTheFormOfTheirNumber) {
  struct Case {
    int tenants;
    std::string english, russian;
  };
  const std::vector<Case> cases = {
      {1, "1 tenant", "1 квартиросъемщик"},     {2, "2 tenants", "2 квартиросъемщика"},
      {5, "5 tenants", "5 квартиросъемщиков"},  {11, "11 tenants", "11 квартиросъемщиков"},
      {21, "21 tenants", "21 квартиросъемщик"}, {24, "24 tenants", "24 квартиросъемщика"},
  };
  for (const Case& c : cases) {
    std::vector<Tenant> tenants;
    for (int i = 1; i <= c.tenants; ++i) tenants.push_back(Numbered(i));
    WriteFile("reg.dat", RegisterOf(tenants));
    for (const Locale& l : kLocales) {
      SCOPED_TRACE(std::string(l.lang) + " " + c.english);
      const locales::Run check = run(l, {"check", "reg.dat"});
      EXPECT_EQ(check.status, 0);
      EXPECT_EQ(check.out, expected(l, "reg.dat: " + c.english + ", nothing found\n",
                                    "reg.dat: " + c.russian + ", ничего не найдено\n"));
    }
  }
}

TEST_F(Messages, WhatScriptsReadIsTheSameInEveryLocaleButTheHeadings) {
  WriteFile("reg.dat", RegisterOf({Numbered(1), Numbered(12)}));
  const Locale& c = kLocales[0];
  const locales::Run csv = run(c, {"export", "reg.dat"}), json = run(c, {"export", "--format", "json", "reg.dat"});
  const locales::Run list = run(c, {"list", "reg.dat"}), count = run(c, {"list", "--count", "reg.dat"});
  const locales::Run show = run(c, {"show", "reg.dat", "2"}), stats = run(c, {"stats", "reg.dat"});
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
  for (const Locale& l : kLocales) {
    SCOPED_TRACE(l.lang);
    EXPECT_EQ(run(l, {"export", "reg.dat"}).out, csv.out);
    EXPECT_EQ(run(l, {"export", "--format", "json", "reg.dat"}).out, json.out);
    EXPECT_EQ(run(l, {"list", "--count", "reg.dat"}).out, count.out);
    // the headings are for people; in UTF-8 as the names under them, in any character set
    const std::string listed = run(l, {"list", "reg.dat"}).out;
    EXPECT_EQ(listed.substr(0, listed.find('\n')),
              l.russian ? "N  Фамилия    Имя    Отчество    Адрес         Услуги  Газ  Вода  Свет  Сумма"
                        : "No  Last name  First name  Patronymic  Address       Services  Gas  Water  Light  Sum");
    const std::string shown = run(l, {"show", "reg.dat", "2"}).out;
    EXPECT_EQ(shown.substr(0, shown.find('\n', shown.find('\n') + 1)),
              l.russian ? "Квартиросъемщик: 2 of 2\nФамилия:       Фамилия12" : "Tenant:        2 of 2\nLast name:     Фамилия12");
    // stats: the headings from the table of fields translated, every value as in C
    const std::string figures = run(l, {"stats", "reg.dat"}).out;
    EXPECT_EQ(figures.substr(0, figures.find('\n', figures.find('\n') + 1)),
              l.russian ? "Квартиросъемщиков          2\nГаз                        2" : "Tenants               2\nGas                   2");
    EXPECT_EQ(values(figures), values(stats.out));
  }
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(show.status, 0);
}

TEST_F(Messages, TheLanguageIsChosenAsEveryGettextProgramChoosesIt) {
  const std::string english = "tenants-file: 'frob' is not a command", russian = "tenants-file: 'frob' не команда";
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
      {{"LANG=C", "LC_MESSAGES=ru_RU.UTF-8"}, "tenants-file: 'frob' ne komanda"},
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

}  // namespace
