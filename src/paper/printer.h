// printer.h: a print job on a CUPS destination, its PDF sent as it is made.
#pragma once

#include <string>

// The destination `name` ("" the default one) as CUPS knows it: "" when it is there,
// accepting jobs and not stopped, else what keeps a job from it, in the user's language.
// CUPS takes jobs for a stopped queue and prints them once it is started again, so a stopped
// queue is refused here: a job told as failed must never print later.
std::string PrinterFault(const std::string& name);

// One PDF job. open() checks the destination as PrinterFault does and makes the job;
// write() hands on the document's bytes; finish() ends the document. A job that was made
// and is not finished is cancelled (cancel(), and the destructor), so no failure leaves a
// part of a document queued.
class PrintJob {
 public:
  PrintJob() = default;
  ~PrintJob();
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  bool open(const std::string& name, const std::string& title);
  bool write(const char* data, std::size_t size);
  bool finish();
  void cancel();

  // The fault of the last step that failed, in the user's language.
  const std::string& why() const { return why_; }
  // The destination's name and the job's number, once made.
  const std::string& printer() const { return printer_; }
  int id() const { return id_; }

 private:
  struct Cups;
  Cups* cups_ = nullptr;
  std::string why_, printer_;
  int id_ = 0;
  bool started_ = false;
  bool done_ = false;
};
