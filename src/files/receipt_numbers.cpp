// The receipt numbers' sequences: their file, the draw that skips numbers given, and the
// reservations that take and put back numbers under the sequences' lock.
#include "files/receipt_numbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/byte_hash.h"
#include "files/journal.h"
#include "files/named_file.h"
#include "files/state_folder.h"
#include "files/syscalls.h"
#include "files/writer_lock.h"

namespace {

const std::string kMagic = "TNRCPT1\n";
// A sequence file is far smaller; anything larger is not one.
constexpr off_t kMaxSequenceBytes = 1 << 24;

ReceiptNumbersFault fault = nullptr;

// Runs the hook when one is set, so that it can act at a named point: "reserved" comes after the
// sequence file is written, "putting back" before it is touched.
void step(const char* name) {
  if (fault != nullptr) fault(name);
}

// Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads little-endian numbers from the bytes, or notes that they ran out.
struct Reader {
  const std::string& bytes;
  std::size_t at = 0;
  bool ok = true;
  std::uint64_t get(int size) {
    // `at` never passes the end, so the subtraction can't wrap. After a short read `ok` stays
    // false, so several reads may share one check.
    if (bytes.size() - at < static_cast<std::size_t>(size)) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i) v |= std::uint64_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
    at += static_cast<std::size_t>(size);
    return v;
  }
};

// The sequence file's bytes; "" with true when there is none yet.
bool readSequenceFile(const std::string& file, std::string& bytes) {
  bytes.clear();
  // O_NOFOLLOW refuses a link at the name, and O_NONBLOCK keeps the open from waiting on a FIFO
  // there.
  const int fd = sys::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  // Judged on the open descriptor, so the file examined is the one whose bytes are read.
  const StateDoubt doubt = ok ? DoubtOfStateFile(st) : StateDoubt::kNone;
  if (doubt != StateDoubt::kNone) {
    NoteLeftInState(file, doubt);
    errno = EACCES;
    ok = false;
  } else if (ok && st.st_size > kMaxSequenceBytes) {
    errno = EBADMSG;
    ok = false;
  }
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  // close may change errno, and the caller needs the reason of the failure.
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

// The sequence folder made when missing, and found to be the user's own.
bool sequenceFolderReady(const std::string& folder) {
  const int fd = OpenStateFolder(folder, true);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Reads the block's sequence, lets `change` change it, and writes it back synced, all under
// the sequence folder's lock.
template <typename Change>
bool updateSequence(NumberBlock& block, Change change) {
  if (block.folder.empty()) {
    block.file = "$XDG_STATE_HOME/tenants";
    errno = ENOENT;
    return false;
  }
  block.file = ReceiptSequenceFile(block.folder, block.resolved);
  if (!sequenceFolderReady(block.folder)) return false;
  // Taken before the read and held until the return: two writers that both read the old sequence
  // would otherwise give the same numbers.
  WriterLock lock;
  if (!lock.take(block.file)) return false;
  std::string bytes;
  if (!readSequenceFile(block.file, bytes)) return false;
  ReceiptSequence s;
  s.path = block.resolved;
  if (!bytes.empty()) {
    // A damaged file, or one that records another path, is refused and left as it is. Starting
    // afresh over it would forget the numbers already given.
    if (!ParseSequence(bytes, s) || s.path != block.resolved) {
      errno = EBADMSG;
      return false;
    }
  }
  // This runs before the write, so whatever `change` stores outside `s` counts only if the write
  // then succeeds.
  change(s);
  NamedFileRules rules;
  rules.newMode = 0600;
  return WriteNamedFile(block.file, SequenceBytes(s), rules);
}

}  // namespace

// Layout: the magic, four 4-byte fields (state, next, count of returned numbers, path length), the
// path, the bitmap of given numbers, the returned numbers, then an 8-byte hash of everything
// before it. ParseSequence reads the same order.
std::string SequenceBytes(const ReceiptSequence& s) {
  std::string out = kMagic;
  putU32(out, s.place.state);
  putU32(out, s.place.next);
  putU32(out, static_cast<std::uint32_t>(s.returned.size()));
  putU32(out, static_cast<std::uint32_t>(s.path.size()));
  out += s.path;
  out.append(s.given.begin(), s.given.end());
  for (const std::uint32_t n : s.returned) putU32(out, n);
  putU64(out, HashOf(out));
  return out;
}

// `s` is changed only when the whole file holds good; on false it keeps what it had.
bool ParseSequence(const std::string& bytes, ReceiptSequence& s) {
  if (bytes.size() < kMagic.size() + 8 || bytes.compare(0, kMagic.size(), kMagic) != 0) return false;
  const std::string body = bytes.substr(0, bytes.size() - 8);
  Reader check{bytes, bytes.size() - 8};
  if (check.get(8) != HashOf(body)) return false;
  Reader r{body, kMagic.size()};
  ReceiptSequence read;
  read.place.state = static_cast<std::uint32_t>(r.get(4));
  read.place.next = static_cast<std::uint32_t>(r.get(4));
  const std::uint64_t returned = r.get(4), pathSize = r.get(4);
  const std::size_t rest = r.ok ? body.size() - r.at : 0;
  // The path length is checked first, so that the subtraction can't wrap. The sizes must then add
  // up exactly, which also bounds the loop over `returned` by the bytes present.
  if (!r.ok || pathSize > rest || rest - pathSize != read.given.size() + 4 * returned) return false;
  read.path = body.substr(r.at, pathSize);
  r.at += pathSize;
  std::copy(body.begin() + static_cast<std::ptrdiff_t>(r.at),
            body.begin() + static_cast<std::ptrdiff_t>(r.at + read.given.size()), read.given.begin());
  r.at += read.given.size();
  for (std::uint64_t k = 0; k < returned; ++k) {
    const auto n = static_cast<std::uint32_t>(r.get(4));
    // Returned numbers must rise strictly and lie from kFirstCountedNumber to below `next`; the
    // binary searches here rely on that order. With `next` 0 none may be listed.
    if (n < kFirstCountedNumber || n >= read.place.next || (!read.returned.empty() && n <= read.returned.back()))
      return false;
    read.returned.push_back(n);
  }
  if (read.place.next != 0 && read.place.next < kFirstCountedNumber) return false;
  s = std::move(read);
  return true;
}

// Low numbers have a bit each: 13 is bit 5 of byte 1. A counted number is given when it is below
// `next` and has not been put back.
bool IsGiven(const ReceiptSequence& s, unsigned number) {
  if (number < kFirstCountedNumber) return (s.given[number / 8] >> (number % 8) & 1) != 0;
  return number < s.place.next && !std::binary_search(s.returned.begin(), s.returned.end(), number);
}

unsigned DrawNumber(ReceiptSequence& s) {
  // `next` is 0 while numbers are still drawn at random. Once it is set this loop is skipped, and
  // numbers come from `returned` or the count.
  for (int draw = 0; s.place.next == 0 && draw < kDrawsForANewNumber; ++draw) {
    const auto n = static_cast<unsigned>(RandomBelow(s.place.state, kReceiptNumbers));
    if (IsGiven(s, n)) continue;
    s.given[n / 8] = static_cast<std::uint8_t>(s.given[n / 8] | 1u << (n % 8));
    return n;
  }
  // new numbers have become rare: the counted ones, those put back first
  if (s.place.next == 0) s.place.next = kFirstCountedNumber;
  if (!s.returned.empty()) {
    // The list is sorted, so the front is the lowest number put back.
    const unsigned n = s.returned.front();
    s.returned.erase(s.returned.begin());
    return n;
  }
  return s.place.next++;
}

std::string ReceiptSequenceFolder() {
  const std::string state = StateFolder();
  return state.empty() ? std::string() : state + "/receipt-numbers";
}

std::string ReceiptSequenceFile(const std::string& folder, const std::string& resolved) {
  return folder + "/" + JournalPrefix(resolved) + "numbers";
}

void SetReceiptNumbersFault(ReceiptNumbersFault hook) { fault = hook; }

bool ReserveReceiptNumbers(const std::string& folder, const std::string& resolved, std::size_t count,
                           NumberBlock& block) {
  block = NumberBlock{};
  block.folder = folder;
  block.resolved = resolved;
  // The draw works on a copy, so a failed write leaves the caller's block without numbers, none of
  // them being recorded as given. Only `file` is passed back, to name what failed.
  NumberBlock drawn = block;
  const bool ok = updateSequence(drawn, [&](ReceiptSequence& s) {
    drawn.before = s.place;
    for (std::size_t k = 0; k < count; ++k) {
      drawn.numbers.push_back(DrawNumber(s));
      // The place after each draw is kept, so that PutBackReceiptNumbers can return to just after
      // the last number used.
      drawn.after.push_back(s.place);
    }
  });
  block.file = drawn.file;
  if (!ok) return false;
  block = std::move(drawn);
  step("reserved");
  return true;
}

// Gives back the numbers from `used` on. A block with none left is cleared without touching the
// file; on failure the block keeps its numbers, so the call can be repeated.
bool PutBackReceiptNumbers(NumberBlock& block) {
  if (block.used >= block.numbers.size()) {
    block.numbers.clear();
    block.after.clear();
    block.used = 0;
    return true;
  }
  step("putting back");
  const bool ok = updateSequence(block, [&](ReceiptSequence& s) {
    // nothing taken since: the place goes back to just after the last number used
    if (s.place == block.after.back()) s.place = block.used == 0 ? block.before : block.after[block.used - 1];
    for (std::size_t k = block.used; k < block.numbers.size(); ++k) {
      const unsigned n = block.numbers[k];
      if (n < kFirstCountedNumber) {
        s.given[n / 8] = static_cast<std::uint8_t>(s.given[n / 8] & ~(1u << (n % 8)));
      } else if (n < s.place.next) {
        s.returned.insert(std::lower_bound(s.returned.begin(), s.returned.end(), n), n);
      }
    }
    s.returned.erase(std::lower_bound(s.returned.begin(), s.returned.end(), s.place.next), s.returned.end());
    // Free numbers just below `next` shrink the count instead of staying listed. With 65001 and
    // 65002 returned and `next` 65003, both are dropped and `next` becomes 65001.
    while (!s.returned.empty() && s.returned.back() + 1 == s.place.next) {
      s.returned.pop_back();
      --s.place.next;
    }
  });
  if (!ok) return false;
  block.numbers.clear();
  block.after.clear();
  block.used = 0;
  return true;
}

// Shows the current number without moving `used`, so a second call gives the same one until `used`
// moves. A new block is reserved only when the old one is used up, and `ahead` of 0 still reserves
// one.
bool ReceiptNumbers::next(unsigned& number, std::size_t ahead) {
  if (block_.used >= block_.numbers.size()) {
    NumberBlock fresh;
    if (!ReserveReceiptNumbers(block_.folder, block_.resolved, std::max<std::size_t>(ahead, 1), fresh)) {
      // The old block keeps its folder and path, so a later call can try again.
      block_.file = fresh.file;
      return false;
    }
    block_ = std::move(fresh);
  }
  number = block_.numbers[block_.used];
  return true;
}

bool ReceiptNumbers::finish() { return PutBackReceiptNumbers(block_); }
