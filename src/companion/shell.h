// shell.h: what the commands of tenants-file share: messages on stderr, reading a register
// file, writing an output file atomically, and texts in UTF-8 laid out in terminal cells.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/state_folder.h"
#include "files/named_file.h"
#include "files/output_policy.h"
#include "register/tenant_record.h"
#include "files/writer_lock.h"

// The exit statuses: 0 all went well, 1 a problem with the data or a file, 2 a wrong
// command line.
constexpr int kOk = 0;
constexpr int kDataProblem = 1;
constexpr int kUsage = 2;

// A file as messages name it: "-" is "standard input".
std::string Shown(const std::string& path);
// "tenants-file: FILE: what" on stderr; returns kDataProblem.
int Fail(const std::string& file, const std::string& what);
// "tenants-file: what" on stderr.
void Note(const std::string& what);
// The line after a wrong command line of one command: where its help is.
std::string CommandHelpHint(const std::string& command);
// The text of errno.
std::string ErrnoText();
// The text of errno after a file could not be written, naming the refusals of the named-file
// writer (another user's link, a terminal, a device, a FIFO without a reader, a stall, a
// state folder refused for the copy of a write in place).
std::string WriteErrorText();
// Why a folder or a file of the state folder is not used.
std::string StateDoubtReason(StateDoubt why);

// What reading a register file found: the records as the full-screen program loads them
// and what else the file holds.
struct RegisterRead {
  std::vector<TenantRecord> records;  // unless the read was told not to keep them
  std::size_t tenants = 0;            // the records read within the count
  std::size_t uncounted = 0;          // whole records after them (all of them, read to the end)
  bool hasCount = false;       // the file holds the two bytes of the count
  int count = 0;               // the count word, signed
  std::size_t partialBytes = 0;   // image bytes of a record cut off by the file's end
  std::size_t fileBytes = 0;      // bytes read from the file
  std::size_t trailingBytes = 0;  // file bytes after the last record counted
  std::size_t tailBytes = 0;      // the same as image bytes (line ends undone)
  bool trailingMore = false;      // reading stopped before the file's end (a huge tail)
  std::vector<std::size_t> loneCRs;  // image offsets of 0x0D bytes that stand for themselves
  bool whole() const { return static_cast<int>(tenants) == (count < 1 ? 0 : count); }
};

// Reads FILE ("-" is standard input) as the full-screen program reads it; with `toTheEnd`
// the bytes after the counted records are read as well (up to a limit), each whole record
// there as a tenant after the counted ones (the first kMaxTenants of them all). `each` is
// given every record as soon as it is read, while it is fresh in the cache; without `keep`
// the records are only given to it, not stored. `pieceRead` is called after each piece of
// the file has been read and its records given to `each`; when it returns false (it told
// why) the read stops there and fails. False, with the error told, when the file cannot be
// read (also a device, a terminal on standard input, and a FIFO that no program writes to
// or whose writer stops: InputFile) or plainly is not a register (JudgeRegister); in the
// second case `each` was given none.
bool ReadRegisterFile(const std::string& path, RegisterRead& out, bool toTheEnd = false,
                      const std::function<void(TenantRecord&)>& each = nullptr, bool keep = true,
                      const std::function<bool()>& pieceRead = nullptr);

// kOk for a register read whole; for one whose file ended before its count, the problem told
// (check tells more) and kDataProblem.
int WholeOrTold(const std::string& path, const RegisterRead& reg);

// True when the record's last name is exactly `lastName` (UTF-8), as the program's find
// compares: the whole text, case counting.
bool HasLastName(const TenantRecord& r, const std::string& lastName);

// "tenant N (Last name)" for messages.
std::string Who(int n, const TenantRecord& r);

// Writes `bytes` as the file `path` ("-" is standard output) through a new file beside it,
// renamed into place: a failed run leaves nothing behind and an old file intact. An
// existing file is replaced only when `replace` is set (--force), as OutputWayFor rules;
// a FIFO or a device takes the bytes either way. False, with the error told.
bool WriteOutput(const std::string& path, std::string_view bytes, bool replace);

// The same output written as its bytes are made, a piece at a time: standard output, a FIFO
// or a device takes each piece at once; a file is renamed into place only at the commit,
// and keeps its old bytes (or stays away) when the output is dropped without one. Nothing
// is opened before the first write (or open), so a command that fails before it has a byte
// to write leaves the name alone. Each step is false with the error told; after a failure
// nothing more is written. With `tellLater` a failure is kept, not told, until tell(): a
// command with more to say first says it in its own order.
class OutputFile {
 public:
  OutputFile(std::string path, bool replace, bool tellLater = false);
  bool open();
  // A file whose bytes may still be read back and written again (writeAt, readAt) before
  // the commit: not standard output, a FIFO or a device, nor a name that takes no file.
  bool rewritable() const;
  bool write(std::string_view bytes);
  bool writeAt(off_t offset, std::string_view bytes);
  bool readAt(off_t offset, char* data, std::size_t size);
  bool commit();
  void tell();

 private:
  bool failed();  // tells why the last step of the writer failed, or keeps it for tell()

  std::string path_;
  bool replace_;
  bool tellLater_;
  bool opened_ = false;
  bool failed_ = false;
  OutputWay way_ = OutputWay::kNew;
  NamedFileWriter writer_;
  std::string untoldFile_, untold_;  // a failure kept for tell()
};

// Takes the writers' lock for the register `path` (nothing for "-", standard output): every
// writer of a register holds it while it reads what it builds on and writes. False, with
// "another program is writing it; nothing written" told, when another writer keeps it for
// all the wait (TENANTS_LOCK_WAIT).
bool LockForWriting(const std::string& path, WriterLock& lock);

// A field's text up to its NUL in UTF-8: every byte one character (control bytes as their
// pictures, so nothing reaches a terminal raw).
template <std::size_t N>
std::string Utf8Text(const char (&field)[N]);

// The number of terminal cells a UTF-8 text takes: one a character.
std::size_t Cells(const std::string& utf8);

// Rows of cells printed in aligned columns, each as wide as its widest cell, two blanks
// between; the first row is the header. Columns marked in `right` are aligned right.
std::string Columns(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right);

// ---------------------------------------------------------------- inline

std::string Utf8Of(const std::string& cp866);

template <std::size_t N>
std::string Utf8Text(const char (&field)[N]) {
  return Utf8Of(FieldText(field));
}
