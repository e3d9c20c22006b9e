// locales.h: Russian locales compiled for a test program's own use, and runs of a built
// program in a chosen locale with the build tree's message catalogs.
#pragma once

#include <iconv.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"

namespace locales {

// A folder holding ru_RU.UTF-8 and ru_RU.KOI8-R, compiled by localedef (Debian's locales
// package) on first use, since a fresh machine has no locale generated; empty when that
// failed. Removed when the test program ends.
inline const std::string& Folder() {
  struct Compiled {
    files::TempDir temp{files::TempDir::kFolder, "messages"};
    std::string dir = temp.path();
    Compiled() {
      for (const char* set : {"UTF-8", "KOI8-R"}) {
        const std::string cmd =
            std::string("localedef -i ru_RU -f ") + set + " " + dir + "/ru_RU." + set + " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) dir.clear();
        if (dir.empty()) return;
      }
    }
  };
  static const Compiled compiled;
  return compiled.dir;
}

inline std::string Koi8r(const std::string& utf8) {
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

// The locales the messages are tested in: LANG, and whether the messages are Russian and
// in KOI8-R.
struct Locale {
  const char* lang;
  bool russian, koi8;
};
inline constexpr Locale kLocales[] = {
    {"C", false, false}, {"ru_RU.UTF-8", true, false}, {"ru_RU.KOI8-R", true, true}};

// What a message should read in `l`: `english`, or `russian` in the locale's character set.
inline std::string Expected(const Locale& l, const std::string& english, const std::string& russian) {
  return !l.russian ? english : l.koi8 ? Koi8r(russian) : russian;
}

using Run = files::Ran;

// Runs `binary` with `args` in the current folder, stdin from /dev/null, in an environment
// of its own: PATH, TERM, the sanitizers' options, LOCPATH (Folder()) where `env` names a
// Russian locale, TENANTS_LOCALEDIR (the build tree's catalogs, unless `env` names it; empty is
// unset) and `env` ("NAME=value"), so no locale setting of the caller leaks in.
inline Run InLocale(const std::string& binary, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) {
  std::vector<std::string> argv = {binary}, envp = env;
  argv.insert(argv.end(), args.begin(), args.end());
  for (const char* name : {"PATH", "TERM", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) envp.push_back(std::string(name) + "=" + value);
  // only where a compiled locale is named: glibc's newlocale, which the full-screen program
  // calls for C.UTF-8, keeps a copy of LOCPATH that the leak check reports
  for (const std::string& e : env)
    if (e.find("=ru_RU") != std::string::npos) {
      envp.push_back("LOCPATH=" + Folder());
      break;
    }
  bool catalogsNamed = false;
  for (const std::string& e : env) catalogsNamed = catalogsNamed || e.rfind("TENANTS_LOCALEDIR=", 0) == 0;
  if (!catalogsNamed) envp.push_back("TENANTS_LOCALEDIR=" TENANTS_BUILD_LOCALEDIR);
  return files::Spawn(argv, envp);
}

}  // namespace locales
