// named_file.h: the one way both programs write a file by its name: whole or not at all,
// through no link another user planted, never to a terminal, never hanging on a FIFO, and
// with the old file's rights kept or narrowed, never widened.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Writes all of `bytes` to `fd`; false on an error or a write that makes no progress. A
// file size limit makes the write fail (EFBIG) and a reader that went away (EPIPE) fails it
// too, instead of ending the process.
bool WriteAll(int fd, std::string_view bytes);

// How long a FIFO or a device may take nothing before its write fails: the seconds of
// TENANTS_WRITE_WAIT (a decimal number), 5 when it is not set; read once.
int WriteWaitMs();

// What the caller knows of the name it writes.
struct NamedFileRules {
  // The name must be free (a recovery copy): EEXIST when anything has it, also when it
  // appears while the file is written. Nothing is ever replaced.
  // A link at the name counts as something there.
  bool createOnly = false;
  // The mode a new file is made with, less the umask (a replacing file takes the old one's).
  mode_t newMode = 0666;
  // The user named this very file (a register name typed or given, an output file given
  // with -o): a FIFO that has a reader and a character device other than a terminal are
  // then written to as they are. Without it (a receipt, whose name comes from a tenant's
  // last name) they are refused.
  bool onPurpose = false;
  // The file at the name must still be this one (its device and inode), checked on the
  // file actually opened, so that nothing swapped in after the caller's own check is
  // written through: ESTALE otherwise, and nothing written.
  const struct stat* expect = nullptr;
  // Whether the new file's rename is synced by a sync of its folder before the write
  // returns. A caller writing many files in one folder may leave it to one sync of that
  // folder at its end (SyncFolder), and reports none of them written before it.
  bool syncFolder = true;
};

// Syncs the folder `path` (a file's rename in it is then durable). False, with errno.
bool SyncFolder(const std::string& path);

// Writes `bytes` as the file `path`. False, with errno saying why, on any error; the file at
// the name then holds exactly its old bytes (or still does not exist) and nothing is left
// behind. The ways, in order:
// - Links. The path is walked one name at a time, never through realpath. A symbolic link,
//   on the way or at the end, is followed only when its owner is the user running the
//   program (the effective uid) or root: the kernel's rule for sticky world-writable
//   folders (fs.protected_symlinks), applied in every folder and to root as well. Unlike
//   the kernel, a link owned by the folder's owner is not trusted for that alone, since
//   in a shared folder that owner is just another user. Any other link: ELOOP. More than
//   40 links on one path: EMLINK. Every later step works on descriptors of the folder
//   reached, so a name swapped for a link after the walk is not written through.
// - What is not a regular file: a folder EISDIR; a terminal ENOTTY, always; a block
//   device, a socket, and a FIFO or a character device without `onPurpose`, ENODEV. With
//   `onPurpose` a FIFO is written only when a reader is there already (ENXIO otherwise) and
//   a character device as it is; either is never replaced, and a write that makes no
//   progress for WriteWaitMs() fails with ETIMEDOUT. SIGPIPE never ends the process: a reader
//   that leaves is EPIPE.
// - A write-protected file (no write permission by its mode, for root: no write bit at
//   all) is never replaced: EPERM. Nor is, in a sticky folder that others may write, a
//   file owned by neither the user nor the folder's owner, root writing too: EACCES.
// - A regular file, or none: a new file beside it, `<name>.tenants-<pid>-XXXXXX`, locked
//   while written, synced, renamed over the name within the same folder, the folder
//   synced. It gets the old file's owner and group where the user may set them, its mode,
//   its POSIX ACL and its extended attributes (the user.* and trusted.* ones; security.*
//   belong to the system's policy). Where the group cannot be kept, the group's rights are
//   dropped; where the ACL cannot be set, the mode keeps only what the ACL granted owner,
//   owning group (within its mask) and others: narrower, never wider. A new file gets
//   0666 less the umask, and the folder's default ACL.
// - In place, only when the folder refuses a new file for its permissions (EACCES, EPERM)
//   and the file may be written: first its old bytes are kept in a synced copy under the
//   user's state folder (see InterruptedWriteFolder), then space is reserved, the bytes
//   written, the length set and the file synced; when any step fails the old bytes are
//   written back, so the file is exactly old or exactly new. A full disk, a quota, a
//   read-only disk or any other error of making the new file fails with nothing changed.
// Temporaries of programs that were killed while writing (their process gone, no lock held)
// are removed once per folder and run, before the first new file made there.
// - Durable or failed: the write is done only once the bytes and the name are on the disk.
//   A failure of the folder's sync after the rename, or of removing the copy kept in place,
//   fails the write although the new bytes stand at the name (NamedFileWriter::placed).
//   Without `rules.syncFolder` the folder is left to the caller's one sync.
// `file`, when given, describes the file at the name after the call whenever it holds
// exactly the old or the new bytes, so a caller can note it again after a failure; it is
// all zero where no regular file holds such bytes (nothing there, a device, a file whose
// old bytes could not be put back).
// `placed`, when given, says whether the new bytes stand at the name (NamedFileWriter::placed).
bool WriteNamedFile(const std::string& path, std::string_view bytes, const NamedFileRules& rules = {},
                    struct stat* file = nullptr, bool* placed = nullptr);

namespace named_file {
struct Access;
}

// WriteNamedFile for bytes that are made as they are written: every way and rule above, in
// three steps. open() walks the name and takes every decision that comes before the first
// byte (the refusals, the new file beside the name with the old one's rights, or a write in
// place); write() hands on each piece at once, so that a FIFO's reader or a device sees the
// bytes as they come and a new file holds no more than what was written (in place, where
// the old bytes must be kept first and the space reserved, the pieces are held until the
// commit); commit() syncs the new file and renames it over the name. abandon(), and the
// destructor of a writer not committed, remove the new file: the name then holds exactly
// its old bytes (a FIFO or a device keeps what it took). Each step is false, with errno,
// on an error; after a failed write the writer is done, and commit() gives that error
// again. `file`, when given, as for WriteNamedFile. `rules.expect` must stay valid until
// the commit. While a writer is open, SIGPIPE is held back and SIGXFSZ ignored.
class NamedFileWriter {
 public:
  NamedFileWriter();
  ~NamedFileWriter();
  NamedFileWriter(const NamedFileWriter&) = delete;
  NamedFileWriter& operator=(const NamedFileWriter&) = delete;

  bool open(const std::string& path, const NamedFileRules& rules = {}, struct stat* file = nullptr);
  bool write(const char* data, std::size_t size);
  bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  bool commit(struct stat* file = nullptr);
  void abandon(struct stat* file = nullptr);

  // Whether the bytes go to a FIFO or a device, which takes each piece as it is written.
  bool intoSpecial() const;
  // A file, new beside the name or written in place, whose bytes may be read back and
  // written again before the commit (a FIFO or a device has taken them for good): writeAt
  // puts `bytes` at `offset` of what has been written (within it or at its end), readAt
  // reads back `size` bytes of it. False, with errno, on an error (a write that fails ends
  // the writer as write does).
  bool writeAt(off_t offset, std::string_view bytes);
  bool readAt(off_t offset, char* data, std::size_t size);

  // After a commit: whether the new bytes stand at the name. A commit that fails with them
  // there (the folder's sync after the rename, the kept copy that cannot be dropped) could
  // not make them durable; `file` then describes the new file.
  bool placed() const { return placed_; }

  struct State;  // what an open writer holds, known only to the writer's own file

 private:
  friend struct named_file::Access;
  bool start(const std::string& path, const NamedFileRules& rules, struct stat* file, bool restoring);
  std::unique_ptr<State> state_;
  bool placed_ = false;
};

// ---------------------------------------------------------------- interrupted writes

// The folder of the copies kept during in-place writes: $XDG_STATE_HOME/tenants when that
// is an absolute path, else $HOME/.local/state/tenants; made 0700 when first needed. Each
// copy is named from the file's device and inode and records the path it was written by.
std::string InterruptedWriteFolder();

// True when a program died while writing the file `st` in place (by device and inode): its
// old bytes are kept, and no running program is writing it now.
bool HasInterruptedWrite(const struct stat& st);

// Writes the kept old bytes back into the file `path`, which must still be `st`, by the same
// ways as WriteNamedFile, then drops the copy. False, with errno set and the copy kept, on
// an error. `file` as for WriteNamedFile.
bool RestoreInterruptedWrite(const std::string& path, const struct stat& st, struct stat* file = nullptr);

// Drops the kept copy of the file `st`, if any.
void DiscardInterruptedWrite(const struct stat& st);
