// Where journals live: their folder, the register's resolved path and the prefix of its
// journals' names.
#include "files/journal.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/byte_hash.h"
#include "files/state_folder.h"

std::string JournalFolder() { return StateFolder(); }

std::string ResolvedPath(const std::string& path) {
  if (path.empty()) return {};
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  // not there yet: its folder resolved, and its name
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (::realpath(folder.c_str(), resolved) != nullptr) {
    std::string out = resolved;
    if (out.back() != '/') out += '/';
    return out + leaf;
  }
  if (path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

std::string JournalPrefix(const std::string& resolved) {
  if (resolved.empty()) return "nofile-";
  std::string leaf = resolved.substr(resolved.rfind('/') + 1);
  // a name a shell and a listing show plainly: letters, digits, '.', '-' and '_' only
  for (char& c : leaf) {
    const auto b = static_cast<unsigned char>(c);
    if (!(std::isalnum(b) && b < 0x80) && c != '.' && c != '-' && c != '_') c = '_';
  }
  if (leaf.size() > 40) leaf.resize(40);
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(HashOf(resolved)));
  return leaf + "-" + hash + "-";
}
