// atomic_file.h: files written whole or not at all: a new file beside the old name, synced,
// then renamed over it.
#pragma once

#include <string>

// Writes all of `bytes` to `fd`; false on an error or a write that makes no progress. A
// file size limit makes the write fail (EFBIG) instead of ending the process.
bool WriteAll(int fd, const std::string& bytes);

// Writes `bytes` as the file `path` through a new file beside it that is synced and renamed
// over the old name, keeping the old file's permissions and following a symbolic link to
// the file it names. False, with errno saying why, the old file untouched and nothing left
// behind, on any error.
bool ReplaceFile(const std::string& path, const std::string& bytes);

// The same for a file that must not exist yet: false with errno EEXIST when `path` names
// anything, also when it appears while the new file is written.
bool CreateNewFile(const std::string& path, const std::string& bytes);
