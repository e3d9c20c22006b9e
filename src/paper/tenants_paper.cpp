// tenants-paper: receipts and reports as PDF, to a file or a printer. tenants-file runs it
// (receipts --pdf, report, print) and sends it the tenants on its standard input, so that
// no other program loads cairo, pango, CUPS or qrencode.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <CLI/CLI.hpp>

#include "paper.h"
#include "base/i18n.h"

#include <fontconfig/fontconfig.h>

namespace {

struct Options {
  PaperOutput out;
  std::string month, office, payee;
  bool check = false;
  std::vector<std::string> files;
};

// The office's name as set once: the first line of $XDG_CONFIG_HOME/tenants/office (else
// ~/.config/tenants/office); "" when there is none.
std::string officeSetOnce() {
  const std::string payee = PayeeFile("");
  if (payee.empty()) return {};
  std::ifstream in(payee.substr(0, payee.size() - 5) + "office");
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

void addOutput(CLI::App* app, Options& o, bool month) {
  app->add_option("--pdf", o.out.pdf);
  app->add_flag("--force", o.out.force);
  app->add_flag("--print", o.out.print);
  app->add_option("--printer", o.out.printer);
  app->add_option("--office", o.office);
  app->add_flag("--check", o.check);
  if (month) app->add_option("--month", o.month);
}

// The run's heading, the payee and the printer checked; false, told, on a fault.
bool prepare(Options& o, PaperHeading& h, std::optional<Payee>* payee) {
  h.month = o.month.empty() ? CurrentMonth() : o.month;
  if (MonthInRussian(h.month).empty()) {
    Note(i18n::Format(_("--month %s is not a month (YYYY-MM)"), {h.month}));
    return false;
  }
  h.office = o.office.empty() ? officeSetOnce() : o.office;
  h.made = Today();
  if (payee != nullptr) {
    const std::string file = PayeeFile(o.payee);
    std::string why;
    if (!file.empty()) *payee = ReadPayee(file, !o.payee.empty(), why);
    if (!why.empty()) {
      Fail(file, why);
      return false;
    }
  }
  if (o.out.print) {
    const std::string fault = PrinterFault(o.out.printer);
    if (!fault.empty()) {
      Note(fault);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  i18n::StartMessages();
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app("tenants-paper", "tenants-paper");
  app.require_subcommand(1);
  Options o;
  CLI::App* receipts = app.add_subcommand("receipts");
  addOutput(receipts, o, true);
  receipts->add_option("--payee", o.payee);
  CLI::App* text = app.add_subcommand("text");
  addOutput(text, o, true);
  text->add_option("FILE", o.files);
  CLI::App* report = app.add_subcommand("report");
  addOutput(report, o, true);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kOk : kUsage;
  }
  if (o.out.pdf.empty() && !o.out.print) o.out.pdf = "-";

  PaperHeading h;
  std::optional<Payee> payee;
  if (!prepare(o, h, receipts->parsed() ? &payee : nullptr)) return kDataProblem;
  if (o.check) return kOk;
  o.out.title = receipts->parsed() ? "Квитанции " + h.month
              : report->parsed()   ? "Отчёт за месяц " + h.month
                                   : std::string("Квитанции");
  int status = kDataProblem;
  {
    Document doc(o.out);
    if (doc.open())
      status = receipts->parsed() ? MakeReceipts(doc, h, payee)
               : report->parsed() ? MakeReport(doc, h)
                                  : MakeTextReceipts(doc, h, o.files);
    if (status == kOk && (o.out.pdf != "-" || o.out.print))
      std::printf("%s\n", i18n::Format(_("made: %s"), {doc.madeInto()}).c_str());
  }
  // the fonts' caches given back, so that a leak checker sees only what is ours (cairo's
  // own reset is for debugging: it aborts while a font of its cache is still held)
  pango_cairo_font_map_set_default(nullptr);
  FcFini();
  return status;
}
