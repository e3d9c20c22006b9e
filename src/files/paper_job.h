// paper_job.h: the program that puts receipts and reports on paper, kept apart so that no
// other program loads its libraries: where it is found, how it is run, and the receipts it
// is sent.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "register/tenant_record.h"

// One receipt as the paper program reads it on its standard input: the number, 4 bytes
// little-endian, then the tenant's 96-byte record image. A report is sent its tenants the
// same way, numbered 0.
constexpr std::size_t kPaperItemSize = 4 + kRecordSize;
std::string EncodePaperItem(const TenantRecord& r, std::uint32_t number);
void DecodePaperItem(const char* bytes, TenantRecord& r, std::uint32_t& number);

// The paper program, found from where the running program itself lies (never from PATH or
// the current folder): in an install, PREFIX/libexec/tenants/tenants-paper beside
// PREFIX/bin; in the build tree, src/paper/tenants-paper of the same build. "" with errno
// ENOENT when it is in neither place.
std::string PaperProgram();

// A run of the paper program with `args`: its standard input a pipe the receipts are sent
// through, its standard output and error the caller's, or kept for said() where the caller
// owns a screen; such a run is also put in a session of its own, away from the terminal.
// SIGPIPE is the caller's to hold off (a paper program that stops reading makes send() fail
// with EPIPE). One receipt on the default printer is start({"receipts", "--print"}, true),
// send(record, number), finish(): 0, or said() tells why not.
class PaperRun {
 public:
  PaperRun() = default;
  ~PaperRun();
  PaperRun(const PaperRun&) = delete;
  PaperRun& operator=(const PaperRun&) = delete;

  // Starts it; false, with errno, when it could not be found or started.
  bool start(const std::vector<std::string>& args, bool keepOutput = false);
  // Sends one item; false once the program has stopped reading.
  bool send(const TenantRecord& r, std::uint32_t number);
  // Stops the input short: the program reads a broken end and makes nothing.
  void abandon();
  // Ends the input and waits: the program's exit status, or minus the signal it died of.
  int finish();
  // As finish(), waiting at most `ms` milliseconds: false when the program has not ended by
  // then. It is then let go, to end on its own (it is not stopped: it may be in the middle
  // of handing a job to the printer), and it is reaped when it ends, never left a zombie.
  bool finishWithin(int ms, int& status);
  // What it wrote to its standard output and error, when they were kept.
  std::string said() const;

 private:
  void endInput();

  pid_t pid_ = -1;
  int in_ = -1;
  int kept_ = -1;  // a memory file its output went to
  std::string pending_;  // items not yet written, sent in pieces of some pages
};
