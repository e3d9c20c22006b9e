// paper.h: the jobs of the paper program: the month's receipts, receipt files printed
// again, and the month's report, each made into one PDF document.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document.h"
#include "payee.h"

// What every receipt and report page says beyond its own lines.
struct PaperHeading {
  std::string month;   // "YYYY-MM"
  std::string office;  // UTF-8, may be ""
  std::string made;    // dd.mm.yyyy
};

// The receipts read from standard input (kPaperItemSize bytes each), three to a page; a
// payment code on each where `payee` is given. Returns the exit status.
int MakeReceipts(Document& doc, const PaperHeading& h, const std::optional<Payee>& payee);

// Receipt text files, code page 866, each laid out as a receipt of its own.
int MakeTextReceipts(Document& doc, const PaperHeading& h, const std::vector<std::string>& files);

// The month's report of the tenants read from standard input.
int MakeReport(Document& doc, const PaperHeading& h);

// Reads the items of standard input, `each` given every one; false, told, when the input
// breaks off inside an item or cannot be read.
bool ReadItems(const std::function<void(const TenantRecord&, std::uint32_t)>& each);

// Draws a payment code of `text` as a square of `side` points at (x, y); false when the text
// cannot be coded.
bool DrawPaymentCode(cairo_t* cr, const std::string& text, double x, double y, double side);
