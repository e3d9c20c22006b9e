// pdf_reader.h: a PDF as a reader gets it, through poppler's tools and zbar: its text, its
// pages, its fonts and the payment codes on its pages.
#pragma once

#include <string>
#include <vector>

namespace pdf {

// The standard output of a command run with `args` (no shell; its standard error thrown
// away), and its exit status.
std::string Output(const std::vector<std::string>& args, int* status = nullptr);

// pdftotext of the whole file (UTF-8), in reading order, or with -layout.
std::string Text(const std::string& file, bool layout = false);
// pdfinfo's page count; -1 when the file is no PDF.
int Pages(const std::string& file);
// pdffonts' rows: "name type encoding emb sub uni ..." of each font.
std::vector<std::string> Fonts(const std::string& file);
// The QR codes zbarimg finds on page `page` (from 1) rendered at 300 dpi, as a printer
// prints it, in its order.
std::vector<std::string> Codes(const std::string& file, int page);
// The text split at blanks and line ends.
std::vector<std::string> Words(const std::string& text);

}  // namespace pdf
