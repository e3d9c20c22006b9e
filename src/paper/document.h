// document.h: a PDF made page by page with cairo and pango, its bytes handed on as they are
// made to the output file and the print job, and the fonts and text drawing the pages share.
#pragma once

#include <map>
#include <string>

// the register's own BOOL before glib's TRUE and FALSE macros, which would garble it
#include "printer.h"
#include "shell.h"

#include <cairo.h>
#include <pango/pangocairo.h>

// A4 in points, as cairo measures.
constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kMm = 72.0 / 25.4;

// Where the PDF goes: a file ("-" standard output) and/or a printer.
struct PaperOutput {
  std::string pdf;  // "" for none
  bool force = false;
  bool print = false;
  std::string printer;
  std::string title;  // the job's name
};

// The document being made. open() makes the print job first (a printer that takes none
// fails before any page is made) and opens the file; the pages are drawn on cr(); close()
// ends the PDF, commits the file and ends the job. A failure at any step cancels the job
// and leaves the file's name as it was; it is told on stderr.
class Document {
 public:
  explicit Document(PaperOutput out);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  bool open();
  cairo_t* cr() { return cr_; }
  // Ends the page drawn and starts the next.
  void nextPage();
  bool close();
  // What close() made, for the line on standard output: "out.pdf", "printer q, job 5".
  std::string madeInto() const;

 private:
  static cairo_status_t take(void* self, const unsigned char* data, unsigned int length);
  bool fail();

  PaperOutput out_;
  OutputFile file_;
  PrintJob job_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool failed_ = false;
  bool told_ = false;
};

// Text drawn through one pango layout: the family and size set, then text placed by its
// top-left corner (or its top-right, aligned right), returning its width in points.
class Pen {
 public:
  explicit Pen(cairo_t* cr);
  ~Pen();
  Pen(const Pen&) = delete;
  Pen& operator=(const Pen&) = delete;

  // "DejaVu Sans Mono 10", "DejaVu Sans Bold 11"
  void font(const char* description);
  double text(double x, double y, const std::string& utf8);
  double right(double x, double y, const std::string& utf8);
  double width(const std::string& utf8);
  // The text cut with "…" to fit `width`, on one line.
  double fitted(double x, double y, const std::string& utf8, double width);
  double lineHeight();

 private:
  cairo_t* cr_;
  PangoLayout* layout_;
  std::map<std::string, PangoFontDescription*> fonts_;  // each description parsed once
};

constexpr const char* kMono = "DejaVu Sans Mono";
constexpr const char* kSans = "DejaVu Sans";

// A line of code page 866 bytes as the screen shows them (control bytes as their pictures),
// tabs taken to the next column of 8.
std::string ScreenText(const std::string& cp866Line);

// The date of today as dd.mm.yyyy, and a month "YYYY-MM" as the locale names it ("January
// 2027"); the current month when `yyyymm` is "".
std::string Today();
std::string CurrentMonth();
std::string MonthName(const std::string& yyyymm);
