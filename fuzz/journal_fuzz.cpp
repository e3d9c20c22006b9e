// Reads any bytes as a journal of unsaved changes: what it keeps must be its bytes' own
// prefix, header and whole entries written again byte for byte, and its changes must fold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/journal.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "journal_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const JournalContents read = ParseJournal(bytes);
  if (read.state == JournalContents::State::kBroken) {
    require(read.entries.empty(), "a broken journal gave entries");
    return 0;
  }
  require(read.tornBytes <= size, "more bytes left out than there are");
  require(read.state == JournalContents::State::kTorn || read.tornBytes == 0, "a whole journal left bytes out");
  // The header's time is not kept, so it is taken from the bytes themselves.
  std::int64_t created = 0;
  for (int i = 0; i < 8; ++i) created |= static_cast<std::int64_t>(static_cast<std::uint8_t>(bytes[16 + i])) << (8 * i);
  std::string again = JournalHeaderBytes(read.base, read.pid, created, read.version);
  for (const JournalEntry& e : read.entries) again += JournalEntryBytes(e);
  require(again == bytes.substr(0, size - read.tornBytes), "what was kept is not the bytes it came from");
  const JournalChanges changes = ChangesOf(read.entries);
  require(changes.added + changes.removed + changes.corrected == changes.ours.size(), "the counts are not the changes");
  return 0;
}
