// The payment code, drawn with libqrencode as a picture of one pixel a module.
#include "paper.h"

#include <qrencode.h>

bool DrawPaymentCode(cairo_t* cr, const std::string& text, double x, double y, double side) {
  // level M: a crease or a stain on a tenant's receipt still reads
  QRcode* code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                   0, QR_ECLEVEL_M);
  if (code == nullptr) return false;
  constexpr int kQuiet = 4;  // the blank border of four modules a reader needs
  const int n = code->width, size = n + 2 * kQuiet;
  // a picture, not a square a module: a few hundred bytes in the PDF where squares took
  // kilobytes, and no seam between them at any scale
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
  cairo_surface_flush(image);
  unsigned char* pixels = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int row = 0; row < size; ++row) {
    auto* line = reinterpret_cast<std::uint32_t*>(pixels + row * stride);
    for (int col = 0; col < size; ++col) {
      const int r = row - kQuiet, c = col - kQuiet;
      const bool dark = r >= 0 && r < n && c >= 0 && c < n && (code->data[r * n + c] & 1) != 0;
      line[col] = dark ? 0x000000 : 0xFFFFFF;
    }
  }
  cairo_surface_mark_dirty(image);
  QRcode_free(code);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, side / size, side / size);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);  // sharp modules
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
  return true;
}
