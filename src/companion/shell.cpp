// Messages, reading registers, atomic output files and aligned columns for tenants-file.
#include "shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "register/named_file.h"
#include "register/cp866.h"
#include "register/register_file.h"

namespace {

// Bytes after the counted records are counted up to this much, so that a device or an
// endless pipe given as FILE cannot keep a run going forever.
constexpr std::size_t kTailLimit = std::size_t{64} << 20;

// "-" is standard input; any other name is opened for reading.
int openInput(const std::string& path) {
  if (path == "-") return STDIN_FILENO;
  // a FIFO without a writer must not hold the run: opened without waiting for one, it then
  // reads as an empty file, or as usual once a writer is there
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string Shown(const std::string& path) { return path == "-" ? "standard input" : path; }

int Fail(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "tenants-file: %s: %s\n", file.c_str(), what.c_str());
  return kDataProblem;
}

void Note(const std::string& what) { std::fprintf(stderr, "tenants-file: %s\n", what.c_str()); }

std::string ErrnoText() { return std::strerror(errno); }

std::string WriteErrorText() {
  switch (errno) {
    case ELOOP: return "a symbolic link owned by another user; not followed";
    case EMLINK: return "too many symbolic links in a row";
    case ENOTTY: return "a terminal; never written to";
    case ENODEV: return "a device or FIFO, not a file; not written";
    case ENXIO: return "a FIFO that no program reads; not written";
    case ETIMEDOUT: return "took nothing for 5 seconds; write given up";
    case ESTALE: return "was replaced while being written; nothing written";
    default: return ErrnoText();
  }
}

bool ReadRegisterFile(const std::string& path, RegisterRead& out, bool toTheEnd,
                      const std::function<void(TenantRecord&)>& each, bool keep) {
  const std::string name = Shown(path);
  const int fd = openInput(path);
  if (fd < 0) {
    Fail(name, ErrnoText());
    return false;
  }
  out = RegisterRead{};
  const RegisterDecoder* counted = nullptr;
  RegisterDecoder decoder(
      [&out, &counted, &each, keep](const TenantRecord& r) {
        ++out.tenants;
        if (!keep) {
          TenantRecord copy = r;
          if (each) each(copy);
          return true;
        }
        if (out.records.empty()) out.records.reserve(static_cast<std::size_t>(counted->count()));
        out.records.push_back(r);
        if (each) each(out.records.back());
        return true;
      },
      [&out](std::size_t offset) { out.loneCRs.push_back(offset); });
  counted = &decoder;
  std::vector<std::uint8_t> chunk(65536);
  bool ok = true;
  while (decoder.wantsMore() || (toTheEnd && out.fileBytes - decoder.consumed() < kTailLimit)) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(name, ErrnoText());
      ok = false;
      break;
    }
    if (n == 0) break;
    out.fileBytes += static_cast<std::size_t>(n);
    if (decoder.wantsMore()) decoder.feed(chunk.data(), static_cast<std::size_t>(n));
  }
  if (toTheEnd && ok && out.fileBytes - decoder.consumed() >= kTailLimit) out.trailingMore = true;
  if (fd != STDIN_FILENO) ::close(fd);
  if (!ok) return false;
  decoder.finish();
  out.hasCount = decoder.hasCount();
  out.count = decoder.count();
  out.partialBytes = decoder.partialBytes();
  out.trailingBytes = out.fileBytes - decoder.consumed();
  return true;
}

int WholeOrTold(const std::string& path, const RegisterRead& reg) {
  if (reg.whole()) return kOk;
  return Fail(Shown(path), "the count says " + std::to_string(reg.count) + " tenants, the file holds " +
                               std::to_string(reg.tenants) + " ('tenants-file check' tells more)");
}

bool HasLastName(const TenantRecord& r, const std::string& lastName) {
  // a name with a character that code page 866 lacks is no one's, not the rest of it
  const std::string name = cp866::fromUtf8(lastName);
  return FieldText(r.zLastName) == name && cp866::toUtf8(name) == lastName;
}

std::string Who(int n, const TenantRecord& r) {
  return "tenant " + std::to_string(n) + " (" + Utf8Text(r.zLastName) + ")";
}

bool WriteOutput(const std::string& path, const std::string& bytes, bool replace) {
  if (path == "-") {
    if (WriteAll(STDOUT_FILENO, bytes)) return true;
    Fail("standard output", ErrnoText());
    return false;
  }
  NamedFileRules rules;
  rules.onPurpose = true;
  rules.createOnly = !replace;
  if (WriteNamedFile(path, bytes, rules)) return true;
  if (errno == EEXIST && !replace) {
    Fail(path, "exists; --force replaces it");
  } else {
    Fail(path, WriteErrorText());
  }
  return false;
}

std::string Utf8Of(const std::string& cp866) { return cp866::toUtf8(cp866); }

std::size_t Cells(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Columns(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right) {
  std::vector<std::size_t> width(right.size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size() && c < width.size(); ++c)
      width[c] = std::max(width[c], Cells(row[c]));
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) {
      const std::string pad(width[c] - Cells(row[c]), ' ');
      if (c > 0) line += "  ";
      line += right[c] ? pad + row[c] : row[c] + pad;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + '\n';
  }
  return out;
}
