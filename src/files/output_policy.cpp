// When a named file may be written over: the same answer for the program and tenants-file.
#include "files/output_policy.h"

#include <sys/stat.h>

OutputWay OutputWayFor(const std::string& path, bool replaceAsked) {
  struct stat st {};
  // A name that cannot even be looked at is left to the write, which tells why.
  if (lstat(path.c_str(), &st) != 0) return OutputWay::kNew;
  if (stat(path.c_str(), &st) != 0) return replaceAsked ? OutputWay::kReplace : OutputWay::kKept;
  if (S_ISDIR(st.st_mode)) return OutputWay::kFolder;
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)) return OutputWay::kInto;
  return replaceAsked ? OutputWay::kReplace : OutputWay::kKept;
}
