// The view: the 80 x 25 screen centred in a larger terminal, one spare row left out of a
// terminal one line short, and what fits above the size notice in a smaller one.
#include "terminal/view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/i18n.h"

namespace terminal::device {

namespace {

int neededRows(const FillerRow& filler) {
  return filler.row > 0 ? console::kRows - 1 : console::kRows;
}

bool holdsFiller(const FillerRow& filler) {
  for (std::size_t i = 0; i < filler.cells.size() && i < console::kCols; ++i)
    if (console::cellAt(static_cast<int>(i) + 1, filler.row) != filler.cells[i]) return false;
  return true;
}

}  // namespace

std::vector<std::string> sizeNotice(int cols, int lines, const FillerRow& filler) {
  std::string notice = i18n::Format(_("tenants needs a terminal of at least %s x %s (this one is %s x %s)"),
                                    {std::to_string(console::kCols), std::to_string(neededRows(filler)),
                                     std::to_string(cols), std::to_string(lines)});
  // words wrapped at the terminal's width in cells, whatever the bytes of a translated word
  std::vector<std::string> out{""};
  for (char* word = std::strtok(notice.data(), " "); word != nullptr; word = std::strtok(nullptr, " ")) {
    std::string& line = out.back();
    if (!line.empty() && static_cast<int>(i18n::Cells(line) + 1 + i18n::Cells(word)) > cols)
      out.emplace_back(word);
    else
      line += (line.empty() ? "" : " ") + std::string(word);
  }
  return out;
}

View viewOf(int cols, int lines, const FillerRow& filler) {
  View v;
  for (int i = 0; i < console::kRows; ++i) v.source[static_cast<std::size_t>(i)] = i + 1;
  if (cols >= console::kCols && lines >= console::kRows) {
    v.rows = console::kRows;
    v.cols = console::kCols;
    v.top = (lines - console::kRows) / 2;
    v.left = (cols - console::kCols) / 2;
  } else if (cols >= console::kCols && lines == console::kRows - 1 && filler.row > 0) {
    const int left = holdsFiller(filler) ? filler.row : std::min(filler.row + 1, console::kRows);
    for (int i = left; i < console::kRows; ++i) v.source[static_cast<std::size_t>(i - 1)] = i + 1;
    v.rows = console::kRows - 1;
    v.cols = console::kCols;
    v.left = (cols - console::kCols) / 2;
  } else {
    v.small = true;
    const int noticeLines = static_cast<int>(sizeNotice(cols, lines, filler).size());
    v.rows = std::max(0, std::min(console::kRows, lines - noticeLines));
    v.cols = std::max(0, std::min(console::kCols, cols));
  }
  return v;
}

}  // namespace terminal::device
