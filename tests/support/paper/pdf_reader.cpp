// Reading PDFs back with pdftotext, pdfinfo, pdffonts, pdftoppm and zbarimg.
#include "pdf_reader.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "files.h"

namespace pdf {

std::string Output(const std::vector<std::string>& args, int* status) {
  // what it writes to standard error (zbar's D-Bus chatter) is left unread
  const files::Ran run = files::Spawn(args, files::Environment());
  if (status != nullptr) *status = run.status;
  return run.out;
}

std::string Text(const std::string& file, bool layout) {
  if (layout) return Output({"pdftotext", "-enc", "UTF-8", "-layout", file, "-"});
  return Output({"pdftotext", "-enc", "UTF-8", file, "-"});
}

int Pages(const std::string& file) {
  int status = 0;
  const std::string info = Output({"pdfinfo", file}, &status);
  const std::size_t at = info.find("Pages:");
  if (status != 0 || at == std::string::npos) return -1;
  return std::stoi(info.substr(at + 6));
}

std::vector<std::string> Fonts(const std::string& file) {
  std::istringstream in(Output({"pdffonts", file}));
  std::vector<std::string> rows;
  std::string line;
  for (int n = 0; std::getline(in, line); ++n)
    if (n >= 2) rows.push_back(line);  // after the heading and its rule
  return rows;
}

std::vector<std::string> Codes(const std::string& file, int page) {
  const std::string image = file + ".page";
  const std::string p = std::to_string(page);
  Output({"pdftoppm", "-r", "300", "-gray", "-png", "-singlefile", "-f", p, "-l", p, file, image});
  const std::string out = Output({"zbarimg", "-q", "--raw", image + ".png"});
  std::filesystem::remove(image + ".png");
  // a code a line: no value of a payment code holds a line end
  std::vector<std::string> codes;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) codes.push_back(line);
  return codes;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

}  // namespace pdf
