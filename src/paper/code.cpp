// The payment code, drawn as squares with libqrencode.
#include "paper.h"

#include <qrencode.h>

bool DrawPaymentCode(cairo_t* cr, const std::string& text, double x, double y, double side) {
  // level M: a crease or a stain on a tenant's receipt still reads
  QRcode* code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                   0, QR_ECLEVEL_M);
  if (code == nullptr) return false;
  constexpr int kQuiet = 4;  // the blank border of four modules a reader needs
  const int n = code->width;
  const double module = side / (n + 2 * kQuiet);
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // a row's run of dark modules is one rectangle: no seam between them, and a smaller file
  for (int row = 0; row < n; ++row)
    for (int col = 0; col < n;) {
      if ((code->data[row * n + col] & 1) == 0) {
        ++col;
        continue;
      }
      int end = col;
      while (end < n && (code->data[row * n + end] & 1) != 0) ++end;
      cairo_rectangle(cr, x + (col + kQuiet) * module, y + (row + kQuiet) * module, (end - col) * module, module);
      col = end;
    }
  cairo_fill(cr);
  cairo_restore(cr);
  QRcode_free(code);
  return true;
}
