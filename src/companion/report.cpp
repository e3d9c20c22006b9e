// report FILE --pdf OUT: the month on paper for the accountant, made by the paper program.
#include <memory>
#include <string>

#include "subcommands.h"
#include "paper_runs.h"
#include "base/i18n.h"
#include "shell.h"

namespace {

struct ReportOptions {
  std::string file;
  PaperOptions paper;
};

int runReport(const ReportOptions& o) {
  if (!WantsPaper(o.paper)) {
    Note(_("report needs --pdf FILE or --print"));
    return kUsage;
  }
  PaperCommand onPaper("report", o.paper);
  if (!onPaper.check()) return kDataProblem;
  RegisterRead reg;
  if (!onPaper.start()) return kDataProblem;
  // each tenant goes on as it is read: the register is never held here as well
  const bool read = ReadRegisterFile(o.file, reg, false, [&](TenantRecord& r) { onPaper.run().send(r, 0); }, false);
  if (!read) {
    onPaper.run().abandon();
    onPaper.finish();
    return kDataProblem;
  }
  const int made = onPaper.finish();
  const int whole = WholeOrTold(o.file, reg);
  return made != kOk ? made : whole;
}

}  // namespace

Command AddReportCommand(CLI::App& app) {
  auto o = std::make_shared<ReportOptions>();
  CLI::App* report = app.add_subcommand("report", _("the month's report as a PDF: totals, charts, every tenant"));
  report->add_option("FILE", o->file, _("the register file (- for standard input)"))->required();
  AddPaperOptions(report, o->paper, _("write the report into this PDF file (- for standard output)"), false);
  report->footer(_(
      "The number of tenants, how many receive each service and its sum, the total to\n"
      "collect, a chart of the services' sums and one of the sums by street (the address\n"
      "up to its house number), then every tenant in a table; A4 pages, numbered, with the\n"
      "date and the office."));
  return {report, [o] { return runReport(*o); }};
}
