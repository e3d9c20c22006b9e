// paper_runs.h: the companion's side of paper: the options of receipts --pdf, report and print,
// and the paper program they run, which alone loads the PDF and printing libraries.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "files/paper_job.h"

struct PaperOptions {
  std::string pdf;
  bool force = false;
  bool print = false;
  std::string printer;
  std::string month, office, payee;
};

// Adds --pdf, --force, --print, --printer, --month and --office (and --payee with
// `payee`) to a command; `pdfHelp` says what --pdf writes.
void AddPaperOptions(CLI::App* app, PaperOptions& o, const char* pdfHelp, bool payee);

// Whether the command asked for paper at all.
inline bool WantsPaper(const PaperOptions& o) { return !o.pdf.empty() || o.print; }

// Runs the paper program's `job` ("receipts", "report", "text") with the options and
// `more` arguments. check() asks it to judge the options, the payee and the printer only,
// before anything is spent on the run; start() begins the run itself, whose input is then
// sent through run(). False, told, when the paper program cannot be run or says no.
class PaperCommand {
 public:
  PaperCommand(std::string job, const PaperOptions& o, std::vector<std::string> more = {});
  bool check();
  bool start();
  PaperRun& run() { return run_; }
  // The paper program's exit status; one that died is told, and 1.
  int finish();

 private:
  std::vector<std::string> args() const;
  std::string job_;
  const PaperOptions& o_;
  std::vector<std::string> more_;
  PaperRun run_;
};
