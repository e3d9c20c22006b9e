// The month's receipts on A4: three to a page, each a third of the sheet, cut lines between.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "paper.h"
#include "base/cp866.h"
#include "base/i18n.h"
#include "files/paper_job.h"
#include "register/receipt.h"
#include "files/receipt_file.h"

namespace {

constexpr int kPerPage = 3;
constexpr double kSlot = kPageHeight / kPerPage;  // 99 mm: a third of A4, the size of a DL envelope
constexpr double kMargin = 15 * kMm;
constexpr double kCodeSide = 36 * kMm;

// The dashed line across the sheet at `y` with scissors at its left end.
void cutLine(cairo_t* cr, Pen& pen, double y) {
  cairo_save(cr);
  const double dash[] = {4.0, 3.0};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_line_width(cr, 0.5);
  cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
  cairo_move_to(cr, 8 * kMm, y);
  cairo_line_to(cr, kPageWidth - 5 * kMm, y);
  cairo_stroke(cr);
  cairo_restore(cr);
  pen.font("DejaVu Sans 9");
  pen.text(2.5 * kMm, y - pen.lineHeight() / 2, "\u2702");
}

// One receipt in the slot whose top is `top`: the heading (office, month, date made), the
// receipt's own lines in a fixed-width face, so that its columns stand as in the text file,
// and the payment code with its payee at the right.
void DrawReceipt(cairo_t* cr, Pen& pen, const PaperHeading& h, double top, const std::vector<std::string>& lines,
                 const std::string& code, const std::optional<Payee>& payee) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  double y = top + 10 * kMm;
  pen.font("DejaVu Sans Bold 11");
  if (!h.office.empty()) pen.fitted(kMargin, y, h.office, kPageWidth - 2 * kMargin - 60 * kMm);
  pen.font("DejaVu Sans 9");
  pen.right(kPageWidth - kMargin, y, "Месяц: " + MonthInRussian(h.month));
  pen.right(kPageWidth - kMargin, y + pen.lineHeight(), "Составлена: " + h.made);
  y += 2.5 * pen.lineHeight();
  pen.font("DejaVu Sans Mono 10");
  const double line = pen.lineHeight() * 1.15;
  for (const std::string& l : lines) {
    pen.text(kMargin, y, l);
    y += line;
  }
  if (!payee) return;
  const double codeX = kPageWidth - kMargin - kCodeSide, codeY = top + 26 * kMm;
  if (!code.empty()) DrawPaymentCode(cr, code, codeX, codeY, kCodeSide);
  pen.font("DejaVu Sans 8");
  const double small = pen.lineHeight();
  double py = top + kSlot - 8 * kMm - 3 * small;
  pen.fitted(kMargin, py, "Получатель: " + payee->name + ", ИНН " + payee->payeeInn,
             kPageWidth - 2 * kMargin);
  py += small;
  pen.fitted(kMargin, py, "Счёт " + payee->personalAcc + " в " + payee->bankName,
             kPageWidth - 2 * kMargin);
  py += small;
  pen.fitted(kMargin, py, "БИК " + payee->bic + ", корр. счёт " + payee->correspAcc,
             kPageWidth - 2 * kMargin);
}

// Puts receipts on pages as they come: a page is drawn and handed on once its three slots
// are full, so that the memory is one page's whatever the register's size.
class ReceiptPages {
 public:
  ReceiptPages(Document& doc, const PaperHeading& h) : doc_(doc), h_(h), pen_(doc.cr()) {}

  void add(const std::vector<std::string>& lines, const std::string& code, const std::optional<Payee>& payee) {
    if (slot_ == kPerPage) {
      doc_.nextPage();
      slot_ = 0;
    }
    if (slot_ > 0) cutLine(doc_.cr(), pen_, slot_ * kSlot);
    DrawReceipt(doc_.cr(), pen_, h_, slot_ * kSlot, lines, code, payee);
    ++slot_;
    ++count_;
  }
  int count() const { return count_; }

 private:
  Document& doc_;
  const PaperHeading& h_;
  Pen pen_;
  int slot_ = 0;
  int count_ = 0;
};

}  // namespace

bool ReadItems(const std::function<void(const TenantRecord&, std::uint32_t)>& each) {
  std::string buf(kPaperItemSize * 512, '\0');
  std::size_t have = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &buf[have], buf.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(_("standard input"), ErrnoText());
      return false;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    std::size_t at = 0;
    for (; at + kPaperItemSize <= have; at += kPaperItemSize) {
      TenantRecord r {};
      std::uint32_t number = 0;
      DecodePaperItem(&buf[at], r, number);
      each(r, number);
    }
    buf.erase(0, at);
    buf.resize(kPaperItemSize * 512);
    have -= at;
  }
  // an input broken off inside an item is the sender's way to call the run off: it has told
  // why, and nothing is made
  return have == 0;
}

int MakeReceipts(Document& doc, const PaperHeading& h, const std::optional<Payee>& payee) {
  ReceiptPages pages(doc, h);
  const std::string monthRu = MonthInRussian(h.month);
  const bool read = ReadItems([&](const TenantRecord& r, std::uint32_t number) {
    std::vector<std::string> lines;
    for (const std::string& l : ReceiptLines(r, number)) lines.push_back(ScreenText(l));
    std::string code, why;
    if (payee) {
      code = PaymentText(*payee, r, number, monthRu, why);
      if (code.empty())
        Note(i18n::Format(_("receipt #%s (%s): no payment code: %s"),
                          {std::to_string(number), Utf8Text(r.zLastName), why}));
    }
    pages.add(lines, code, payee);
  });
  // a broken input makes nothing: the document is dropped unclosed, its job cancelled
  if (!read) return kDataProblem;
  if (pages.count() == 0) {
    Note(_("no receipt to put on paper"));
    return kDataProblem;
  }
  return doc.close() ? kOk : kDataProblem;
}

int MakeTextReceipts(Document& doc, const PaperHeading& h, const std::vector<std::string>& files) {
  ReceiptPages pages(doc, h);
  for (const std::string& file : files) {
    std::string bytes;
    if (!ReadReceiptBytes(file, bytes))  // nothing is printed
      return Fail(file, errno == EFBIG ? _("is larger than any receipt") : ErrnoText());
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= bytes.size()) {
      std::size_t end = bytes.find('\n', start);
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(ScreenText(line));
      start = end + 1;
    }
    pages.add(lines, "", std::nullopt);
  }
  return doc.close() ? kOk : kDataProblem;
}
