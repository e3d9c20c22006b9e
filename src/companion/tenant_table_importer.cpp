// tenant_table_importer.cpp: records from the rows of a table, the header first, each row
// checked as the entry would take it.
#include "tenant_table.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/i18n.h"

namespace table {

namespace {

int columnOf(std::string_view name) {
  for (std::size_t c = 0; c < kColumns.size(); ++c)
    if (kColumns[c] == name) return static_cast<int>(c);
  return -1;
}

// The separator a header was written with when it is not the one it was read with: no name
// is a column, but two or more are once the names are split at it. '\0' otherwise.
char delimiterOf(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (columnOf(name) >= 0) return '\0';
  for (const char other : {';', ',', '\t', '|'}) {
    int known = 0;
    for (std::string_view name : names)
      for (std::size_t from = 0; from <= name.size();) {
        std::size_t to = name.find(other, from);
        if (to == std::string_view::npos) to = name.size();
        known += columnOf(name.substr(from, to - from)) >= 0;
        from = to + 1;
      }
    if (known >= 2) return other;
  }
  return '\0';
}


}  // namespace

Importer::Importer(Report report, bool ignoreExtra, int room, Keep keep)
    : report_(std::move(report)), ignoreExtra_(ignoreExtra), room_(room), keep_(std::move(keep)) {
  at_.fill(-1);
  // Room for every record that can be kept, so none is copied as the rows come: pages that
  // no record reaches are never touched, and cost no memory.
  if (!keep_) records_.reserve(static_cast<std::size_t>(std::max(room, 0)));
}

void Importer::problem(long line, std::string_view column, const std::string& what) {
  ++problems_;
  const std::string at = std::to_string(line);
  report_(column.empty() ? i18n::Format(_("line %s: %s"), {at, what})
                         : i18n::Format(_("line %s, column %s: %s"), {at, std::string(column), what}));
}

bool Importer::header(long line, const std::vector<std::string>& names) {
  width_ = names.size();
  const long before = problems_;
  if (const char other = delimiterOf(names); other != '\0') {
    problem(line, {}, other == ','    ? _("the file looks comma-separated: leave out --delimiter")
                      : other == '\t' ? _("the file looks tab-separated: --delimiter $'\\t' reads it")
                                      : i18n::Format(_("the file looks %s-separated: --delimiter '%s' reads it"),
                                                     {std::string(1, other), std::string(1, other)}));
    return false;
  }
  for (std::size_t f = 0; f < names.size(); ++f) {
    const int c = columnOf(names[f]);
    if (c < 0) {
      if (!ignoreExtra_)
        problem(line, {}, i18n::Format(_("unknown column \"%s\" (--ignore-extra leaves such columns out)"),
                                       {Shown(names[f])}));
    } else if (at_[c] >= 0) {
      problem(line, {}, i18n::Format(_("column \"%s\" twice"), {names[f]}));
    } else {
      at_[c] = static_cast<int>(f);
    }
  }
  // The derived columns may be left out: import computes them.
  for (std::size_t c = 0; c < kTenantFieldCount; ++c)
    if (IsTyped(kTenantFields[c].kind) && at_[c] < 0)
      problem(line, {}, i18n::Format(_("no column \"%s\""), {std::string(kColumns[c])}));
  return problems_ == before;
}

bool Importer::text(long line, std::string_view column, std::string_view utf8,
                    std::size_t most, char* bytes, std::size_t& n) {
  std::string why;
  if (TextBytes(utf8, most, bytes, n, why)) return true;
  problem(line, column, why);
  return false;
}

void Importer::row(long line, const std::vector<std::string>& fields) {
  std::vector<std::string_view> views(fields.begin(), fields.end());
  row(line, views.data(), views.size());
}

void Importer::row(long line, const std::string_view* fields, std::size_t size) {
  ++rows_;
  if (size != width_) {
    problem(line, {}, i18n::Format(ngettext("%s field, the header has %s", "%s fields, the header has %s", size),
                                   {std::to_string(size), std::to_string(width_)}));
    return;
  }
  const long before = problems_;
  static const TenantRecord kBlank = BlankRecord();  // made once, copied for every row
  TenantRecord r = kBlank;
  std::size_t n = 0;
  // The texts and the answers, then the tariffs of the services received, in the entry's
  // order.
  ServiceAnswer answers[kServices] = {};
  ForEachField([&](auto field) {
    const TenantField& f = field.row();
    if constexpr (field.kind == FieldKind::kText) {
      // converted into the field itself, as PutText would copy it there: the blank record's
      // bytes stay behind the text's NUL, and an empty text leaves the field as it is (a
      // text refused leaves the record unkept)
      char* bytes = FieldBytes(r, field);
      if (text(line, f.column, fields[at_[field.index]], field.size - 1, bytes, n) && n > 0) bytes[n] = '\0';
    } else if constexpr (field.kind == FieldKind::kAnswer) {
      const std::string_view answer = fields[at_[field.index]];
      const auto s = static_cast<std::size_t>(*f.service);
      answers[s] = AnswerOf(answer);
      if (answers[s] == ServiceAnswer::kYes)
        ReceiveService(r, *f.service);
      else if (answers[s] == ServiceAnswer::kNone)
        problem(line, f.column, NoAnswer(answer));
    }
  });
  // A tariff is digits only, so it is its own code page 866 text. Under an answer that is
  // none, only the tariff's own text is checked: the answer's problem is already told.
  ForEachField([&](auto field) {
    const TenantField& f = field.row();
    if constexpr (field.kind == FieldKind::kTariff) {
      const std::string_view tariff = fields[at_[field.index]];
      const auto s = static_cast<std::size_t>(*f.service);
      if (answers[s] == ServiceAnswer::kNo && !tariff.empty())
        problem(line, f.column, TariffNotReceived(*f.service));
      else if (!IsTariffText(tariff))
        problem(line, f.column, RefusedTariff(tariff));
      else
        PutText(FieldBytes(r, field), field.size, tariff);
    }
  });
  AddTariffsToSum(r);
  if (problems_ != before || rows_ > room_) return;
  if (keep_)
    keep_(r);
  else
    records_.push_back(r);
}


}  // namespace table
