// copy SOURCE DEST: a register between a file and the server, or between two registers on
// the server, byte for byte: a file copied to the server and back is the same file.
#include <memory>
#include <string>
#include <vector>

#include "subcommands.h"
#include "files/file_read.h"
#include "base/i18n.h"
#include "register/register_content.h"
#include "register/register_file.h"
#include "register/server_name.h"
#include "server_io.h"
#include "shell.h"

namespace {

// A register file is far smaller; more is some other file or a device that never ends.
constexpr std::size_t kMostFileBytes = std::size_t{64} << 20;

struct CopyOptions {
  std::string source, dest;
  bool force = false;
};

// Appends the whole of `path`, or of standard input for "-", to `bytes`. On false the failure has
// already been reported, and `bytes` may hold part of the input.
bool ReadWhole(const std::string& path, std::string& bytes) {
  InputFile in;
  if (!(path == "-" ? in.useStandardInput(false) : in.open(path))) {
    Fail(Shown(path), in.failureText());
    return false;
  }
  std::vector<char> chunk(65536);
  for (;;) {
    const ssize_t n = in.read(chunk.data(), chunk.size());
    if (n < 0) {
      Fail(Shown(path), in.failureText());
      return false;
    }
    if (n == 0) return true;
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
    // Tested after each chunk is added, so an endless input is dropped once it is at most 65536
    // bytes over the limit; a file of exactly 64 MiB (67108864 bytes) still passes.
    if (bytes.size() > kMostFileBytes) {
      Fail(Shown(path), _("too big for a register file"));
      return false;
    }
  }
}

// Goes over the same bytes twice: the decoder's survey decides whether they are a register at all,
// then SplitRegisterFile makes the content to copy. Each false return has been reported here or in
// ReadWhole.
bool ReadFileRegister(const CopyOptions& o, RegisterContent& content) {
  std::string bytes;
  if (!ReadWhole(o.source, bytes)) return false;
  // The records themselves are not used, only the survey taken once the input is finished.
  RegisterDecoder decoder([](const TenantRecord&) { return true; });
  decoder.readPastCount();
  decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  decoder.finish();
  // Only this verdict refuses the file; with any other the copy goes on.
  if (JudgeRegister(decoder.survey()) == RegisterVerdict::kNotARegister) {
    Fail(Shown(o.source), _("not a register file"));
    return false;
  }
  bool exact = false;
  content = SplitRegisterFile(bytes, exact);
  if (exact) return true;
  if (!o.force) {
    Fail(Shown(o.source), _("holds a line end (0x0A) without its 0x0D, which a copy cannot give back; "
                            "--force copies it as the programs read it"));
    return false;
  }
  // Here Fail only prints the notice: its result is dropped and the copy continues.
  Fail(Shown(o.source), _("a line end (0x0A) without its 0x0D is copied as the programs read it"));
  return true;
}

// SOURCE is read completely before DEST is locked or written, so a source that cannot be read
// leaves DEST as it was.
int runCopy(const CopyOptions& o) {
  RegisterContent content;
  if (const std::optional<std::string> from = ServerRegisterName(o.source)) {
    std::string why;
    if (!ReadServerRegister(*from, content, why)) return Fail(o.source, why);
  } else if (!ReadFileRegister(o, content)) {
    return kDataProblem;
  }
  const std::optional<std::string> to = ServerRegisterName(o.dest);
  if (!to) {
    // Declared in this block so that it lives until WriteOutput has returned.
    WriterLock lock;
    if (!LockForWriting(o.dest, lock)) return kDataProblem;
    return WriteOutput(o.dest, JoinRegisterFile(content), o.force) ? kOk : kDataProblem;
  }
  std::string why;
  return WriteServerRegister(*to, content, o.force, why) ? kOk : Fail(o.dest, why);
}

}  // namespace

Command AddCopyCommand(CLI::App& app) {
  // The options are bound by reference and filled in when the command line is parsed, after this
  // function has returned; the copy of the pointer in the returned lambda keeps them alive until
  // then.
  auto o = std::make_shared<CopyOptions>();
  CLI::App* copy = app.add_subcommand("copy", _("a register between a file and the server, byte for byte"));
  copy->footer(_(
      "SOURCE and DEST are each a register file or pg:NAME, a register on the server. The\n"
      "count, every record and whatever the file holds after its counted records are kept,\n"
      "so a file copied to the server and back is the same file. A file with a line end\n"
      "(0x0A) that is not the pair 0x0D 0x0A among its records cannot be given back so, and is\n"
      "copied only with --force. Copying again what DEST holds changes nothing."));
  copy->add_option("SOURCE", o->source, _("the register file (- for standard input) or pg:NAME"))->required();
  copy->add_option("DEST", o->dest, _("the register file or pg:NAME to copy it to"))->required();
  copy->add_flag("--force", o->force, _("replace DEST when it exists; copy a file with a lone 0x0A"));
  return {copy, [o] { return runCopy(*o); }};
}
