// Reading PDFs back with pdftotext, pdfinfo, pdffonts, pdftoppm and zbarimg.
#include "pdf_reader.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace pdf {

std::string Output(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // zbar's D-Bus chatter
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int st = 0;
  if (spawned == 0) waitpid(pid, &st, 0);
  if (status != nullptr) *status = spawned == 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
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
