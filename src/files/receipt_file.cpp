// The receipt's file: the next free name, and a reprint over the same tenant's receipt.
#include "files/receipt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/cp866.h"
#include "files/named_file.h"
#include "register/receipt.h"
#include "files/syscalls.h"

namespace {

// Far more than a folder holds receipts of one name; past it the name counts as used up.
constexpr int kMaxNumbered = 10000;

}  // namespace

bool ReadReceiptBytes(const std::string& path, std::string& bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxReceiptBytes) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EFBIG : ENODEV;
    return false;
  }
  const int fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat opened {};
  bool ok = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == st.st_ino &&
            opened.st_dev == st.st_dev;
  char buf[kMaxReceiptBytes + 1];
  std::size_t have = 0;
  while (ok && have < sizeof buf) {
    const ssize_t n = ::read(fd, buf + have, sizeof buf - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  const int error = errno;
  ::close(fd);
  errno = ok ? EFBIG : error;
  if (!ok || have > static_cast<std::size_t>(kMaxReceiptBytes)) return false;
  bytes.assign(buf, have);
  return true;
}

std::string NumberedReceiptName(const std::string& name, int k) {
  if (k <= 1) return name;
  return name.substr(0, name.size() - 4) + "." + std::to_string(k) + ".txt";
}

// The file's number is read from its first line; the receipt of `r` with that number must
// then be the file up to the headings of the tariffs, which holds the name and the address.
bool IsReceiptOf(const std::string& path, const TenantRecord& r) {
  std::string file;
  if (!ReadReceiptBytes(path, file)) return false;
  const std::string head = "\t\t" + cp866::fromUtf8("Квитанция #");
  if (file.compare(0, head.size(), head) != 0) return false;
  std::size_t at = head.size();
  // past the DOS numbers the sequence counts on from 65000, so a number may have 10 digits
  std::uint64_t number = 0;
  for (; at < file.size() && at - head.size() < 10 && file[at] >= '0' && file[at] <= '9'; ++at)
    number = number * 10 + static_cast<unsigned>(file[at] - '0');
  if (at == head.size() || number > UINT32_MAX || file.compare(at, 2, "\r\n") != 0) return false;
  const std::string expected = ReceiptText(r, static_cast<unsigned>(number));
  const std::string headings = "\r\n" + cp866::fromUtf8("Газ     Вода    Свет") + "\r\n";
  const std::size_t end = expected.rfind(headings);
  if (end == std::string::npos) return false;
  return file.compare(0, end + headings.size(), expected, 0, end + headings.size()) == 0;
}

bool WriteReceipt(const std::string& prefix, const TenantRecord& r, const std::string& text,
                  std::string& path, const std::function<bool(const std::string&)>& taken, bool syncFolder,
                  bool* placed) {
  if (placed != nullptr) *placed = false;
  const std::string name = ReceiptName(r);
  for (int k = 1; k <= kMaxNumbered; ++k) {
    path = prefix + NumberedReceiptName(name, k);
    if (taken && taken(path)) continue;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      NamedFileRules fresh;
      fresh.createOnly = true;
      fresh.syncFolder = syncFolder;
      if (WriteNamedFile(path, text, fresh, nullptr, placed)) return true;
      if (errno != EEXIST || (placed != nullptr && *placed)) return false;
      // a file appeared at the name meanwhile: it is looked at as any other
    }
    if (!IsReceiptOf(path, r)) continue;
    // a link leads to another folder, which the caller's one sync does not cover
    NamedFileRules over;
    over.syncFolder = syncFolder || lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode);
    return WriteNamedFile(path, text, over, nullptr, placed);
  }
  errno = EEXIST;
  return false;
}
