// The text domain's binding and the safe formatting of translated messages.
#include "base/i18n.h"

#include <dirent.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace i18n {

namespace {

// Whether `path` and all it holds (LANG/LC_MESSAGES/tenants.mo, no deeper) are the user's or
// root's, none a link, and none writable by group or others: a catalog no one else can change.
bool nobodyElseWrites(const std::string& path, int depth) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  if (!S_ISDIR(st.st_mode) || depth > 2) return false;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  bool closed = true;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!nobodyElseWrites(path + "/" + name, depth + 1)) {
      closed = false;
      break;
    }
  }
  closedir(dir);
  return closed;
}

// The catalogs of the build tree the program runs from: the first locale/ folder beside its
// executable or one or two folders up (tenants-file is built in a subfolder), when no one
// but the user or root can write it; empty otherwise, and for an installed program, which
// has none there.
std::string buildTreeCatalogs() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string dir(exe, static_cast<std::size_t>(n));
  for (int up = 0; up <= 2; ++up) {
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return {};
    dir.erase(slash == 0 ? 1 : slash);
    const std::string candidate = (dir == "/" ? "" : dir) + "/locale";
    struct stat st;
    if (lstat(candidate.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) continue;
    return nobodyElseWrites(candidate, 0) ? candidate : std::string();
  }
  return {};
}

}  // namespace

void StartMessages() {
  const char* named = std::getenv("TENANTS_LOCALEDIR");
  const std::string dir = named != nullptr && *named != '\0' ? named : buildTreeCatalogs();
  bindtextdomain(kDomain, dir.empty() ? TENANTS_INSTALL_LOCALEDIR : dir.c_str());
  textdomain(kDomain);
}

std::string Format(const char* format, std::initializer_list<std::string> args) {
  const std::vector<std::string> given(args);
  std::string out;
  std::size_t next = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    if (p[1] == 's') {
      if (next < given.size()) out += given[next];
      ++next;
      ++p;
      continue;
    }
    // %N$s
    const char* q = p + 1;
    std::size_t n = 0;
    while (*q >= '0' && *q <= '9' && n < 100) n = n * 10 + static_cast<std::size_t>(*q++ - '0');
    if (q != p + 1 && q[0] == '$' && q[1] == 's') {
      if (n >= 1 && n <= given.size()) out += given[n - 1];
      p = q + 1;
      continue;
    }
    out += '%';
  }
  return out;
}

std::string Text(std::string_view message) {
  // gettext hands back its argument when it has no translation: copied before the key goes
  const std::string key(message);
  return gettext(key.c_str());
}

std::string Lower(const std::string& localeText) {
  std::string out;
  std::mbstate_t in{}, to{};
  char bytes[MB_LEN_MAX];
  for (std::size_t i = 0; i < localeText.size();) {
    wchar_t c;
    const std::size_t n = std::mbrtowc(&c, localeText.data() + i, localeText.size() - i, &in);
    if (n == 0 || n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      in = std::mbstate_t{};
      out += localeText[i++];  // a byte the locale cannot read stays as it is
      continue;
    }
    const std::size_t m = std::wcrtomb(bytes, static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))), &to);
    if (m == static_cast<std::size_t>(-1)) {
      to = std::mbstate_t{};
      out.append(localeText, i, n);
    } else {
      out.append(bytes, m);
    }
    i += n;
  }
  return out;
}

std::string Utf8(const std::string& localeText) {
  const char* codeset = nl_langinfo(CODESET);
  std::string text = localeText;
  if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return text;
  iconv_t cd = iconv_open("UTF-8", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out(text.size() * 4 + 4, '\0');
  char* from = text.data();
  char* to = out.data();
  std::size_t fromLeft = text.size(), toLeft = out.size();
  const bool converted = iconv(cd, &from, &fromLeft, &to, &toLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!converted) return text;
  out.resize(out.size() - toLeft);
  return out;
}

std::size_t Cells(const std::string& localeText) {
  std::mbstate_t state{};
  std::size_t cells = 0;
  for (std::size_t i = 0; i < localeText.size(); ++cells) {
    const std::size_t n = std::mbrlen(localeText.data() + i, localeText.size() - i, &state);
    if (n == 0 || n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      state = std::mbstate_t{};
      ++i;  // a byte the locale cannot read takes a cell, as a terminal shows it
    } else {
      i += n;
    }
  }
  return cells;
}

}  // namespace i18n
