// The PDF document and the text drawing its pages share.
#include "document.h"

#include <cairo-pdf.h>

#include <cstdlib>
#include <ctime>
#include <utility>

#include "base/cp866.h"
#include "base/i18n.h"

namespace {

constexpr std::size_t kPiece = 64 * 1024;  // bytes handed on at once

}  // namespace

Document::Document(PaperOutput out) : out_(std::move(out)), file_(out_.pdf, out_.force) {}

Document::~Document() {
  if (cr_ != nullptr) cairo_destroy(cr_);
  if (surface_ != nullptr) {
    failed_ = true;  // a document not closed is dropped: nothing more reaches the outputs
    cairo_surface_destroy(surface_);
  }
}

bool Document::open() {
  if (out_.print && !job_.open(out_.printer, out_.title)) {
    Note(job_.why());
    return false;
  }
  if (!out_.pdf.empty() && !file_.open()) return fail();
  surface_ = cairo_pdf_surface_create_for_stream(&Document::take, this, kPageWidth, kPageHeight);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, out_.title.c_str());
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "tenants " TENANTS_VERSION);
  cr_ = cairo_create(surface_);
  return cairo_status(cr_) == CAIRO_STATUS_SUCCESS || fail();
}

cairo_status_t Document::take(void* self, const unsigned char* data, unsigned int length) {
  auto* d = static_cast<Document*>(self);
  if (d->failed_) return CAIRO_STATUS_WRITE_ERROR;
  const auto* bytes = reinterpret_cast<const char*>(data);
  if (!d->out_.pdf.empty() && !d->file_.write(std::string_view(bytes, length))) {
    d->told_ = true;  // OutputFile told why
    d->failed_ = true;
  } else if (d->out_.print && !d->job_.write(bytes, length)) {
    d->failed_ = true;
  }
  return d->failed_ ? CAIRO_STATUS_WRITE_ERROR : CAIRO_STATUS_SUCCESS;
}

bool Document::fail() {
  failed_ = true;
  if (out_.print) {
    job_.cancel();
    if (!job_.why().empty() && !told_) Note(job_.why());
  }
  return false;
}

void Document::nextPage() { cairo_show_page(cr_); }

bool Document::close() {
  if (cr_ == nullptr) return false;
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  const cairo_status_t status = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  if (failed_ || status != CAIRO_STATUS_SUCCESS) {
    if (!told_ && !out_.print) Note(i18n::Format(_("the PDF could not be made: %s"), {cairo_status_to_string(status)}));
    return fail();
  }
  // the file first: a job whose file failed is cancelled while it still can be
  if (!out_.pdf.empty() && !file_.commit()) {
    told_ = true;
    return fail();
  }
  if (out_.print && !job_.finish()) return fail();
  return true;
}

std::string Document::madeInto() const {
  std::string into;
  if (!out_.pdf.empty() && out_.pdf != "-") into = out_.pdf;
  if (out_.print) {
    if (!into.empty()) into += ", ";
    into += i18n::Format(_("printer %s, job %s"), {job_.printer(), std::to_string(job_.id())});
  }
  return into;
}

// ---------------------------------------------------------------- text

Pen::Pen(cairo_t* cr) : cr_(cr) {
  // sizes in points as the page measures them: pango's default takes a screen's 96 dpi
  PangoContext* context = pango_cairo_create_context(cr);
  pango_cairo_context_set_resolution(context, 72);
  layout_ = pango_layout_new(context);
  g_object_unref(context);
  pango_layout_set_single_paragraph_mode(layout_, TRUE);
}

Pen::~Pen() {
  g_object_unref(layout_);
  for (auto& [name, d] : fonts_) pango_font_description_free(d);
}

void Pen::font(const char* description) {
  PangoFontDescription*& d = fonts_[description];
  if (d == nullptr) d = pango_font_description_from_string(description);
  pango_layout_set_font_description(layout_, d);
}

double Pen::width(const std::string& utf8) {
  pango_layout_set_width(layout_, -1);
  pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.size()));
  int w = 0, h = 0;
  pango_layout_get_size(layout_, &w, &h);
  return static_cast<double>(w) / PANGO_SCALE;
}

double Pen::text(double x, double y, const std::string& utf8) {
  const double w = width(utf8);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout_);
  return w;
}

double Pen::right(double x, double y, const std::string& utf8) {
  const double w = width(utf8);
  cairo_move_to(cr_, x - w, y);
  pango_cairo_show_layout(cr_, layout_);
  return w;
}

double Pen::fitted(double x, double y, const std::string& utf8, double width) {
  pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.size()));
  pango_layout_set_width(layout_, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout_);
  pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_width(layout_, -1);
  return width;
}

double Pen::lineHeight() {
  pango_layout_set_text(layout_, "Xg", 2);
  int w = 0, h = 0;
  pango_layout_get_size(layout_, &w, &h);
  return static_cast<double>(h) / PANGO_SCALE;
}

std::string ScreenText(const std::string& cp866Line) {
  std::string out;
  std::size_t column = 0;
  for (char c : cp866Line) {
    if (c == '\t') {
      do out += ' ';
      while (++column % 8 != 0);
      continue;
    }
    cp866::appendUtf8(out, c == ' ' ? U' ' : cp866::toUnicode(static_cast<std::uint8_t>(c)));
    ++column;
  }
  return out;
}

namespace {

// The local time now in the strftime `format`.
std::string now(const char* format) {
  const std::time_t t = std::time(nullptr);
  std::tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace

std::string Today() { return now("%d.%m.%Y"); }

std::string CurrentMonth() { return now("%Y-%m"); }

