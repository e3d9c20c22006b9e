// The options of paper and the runs of the paper program.
#include "paper_runs.h"

#include <utility>

#include "base/i18n.h"
#include "shell.h"

void AddPaperOptions(CLI::App* app, PaperOptions& o, const char* pdfHelp, bool payee) {
  app->add_option("--pdf", o.pdf, pdfHelp);
  app->add_flag("--force", o.force, _("replace an existing PDF file"));
  app->add_flag("--print", o.print, _("send the PDF to the printer (CUPS)"));
  app->add_option("--printer", o.printer, _("the printer to send it to (default: the default one)"));
  app->add_option("--month", o.month, _("the month YYYY-MM it is for (default: this one)"));
  app->add_option("--office", o.office, _("the office's name to put on it"));
  if (payee) app->add_option("--payee", o.payee, _("the payee file of the payment code"));
}

namespace {

int told(int status) {
  if (status >= 0) return status;
  Note(i18n::Format(_("the paper program tenants-paper was ended by signal %s"), {std::to_string(-status)}));
  return kDataProblem;
}

}  // namespace

PaperCommand::PaperCommand(std::string job, const PaperOptions& o, std::vector<std::string> more)
    : job_(std::move(job)), o_(o), more_(std::move(more)) {}

std::vector<std::string> PaperCommand::args() const {
  std::vector<std::string> a = {job_};
  const auto add = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    a.push_back(name);
    a.push_back(value);
  };
  add("--pdf", o_.pdf);
  add("--printer", o_.printer);
  add("--month", o_.month);
  add("--office", o_.office);
  if (job_ == "receipts") add("--payee", o_.payee);
  if (o_.force) a.push_back("--force");
  if (o_.print) a.push_back("--print");
  if (!more_.empty()) a.push_back("--");
  a.insert(a.end(), more_.begin(), more_.end());
  return a;
}

bool PaperCommand::check() {
  std::vector<std::string> a = args();
  a.insert(a.begin() + 1, "--check");
  PaperRun probe;
  if (!probe.start(a)) {
    Note(i18n::Format(_("the paper program tenants-paper cannot be run: %s"), {ErrnoText()}));
    return false;
  }
  return told(probe.finish()) == kOk;
}

int PaperCommand::finish() { return told(run_.finish()); }

bool PaperCommand::start() {
  if (run_.start(args())) return true;
  Note(i18n::Format(_("the paper program tenants-paper cannot be run: %s"), {ErrnoText()}));
  return false;
}
