// list FILE: one aligned line per tenant, in list order.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "register/i18n.h"
#include "shell.h"

namespace {

struct ListOptions {
  std::string file;
  bool count = false;
};

int runList(const ListOptions& o) {
  RegisterRead reg;
  if (!ReadRegisterFile(o.file, reg)) return kDataProblem;
  std::string out;
  if (o.count) {
    out = std::to_string(reg.records.size()) + '\n';
  } else {
    // the headings in UTF-8 like the names below them, whatever the locale's character set
    std::vector<std::vector<std::string>> rows = {
        {i18n::Utf8(_("No")), i18n::Utf8(_("Last name")), i18n::Utf8(_("First name")),
         i18n::Utf8(_("Patronymic")), i18n::Utf8(_("Address")), i18n::Utf8(_("Services")),
         i18n::Utf8(_("Gas")), i18n::Utf8(_("Water")), i18n::Utf8(_("Light")), i18n::Utf8(_("Sum"))}};
    int n = 0;
    for (const TenantRecord& r : reg.records) {
      rows.push_back({std::to_string(++n), Utf8Text(r.zLastName), Utf8Text(r.zFirstName),
                      Utf8Text(r.zName), Utf8Text(r.zAddr), Utf8Text(r.zUVal),
                      Utf8Text(r.zTar.gaz), Utf8Text(r.zTar.water), Utf8Text(r.zTar.light),
                      std::to_string(r.zMonthInfo)});
    }
    out = Columns(rows, {true, false, false, false, false, false, true, true, true, true});
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return WholeOrTold(o.file, reg);
}

}  // namespace

Command AddListCommand(CLI::App& app) {
  auto o = std::make_shared<ListOptions>();
  CLI::App* list = app.add_subcommand("list", _("the tenants, one aligned line each"));
  list->footer(_(
      "One line per tenant in list order under a header line: number, last name, first\n"
      "name, patronymic, address, services (the letters G, W, L), the gas, water and light\n"
      "tariffs and the monthly sum, in columns as wide as their contents."));
  list->add_option("FILE", o->file, _("the register file (- for standard input)"))->required();
  list->add_flag("--count", o->count, _("print only the number of tenants"));
  return {list, [o] { return runList(*o); }};
}
