// Judging a journal found against the register file as it now stands.
#include "files/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/byte_hash.h"
#include "files/journal_private.h"
#include "files/syscalls.h"

using namespace journal_files;

bool HashOfRegularFile(const std::string& path, std::uint64_t& hash) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The name may point elsewhere since the stat: O_NONBLOCK keeps a FIFO put there from hanging
  // the open, and the fstat below checks the file actually opened.
  const int fd = sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes;
  const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAll(fd, bytes);
  ::close(fd);
  if (read) hash = HashOf(bytes);
  return read;
}

JournalVerdict JudgeJournal(const JournalContents& journal, const JournalBase& file, const SaveStands& stands) {
  if (const JournalEntry* save = LastSave(journal.entries)) {
    std::uint64_t hash = 0;
    const bool ours = save->name.empty() || save->name == file.path;
    // A save under another name is judged by `stands` when given, else by hashing that file now;
    // an unreadable one does not count.
    const bool theirs = !ours && (stands ? stands(save->name, save->hash)
                                         : HashOfRegularFile(save->name, hash) && hash == save->hash);
    // A save hash of 7 against a file hash of 9 is no match, so the changes decide below.
    if (ours ? file.noted && save->hash == file.hash : theirs) return JournalVerdict::kSaved;
  }
  return ChangesOf(journal.entries).empty() ? JournalVerdict::kNothing : JournalVerdict::kOffer;
}

bool SameBase(const JournalBase& a, const JournalBase& b) {
  if (a.noted != b.noted) return false;
  // With neither noted, hash and size are not compared.
  if (!a.noted) return true;
  return a.hash == b.hash && a.size == b.size;
}
