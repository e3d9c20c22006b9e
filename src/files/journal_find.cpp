// Finding the journals of a register that no running program holds, and removing or
// setting aside those found.
#include "files/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/journal_private.h"
#include "files/state_folder.h"
#include "files/syscalls.h"

using namespace journal_files;

std::vector<FoundJournal> FindJournals(const std::string& folder, const std::string& resolved, bool includeHeld) {
  std::vector<FoundJournal> found;
  if (folder.empty()) return found;
  const int dir = OpenStateFolder(folder, false);
  if (dir < 0) return found;
  const std::string prefix = JournalPrefix(resolved);
  for (const Listed& entry : listPrefixed(dir, prefix)) {
    const std::string& name = entry.name;
    bool held = false;
    // The prefix also matches temporaries and journals set aside, whose endings differ; they are
    // passed over here.
    if (!namedAs(name, prefix, kSuffix)) continue;
    if (!S_ISREG(entry.st.st_mode)) {
      NoteLeftInState(folder + "/" + name, StateDoubt::kNotAFile);
      continue;
    }
    const int fd = openUnheld(dir, folder, name, held);
    if (fd < 0) {
      // `held` separates a journal in use from one that could not be opened or was doubted; the
      // latter is left out even with `includeHeld`.
      if (held && includeHeld) {
        FoundJournal j;
        j.name = name;
        j.held = true;
        // Seconds and nanoseconds become one number, in the unit of a header's `created`: 5 s and
        // 20 ns give 5000000020.
        j.order = static_cast<std::int64_t>(entry.st.st_mtim.tv_sec) * 1000000000 + entry.st.st_mtim.tv_nsec;
        found.push_back(std::move(j));
      }
      continue;
    }
    std::string bytes;
    FoundJournal j;
    j.name = name;
    j.fd = fd;
    // A failed read leaves `contents` at its default state, kBroken, so the journal is still
    // returned, locked and with no entries.
    if (readAll(fd, bytes)) j.contents = ParseJournal(bytes);
    j.order = j.contents.state != JournalContents::State::kBroken
                  ? j.contents.created
                  : static_cast<std::int64_t>(entry.st.st_mtim.tv_sec) * 1000000000 + entry.st.st_mtim.tv_nsec;
    // a journal of another register whose name and hash happen to agree stays its own
    if (j.contents.state != JournalContents::State::kBroken && j.contents.base.path != resolved) {
      // Releasing here matters: the journal is not returned, so nobody else would close its
      // descriptor and its lock would stay.
      ReleaseJournal(j);
      continue;
    }
    found.push_back(std::move(j));
  }
  ::close(dir);
  // a file's time ticks coarsely: two journals begun within one tick are told apart by
  // the times their headers hold
  std::stable_sort(found.begin(), found.end(), [](const FoundJournal& a, const FoundJournal& b) {
    return a.order < b.order;
  });
  // Matching is by file name among the journals found. Held ones were not read, so they mark no
  // others, though they can be marked themselves. Marking only sets the flag; the files stay.
  for (const FoundJournal& j : found)
    for (const JournalEntry& e : j.contents.entries)
      if (e.kind == EntryKind::kTakeOver)
        for (FoundJournal& other : found)
          if (other.name == e.name) other.takenOver = true;
  return found;
}

void RemoveDeadTemporaries(const std::string& folder, const std::string& resolved) {
  const int dir = OpenStateFolder(folder, false);
  if (dir < 0) return;
  const std::string prefix = JournalPrefix(resolved);
  for (const Listed& entry : listPrefixed(dir, prefix)) {
    if (!namedAs(entry.name, prefix, kTempSuffix) || !S_ISREG(entry.st.st_mode)) continue;
    bool held = false;
    const int fd = openUnheld(dir, folder, entry.name, held);
    // A temporary that is locked, doubted or already gone stays out of this. For the rest, the
    // lock is kept until after the unlink.
    if (fd < 0) continue;
    (void)sys::unlinkat(dir, entry.name.c_str(), 0);
    ::close(fd);
  }
  ::close(dir);
}

// Closing gives up the flock with the descriptor. Setting -1 makes a second call, or one on a held
// journal, do nothing.
void ReleaseJournal(FoundJournal& found) {
  if (found.fd >= 0) ::close(found.fd);
  found.fd = -1;
}

// The name goes before the lock does, so no other program can lock the journal under that name in
// between. A file already gone counts as removed, and the journal is released even on failure.
bool RemoveJournal(const std::string& folder, FoundJournal& found) {
  const int dir = OpenStateFolder(folder, false);
  const bool removed = dir >= 0 && (sys::unlinkat(dir, found.name.c_str(), 0) == 0 || errno == ENOENT);
  if (dir >= 0) ::close(dir);
  ReleaseJournal(found);
  return removed;
}

std::string PutJournalAside(const std::string& folder, FoundJournal& found) {
  const int dir = OpenStateFolder(folder, false);
  std::string aside;
  // Tries the plain suffix, then .1 up to .99. Only a taken name moves on to the next number; any
  // other error ends the search with an empty result.
  for (int n = 0; dir >= 0 && n < 100 && aside.empty(); ++n) {
    std::string name = found.name + kBrokenSuffix;
    if (n > 0) name += "." + std::to_string(n);
    // link and unlink: a rename that never replaces what has the new name
    if (sys::linkat(dir, found.name.c_str(), dir, name.c_str(), 0) == 0) {
      (void)sys::unlinkat(dir, found.name.c_str(), 0);
      aside = name;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (dir >= 0) ::close(dir);
  ReleaseJournal(found);
  return aside;
}
