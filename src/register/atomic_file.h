// atomic_file.h: files written whole or not at all: a new file beside the old name, synced,
// then renamed over it.
#pragma once

#include <sys/stat.h>

#include <string>

// Writes all of `bytes` to `fd`; false on an error or a write that makes no progress. A
// file size limit makes the write fail (EFBIG) instead of ending the process.
bool WriteAll(int fd, const std::string& bytes);

// Writes `bytes` as the file `path` through a new file beside it that is synced and renamed
// over the old name, keeping the old file's permissions and following a symbolic link to
// the file it names. False, with errno saying why, the old file untouched and nothing left
// behind, on any error. Beyond the errors of the calls themselves:
// - EPERM: the file is write-protected: its mode gives the user no write permission (for
//   root: no write bit at all). It is never replaced.
// - EISDIR: a folder stands at the name.
// A device, a FIFO or a socket at the name is written to as it is, never replaced (a FIFO
// without a reader fails with ENXIO instead of waiting for one).
// Where the folder takes no new file (no right to it, no room for an entry) an existing
// regular file is written in place instead, as a plain save would: space is reserved
// first where the file system can, then the bytes, the new length and a sync; a failure
// then may leave the file damaged, and says so as any other. With `written`, the file
// written is described on success (device, inode, size and time as it stands on disk).
// The new file is named `<file>.tenants-<process id>-XXXXXX` and locked while it is
// written; one of that pattern in the folder whose process no longer runs and that no
// lock holds was left by a program that was killed, and is removed.
bool ReplaceFile(const std::string& path, const std::string& bytes, struct stat* written = nullptr);

// The same for a file that must not exist yet: false with errno EEXIST when `path` names
// anything, also when it appears while the new file is written.
bool CreateNewFile(const std::string& path, const std::string& bytes);
