// list FILE: one aligned line per tenant, in list order.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "subcommands.h"
#include "base/i18n.h"
#include "register/tenant_fields.h"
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
    // The fields that have a heading (the answers have none: the letters show them), the
    // texts first and the numbers last, aligned right. The headings are in the reader's
    // language and in UTF-8 like the names below them, whatever the locale's character set.
    std::vector<const TenantField*> listed;
    for (const FieldKind kind : {FieldKind::kText, FieldKind::kLetters, FieldKind::kTariff,
                                 FieldKind::kSum, FieldKind::kAnswer})
      for (const TenantField& f : kTenantFields)
        if (f.kind == kind && !f.heading.empty()) listed.push_back(&f);
    // TRANSLATORS: list's heading of the tenants' numbers
    std::vector<std::vector<std::string>> rows(1, {i18n::Utf8(_("No"))});
    std::vector<bool> right = {true};
    for (const TenantField* f : listed) {
      rows[0].push_back(i18n::Utf8(i18n::Text(f->heading)));
      right.push_back(f->kind == FieldKind::kTariff || IsWord(f->kind));
    }
    int n = 0;
    for (const TenantRecord& r : reg.records) {
      std::vector<std::string>& row = rows.emplace_back(1, std::to_string(++n));
      for (const TenantField* f : listed)
        row.push_back(IsText(f->kind) ? Utf8Of(FieldText(FieldBytes(r, *f), f->size))
                                      : std::to_string(FieldWord(r, *f)));
    }
    out = Columns(rows, right);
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
  list->add_option(_("FILE"), o->file, _("the register file (- for standard input)"))->required();
  list->add_flag("--count", o->count, _("print only the number of tenants"));
  return {list, [o] { return runList(*o); }};
}
