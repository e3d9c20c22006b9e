// print FILE.txt...: receipt files already written, on paper again with the numbers they
// have, through the paper program.
#include <memory>
#include <string>
#include <vector>

#include "subcommands.h"
#include "paper_runs.h"
#include "base/i18n.h"
#include "shell.h"

namespace {

struct PrintOptions {
  std::vector<std::string> files;
  PaperOptions paper;
};

int runPrint(PrintOptions o) {
  if (o.paper.pdf.empty()) o.paper.print = true;  // print is for the printer unless --pdf says a file
  PaperCommand onPaper("text", o.paper, o.files);
  if (!onPaper.start()) return kDataProblem;
  return onPaper.finish();
}

}  // namespace

Command AddPrintCommand(CLI::App& app) {
  auto o = std::make_shared<PrintOptions>();
  CLI::App* print = app.add_subcommand("print", _("receipt files on the printer again, or in a PDF"));
  print->add_option("FILE", o->files, _("receipt files (code page 866, as F5 and receipts write them)"))->required();
  AddPaperOptions(print, o->paper, _("write them into this PDF file instead (- for standard output)"), false);
  print->footer(_(
      "Each receipt file is put on paper as a receipt of its own, three to an A4 page, with\n"
      "the number it has: a receipt printed again is never numbered again. Without --pdf\n"
      "they go to the printer."));
  return {print, [o] { return runPrint(*o); }};
}
