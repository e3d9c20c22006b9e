// journal_private.h: what the parts of the journal share: the names of its files and the
// system calls that write, read, list and lock them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace journal_files {

constexpr char kSuffix[] = ".journal";
constexpr char kTempSuffix[] = ".journal.new";
constexpr char kBrokenSuffix[] = ".broken";

// Writes all of `bytes` at `at`; false with errno set when it could not.
bool writeAt(int fd, const std::string& bytes, off_t at);

// Reads the whole file from its start.
bool readAll(int fd, std::string& out);

// Whether `name` is `<prefix><pid>[.<n>]<tail>`: the prefix of registers without a file
// also begins the names of a register file called "nofile".
bool namedAs(const std::string& name, const std::string& prefix, const char* tail);

// A free name `<prefix><pid><suffix>` in the folder, with ".1", ".2", ... after the pid
// when a program of that pid (before a restart) left one.
std::string freeName(int dir, const std::string& prefix, long pid);

struct Listed {
  std::string name;
  struct stat st;
};

// The names in the folder that begin with `prefix`, by their time of change, oldest first;
// what is no regular file too, for the caller to leave and say.
std::vector<Listed> listPrefixed(int dir, const std::string& prefix);

// Opens a journal of the user's own and takes its lock without waiting: -1 when a running
// program holds it (`held` set), when it cannot be opened, or when it is none the user may
// trust (another user's, or one others may write: left in place, and noted to be said).
int openUnheld(int dir, const std::string& folder, const std::string& name, bool& held);

}  // namespace journal_files
