// Messages, reading registers, atomic output files and aligned columns for tenants-file.
#include "shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "base/cp866.h"
#include "files/file_read.h"
#include "base/i18n.h"
#include "files/named_file.h"
#include "files/output_policy.h"
#include "register/register_content.h"
#include "register/register_file.h"
#include "register/server_name.h"
#include "server_io.h"

namespace {

// Bytes after the counted records are counted up to this much, so that a device or an
// endless pipe given as FILE cannot keep a run going forever.
constexpr std::size_t kTailLimit = std::size_t{64} << 20;

}  // namespace

std::string Shown(const std::string& path) { return path == "-" ? _("standard input") : path; }

int Fail(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "tenants-file: %s: %s\n", file.c_str(), what.c_str());
  return kDataProblem;
}

void Note(const std::string& what) { std::fprintf(stderr, "tenants-file: %s\n", what.c_str()); }

std::string CommandHelpHint(const std::string& command) {
  return i18n::Format(_("Try 'tenants-file %s --help'."), {command});
}

std::string ErrnoText() { return std::strerror(errno); }

std::string WriteErrorText() {
  switch (errno) {
    case ELOOP: return _("a symbolic link owned by another user; not followed");
    case EMLINK: return _("too many symbolic links in a row");
    case ENOTTY: return _("a terminal; never written to");
    case ENODEV: return _("a device or FIFO, not a file; not written");
    case ENXIO: return _("a FIFO that no program reads; not written");
    case ETIMEDOUT: {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", WriteWaitMs() / 1000.0);
      return i18n::Format(_("took nothing for %s seconds; write given up"), {seconds});
    }
    case ESTALE: return _("was replaced while being written; nothing written");
    case EACCES: {
      std::string folder;
      StateDoubt why = StateDoubt::kNone;
      if (StateFolderRefusal(folder, why))
        return i18n::Format(_("the folder refuses a new file, and the state folder %s for the copy of a write in place is not used: %s"),
                            {folder, StateDoubtReason(why)});
      return ErrnoText();
    }
    default: return ErrnoText();
  }
}

std::string StateDoubtReason(StateDoubt why) {
  switch (why) {
    case StateDoubt::kOthersLink: return _("a symbolic link on the way is another user's");
    case StateDoubt::kOthersOwn: return _("owned by another user");
    case StateDoubt::kOthersMayWrite: return _("other users may write it");
    case StateDoubt::kNotAFile: return _("not a regular file");
    case StateDoubt::kNone: break;
  }
  return {};
}

bool ReadRegisterFile(const std::string& path, RegisterRead& out, bool toTheEnd,
                      const std::function<void(TenantRecord&)>& each, bool keep,
                      const std::function<bool()>& pieceRead) {
  const std::string name = Shown(path);
  InputFile in;
  // a register on the server is read as the bytes its file would hold
  std::string served;
  std::size_t servedAt = 0;
  const std::optional<std::string> onServer = ServerRegisterName(path);
  if (onServer) {
    RegisterContent content;
    std::string why;
    if (!ReadServerRegister(*onServer, content, why)) {
      Fail(path, why);
      return false;
    }
    served = JoinRegisterFile(content);
  } else if (!(path == "-" ? in.useStandardInput(false) : in.open(path))) {
    Fail(name, in.failureText());
    return false;
  }
  out = RegisterRead{};
  const RegisterDecoder* counted = nullptr;
  bool none = false;  // plainly no register: the rest of the file is not read
  // the head is seen by the first record, so a file that is none hands on no record
  const auto take = [&out, &counted, &each, keep, &none](const TenantRecord& r) {
    const std::size_t n = out.tenants + out.uncounted;
    if (n == 0 && JudgeRegister(counted->survey()) == RegisterVerdict::kNotARegister) {
      none = true;
      return false;
    }
    if (n >= static_cast<std::size_t>(kMaxTenants)) return true;
    if (!keep) {
      TenantRecord copy = r;
      if (each) each(copy);
      return true;
    }
    if (out.records.empty()) out.records.reserve(static_cast<std::size_t>(std::max(counted->count(), 1)));
    out.records.push_back(r);
    if (each) each(out.records.back());
    return true;
  };
  RegisterDecoder decoder(
      [&out, &take](const TenantRecord& r) {
        const bool taken = take(r);
        out.tenants += taken;
        return taken;
      },
      [&out](std::size_t offset) { out.loneCRs.push_back(offset); });
  counted = &decoder;
  if (toTheEnd) {
    decoder.readPastCount([&out, &take](const TenantRecord& r) {
      const bool taken = take(r);
      out.uncounted += taken;
      return taken;
    });
  } else {
    decoder.readPastCount();
  }
  std::vector<std::uint8_t> chunk(65536);
  bool ok = true;
  while (!none && (decoder.wantsMore() || (toTheEnd && out.fileBytes - decoder.consumed() < kTailLimit))) {
    const ssize_t n = onServer ? static_cast<ssize_t>(served.copy(reinterpret_cast<char*>(chunk.data()), chunk.size(), servedAt))
                               : in.read(chunk.data(), chunk.size());
    if (onServer) servedAt += static_cast<std::size_t>(n);
    if (n < 0) {
      Fail(name, in.failureText());
      ok = false;
      break;
    }
    if (n == 0) break;
    out.fileBytes += static_cast<std::size_t>(n);
    decoder.feed(chunk.data(), static_cast<std::size_t>(n));
    if (pieceRead && !none && !pieceRead()) {
      ok = false;
      break;
    }
  }
  if (toTheEnd && ok && !none && out.fileBytes - decoder.consumed() >= kTailLimit) out.trailingMore = true;
  if (!ok) return false;
  decoder.finish();
  const RegisterSurvey survey = decoder.survey();
  if (JudgeRegister(survey) == RegisterVerdict::kNotARegister) {
    Fail(name, _("not a register file"));
    return false;
  }
  out.hasCount = survey.hasCount;
  out.count = survey.count;
  if (toTheEnd) out.uncounted = survey.uncounted;
  out.partialBytes = survey.partialBytes;
  out.trailingBytes = out.fileBytes - decoder.consumed();
  out.tailBytes = survey.tailBytes;
  return true;
}

int WholeOrTold(const std::string& path, const RegisterRead& reg) {
  if (reg.whole()) return kOk;
  return Fail(Shown(path), i18n::Format(ngettext("the count says %s tenant, the file holds %s ('tenants-file check' tells more)",
                                                 "the count says %s tenants, the file holds %s ('tenants-file check' tells more)",
                                                 static_cast<unsigned long>(reg.count < 0 ? 0 : reg.count)),
                                        {std::to_string(reg.count), std::to_string(reg.tenants)}));
}

bool HasLastName(const TenantRecord& r, const std::string& lastName) {
  // a name with a character that code page 866 lacks is no one's, not the rest of it
  const std::string name = cp866::fromUtf8(lastName);
  return FieldText(r.zLastName) == name && cp866::toUtf8(name) == lastName;
}

std::string Who(int n, const TenantRecord& r) {
  return i18n::Format(_("tenant %s (%s)"), {std::to_string(n), Utf8Text(r.zLastName)});
}

bool WriteOutput(const std::string& path, std::string_view bytes, bool replace) {
  OutputFile out(path, replace);
  return out.write(bytes) && out.commit();
}

OutputFile::OutputFile(std::string path, bool replace, bool tellLater)
    : path_(std::move(path)), replace_(replace), tellLater_(tellLater) {}

bool OutputFile::open() {
  if (failed_) return false;
  if (opened_) return true;
  opened_ = true;
  if (path_ == "-") return true;
  if (ServerRegisterName(path_)) {  // never a file of that name
    failed_ = true;
    untoldFile_ = path_;
    untold_ = _("a register on the server is written with 'tenants-file copy' or 'import'");
    if (!tellLater_) tell();
    return false;
  }
  NamedFileRules rules;
  rules.onPurpose = true;  // named with -o: a FIFO with a reader or a device takes the bytes
  way_ = OutputWayFor(path_, replace_);
  switch (way_) {
    case OutputWay::kNew:
      rules.createOnly = true;
      return writer_.open(path_, rules) || failed();
    case OutputWay::kReplace:
    case OutputWay::kInto:
      return writer_.open(path_, rules) || failed();
    case OutputWay::kKept:
      errno = EEXIST;
      break;
    case OutputWay::kFolder:
      errno = EISDIR;
      break;
  }
  return failed();
}

bool OutputFile::rewritable() const {
  return opened_ && !failed_ && path_ != "-" && !writer_.intoSpecial();
}

bool OutputFile::failed() {
  failed_ = true;
  std::string file = path_, what;
  if (path_ == "-") {
    file = _("standard output");
    what = ErrnoText();
  } else if (errno == EEXIST) {
    what = _("exists; --force replaces it");
  } else if (errno == EPERM && way_ != OutputWay::kNew) {  // a write-protected file
    what = _("is write-protected, and is never replaced");
  } else {
    what = WriteErrorText();
  }
  if (tellLater_) {
    untoldFile_ = file;
    untold_ = what;
  } else {
    Fail(file, what);
  }
  return false;
}

void OutputFile::tell() {
  if (!untold_.empty()) Fail(untoldFile_, untold_);
  untold_.clear();
}

bool OutputFile::write(std::string_view bytes) {
  if (!open()) return false;
  if (path_ == "-") return WriteAll(STDOUT_FILENO, bytes) || failed();
  return writer_.write(bytes) || failed();
}

bool OutputFile::writeAt(off_t offset, std::string_view bytes) {
  if (!open()) return false;
  return writer_.writeAt(offset, bytes) || failed();
}

bool OutputFile::readAt(off_t offset, char* data, std::size_t size) {
  if (!open()) return false;
  return writer_.readAt(offset, data, size) || failed();
}

bool OutputFile::commit() {
  if (!open()) return false;
  if (path_ == "-") return true;
  return writer_.commit() || failed();
}

bool LockForWriting(const std::string& path, WriterLock& lock) {
  // the server keeps its own registers' writers apart
  if (path == "-" || ServerRegisterName(path) || lock.take(path)) return true;
  Fail(path, _("another program is writing it; nothing written"));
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
