// The month's report: the totals, two charts, then every tenant in a table whose header
// stands on each of its pages.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "paper.h"
#include "base/cp866.h"
#include "base/i18n.h"
#include "register/tenant_fields.h"

namespace {

constexpr double kMargin = 18 * kMm;
constexpr double kRow = 13.0;               // a table row, in points
constexpr int kStreetsCharted = 15;         // the rest of the streets are one bar
constexpr std::size_t kServiceCount = 3;

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == ',')) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

// The address up to its house number: the text before its first digit, without the comma
// and blanks before it ("ул. Мира, 1" is "ул. Мира"); an address without a digit whole.
std::string streetOf(const TenantRecord& r) {
  const std::string addr = FieldText(r.zAddr);
  const std::size_t digit = addr.find_first_of("0123456789");
  std::string street = trimmed(digit == std::string::npos ? addr : addr.substr(0, digit));
  return street.empty() ? std::string() : cp866::toUtf8(street);
}

struct Totals {
  long tenants = 0;
  long total = 0;
  std::array<long, kServiceCount> receivers {}, sums {};
  std::map<std::string, long> streets;
};

const TenantField* serviceFields[kServiceCount] = {};
// The report is the office's own paper, in Russian in any locale as the receipts are.
const char* const kServiceNames[kServiceCount] = {"Газ", "Вода", "Свет"};

void findServiceFields() {
  std::size_t answer = 0;
  for (const TenantField& f : kTenantFields)
    if (f.kind == FieldKind::kAnswer && answer < kServiceCount) serviceFields[answer++] = &f;
}

void footer(Pen& pen, const PaperHeading& h, int page, int pages) {
  pen.font("DejaVu Sans 8");
  const double y = kPageHeight - 12 * kMm;
  std::string left = h.made;
  if (!h.office.empty()) left = h.office + " · " + left;
  pen.fitted(kMargin, y, left, kPageWidth / 2);
  pen.right(kPageWidth - kMargin, y,
            "страница " + std::to_string(page) + " из " + std::to_string(pages));
}

// Bars from the left edge at x, one a row: a label, the bar, its value.
void horizontalBars(cairo_t* cr, Pen& pen, double x, double y, double width,
                    const std::vector<std::pair<std::string, long>>& bars) {
  long most = 1;
  for (const auto& b : bars) most = std::max(most, b.second);
  const double labelWidth = 55 * kMm, valueWidth = 22 * kMm;
  const double barMax = width - labelWidth - valueWidth;
  pen.font("DejaVu Sans 8");
  for (const auto& [label, value] : bars) {
    pen.fitted(x, y, label, labelWidth - 2 * kMm);
    const double w = value > 0 ? barMax * static_cast<double>(value) / static_cast<double>(most) : 0;
    cairo_set_source_rgb(cr, 0.35, 0.45, 0.65);
    cairo_rectangle(cr, x + labelWidth, y + 1.5, std::max(w, 0.5), kRow - 4);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pen.right(x + width, y, std::to_string(value));
    y += kRow;
  }
}

// Three columns over the baseline at y, each with its sum on top and its name below.
void serviceBars(cairo_t* cr, Pen& pen, double x, double y, double height, const Totals& t) {
  long most = 1;
  for (long s : t.sums) most = std::max(most, s);
  const double column = 30 * kMm, gap = 15 * kMm;
  pen.font("DejaVu Sans 9");
  for (std::size_t s = 0; s < kServiceCount; ++s) {
    const double h = t.sums[s] > 0 ? height * static_cast<double>(t.sums[s]) / static_cast<double>(most) : 0;
    const double cx = x + static_cast<double>(s) * (column + gap);
    cairo_set_source_rgb(cr, 0.35, 0.45, 0.65);
    cairo_rectangle(cr, cx, y - h, column, std::max(h, 0.5));
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const std::string sum = std::to_string(t.sums[s]);
    pen.text(cx + (column - pen.width(sum)) / 2, y - h - pen.lineHeight(), sum);
    const std::string name = kServiceNames[s];
    pen.text(cx + (column - pen.width(name)) / 2, y + 2, name);
  }
  cairo_set_line_width(cr, 0.5);
  cairo_move_to(cr, x - 3 * kMm, y);
  cairo_line_to(cr, x + 3 * column + 2 * gap + 3 * kMm, y);
  cairo_stroke(cr);
}

void summaryPage(Document& doc, const PaperHeading& h, const Totals& t, int pages) {
  cairo_t* cr = doc.cr();
  Pen pen(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  double y = kMargin;
  pen.font("DejaVu Sans Bold 15");
  pen.text(kMargin, y, "Отчёт за месяц: " + MonthInRussian(h.month));
  y += pen.lineHeight() * 1.3;
  pen.font("DejaVu Sans 10");
  if (!h.office.empty()) {
    pen.text(kMargin, y, h.office);
    y += pen.lineHeight();
  }
  pen.text(kMargin, y, "Составлен: " + h.made);
  y += pen.lineHeight() * 2;

  const double valueX = kMargin + 90 * kMm, sumX = kMargin + 130 * kMm;
  pen.font("DejaVu Sans 10");
  pen.text(kMargin, y, "Квартиросъёмщиков");
  pen.right(valueX, y, std::to_string(t.tenants));
  y += pen.lineHeight() * 1.6;
  pen.font("DejaVu Sans Bold 10");
  pen.text(kMargin, y, "Услуга");
  pen.right(valueX, y, "Получают");
  pen.right(sumX, y, "Сумма");
  y += pen.lineHeight() * 1.2;
  pen.font("DejaVu Sans 10");
  for (std::size_t s = 0; s < kServiceCount; ++s) {
    pen.text(kMargin, y, kServiceNames[s]);
    pen.right(valueX, y, std::to_string(t.receivers[s]));
    pen.right(sumX, y, std::to_string(t.sums[s]));
    y += pen.lineHeight();
  }
  y += pen.lineHeight() * 0.4;
  pen.font("DejaVu Sans Bold 10");
  pen.text(kMargin, y, "Итого к сбору");
  pen.right(sumX, y, std::to_string(t.total));
  y += pen.lineHeight() * 2.5;

  pen.font("DejaVu Sans Bold 11");
  pen.text(kMargin, y, "Суммы по услугам");
  y += pen.lineHeight() + 16 * kMm;
  serviceBars(cr, pen, kMargin + 10 * kMm, y + 40 * kMm, 40 * kMm, t);
  y += 40 * kMm + 14 * kMm;

  pen.font("DejaVu Sans Bold 11");
  pen.text(kMargin, y, "Суммы по улицам");
  y += pen.lineHeight() * 1.5;
  std::vector<std::pair<std::string, long>> streets(t.streets.begin(), t.streets.end());
  std::stable_sort(streets.begin(), streets.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (streets.size() > static_cast<std::size_t>(kStreetsCharted)) {
    long rest = 0;
    for (std::size_t i = kStreetsCharted - 1; i < streets.size(); ++i) rest += streets[i].second;
    const std::size_t others = streets.size() - (kStreetsCharted - 1);
    streets.resize(kStreetsCharted - 1);
    streets.emplace_back("прочие улицы: " + std::to_string(others), rest);
  }
  for (auto& s : streets)
    if (s.first.empty()) s.first = "(без улицы)";
  horizontalBars(cr, pen, kMargin, y, kPageWidth - 2 * kMargin, streets);
  footer(pen, h, 1, pages);
}

struct Column {
  const char* title;
  double width;  // in mm
  bool right;
};
const Column kColumns[] = {
    {"№", 12, true},        {"Фамилия", 24, false}, {"Имя", 21, false},  {"Отчество", 24, false},
    {"Адрес", 33, false},   {"Услуги", 16, false},  {"Газ", 10, true},   {"Вода", 10, true},
    {"Свет", 10, true},     {"Сумма", 13, true},
};

void row(Pen& pen, double y, const std::vector<std::string>& cells) {
  double x = kMargin;
  for (std::size_t c = 0; c < std::size(kColumns); ++c) {
    const double w = kColumns[c].width * kMm;
    if (kColumns[c].right) pen.right(x + w - 1.5 * kMm, y, cells[c]);
    else pen.fitted(x, y, cells[c], w - 1.5 * kMm);
    x += w;
  }
}

void tableHeader(cairo_t* cr, Pen& pen, double y) {
  pen.font("DejaVu Sans Bold 8");
  std::vector<std::string> titles;
  for (const Column& c : kColumns) titles.push_back(c.title);
  row(pen, y, titles);
  cairo_set_line_width(cr, 0.5);
  cairo_move_to(cr, kMargin, y + kRow - 1);
  cairo_line_to(cr, kPageWidth - kMargin, y + kRow - 1);
  cairo_stroke(cr);
  pen.font("DejaVu Sans 8");
}

}  // namespace

int MakeReport(Document& doc, const PaperHeading& h) {
  findServiceFields();
  Totals t;
  std::vector<TenantRecord> tenants;
  if (!ReadItems([&](const TenantRecord& r, std::uint32_t) {
        tenants.push_back(r);
        ++t.tenants;
        t.total += r.zMonthInfo;
        for (std::size_t s = 0; s < kServiceCount; ++s)
          if (FieldWord(r, *serviceFields[s]) == TRUE) {
            ++t.receivers[s];
            t.sums[s] += TariffValue(TariffOf(r, *serviceFields[s]->service));
          }
        t.streets[streetOf(r)] += r.zMonthInfo;
      }))
    return kDataProblem;

  const double top = kMargin, bottom = kPageHeight - 20 * kMm;
  const int perPage = static_cast<int>((bottom - top) / kRow) - 1;
  const int tablePages = tenants.empty() ? 0 : static_cast<int>((tenants.size() + perPage - 1) / perPage);
  const int pages = 1 + tablePages;
  summaryPage(doc, h, t, pages);

  Pen pen(doc.cr());
  int page = 1;
  double y = bottom;
  int n = 0;
  for (const TenantRecord& r : tenants) {
    if (y + kRow > bottom) {
      doc.nextPage();
      ++page;
      cairo_set_source_rgb(doc.cr(), 0, 0, 0);
      footer(pen, h, page, pages);
      y = top;
      tableHeader(doc.cr(), pen, y);
      y += kRow;
    }
    ++n;
    row(pen, y, {std::to_string(n), Utf8Text(r.zLastName), Utf8Text(r.zFirstName), Utf8Text(r.zName),
                 Utf8Text(r.zAddr), Utf8Text(r.zUVal), Utf8Text(r.zTar.gaz), Utf8Text(r.zTar.water),
                 Utf8Text(r.zTar.light), std::to_string(r.zMonthInfo)});
    y += kRow;
  }
  return doc.close() ? kOk : kDataProblem;
}
