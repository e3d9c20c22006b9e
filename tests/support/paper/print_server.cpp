// The test's own CUPS server.
#include "print_server.h"

#include "pdf_reader.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, closed at the end of its statement, before the mode is set. chmod
// gives the exact bits whatever the umask.
void write(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

// A PPD whose one filter hands the PDF on as it is: CUPS runs no filter for a queue without
// a driver, and a file: device then gets nothing.
const char* const kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "OFFICE.PPD"
*Manufacturer: "Test"
*Product: "(Office)"
*ModelName: "Office"
*ShortNickName: "Office"
*NickName: "Office"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 hand-on"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
)PPD";

// True when something accepts connections on the socket; the path merely existing would not show
// that.
bool connects(const std::string& socketPath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

// pid_ and socket_ record how far start-up got. Each early return leaves socket_ empty, so
// started() is false; a cupsd that does not come up throws nothing, and a test has to ask.
PrintServer::PrintServer() {
  temp_ = std::make_unique<files::TempDir>(files::TempDir::kFolder, "cups");  // short: a socket's path has 108 bytes
  folder_ = temp_->path();
  // cupsd run by root runs its filters as lp, which must reach them
  chmod(folder_.c_str(), 0755);
  // Parents come before children, since create_directory makes one level only.
  for (const char* sub : {"conf", "spool", "cache", "state", "log", "home", "bin", "bin/filter", "bin/daemon"})
    fs::create_directory(folder_ + "/" + sub);
  const std::string sock = folder_ + "/cups.sock";
  // The Unix socket is the only Listen, and the open policy lets lpadmin work without a password.
  write(folder_ + "/conf/cupsd.conf",
        "Listen " + sock + "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  // ServerBin points into the folder, so the filter hand-on is looked up there. Without FileDevice
  // Yes, CUPS refuses the queue's file: device.
  write(folder_ + "/conf/cups-files.conf",
        "ServerRoot " + folder_ + "/conf\nRequestRoot " + folder_ + "/spool\nCacheDir " + folder_ +
            "/cache\nStateDir " + folder_ + "/state\nTempDir " + folder_ + "/spool\nErrorLog " + folder_ +
            "/log/error_log\nAccessLog " + folder_ + "/log/access_log\nPageLog " + folder_ +
            "/log/page_log\nPrintcap " + folder_ + "/printcap\nServerBin " + folder_ +
            "/bin\nDataDir /usr/share/cups\nFileDevice Yes\nSandboxing Relaxed\n");
  // A CUPS filter gets the document's file name as its sixth argument, or the document on standard
  // input when there is none; ${6:--} then becomes "-", which cat reads as standard input.
  write(folder_ + "/bin/filter/hand-on", "#!/bin/sh\nexec cat \"${6:--}\"\n", 0755);
  // the scheduler starts every filter through its helper in ServerBin
  fs::create_symlink("/usr/lib/cups/daemon/cups-exec", folder_ + "/bin/daemon/cups-exec");
  write(folder_ + "/office.ppd", kPpd);

  std::vector<std::string> argv = {"/usr/sbin/cupsd", "-f", "-c", folder_ + "/conf/cupsd.conf", "-s",
                                   folder_ + "/conf/cups-files.conf"};
  // These pointers reach into argv's strings, so argv must stay unchanged until the spawn.
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  if (posix_spawn(&pid_, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) {
    pid_ = -1;
    return;
  }
  // Up to 300 tries 20 ms apart, about 6 s. When the server still refuses, pid_ stays set, so the
  // destructor ends the process all the same.
  for (int i = 0; i < 300 && !connects(sock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!connects(sock)) return;
  socket_ = sock;

  const char* server = std::getenv("CUPS_SERVER");
  const char* home = std::getenv("HOME");
  hadServer_ = server != nullptr;
  hadHome_ = home != nullptr;
  // Copied before the setenv calls below, which may invalidate the pointers getenv gave.
  if (hadServer_) oldServer_ = server;
  if (hadHome_) oldHome_ = home;
  setenv("CUPS_SERVER", socket_.c_str(), 1);
  setenv("HOME", (folder_ + "/home").c_str(), 1);
  // admin() refuses to run until socket_, CUPS_SERVER and HOME are set, so the queue is made last.
  // -E after -p enables the queue and makes it accept jobs.
  if (admin({"lpadmin", "-p", queue_, "-v", "file://" + out(), "-P", folder_ + "/office.ppd", "-E"}) != 0 ||
      admin({"lpadmin", "-d", queue_}) != 0)
    socket_.clear();
}

PrintServer::~PrintServer() {
  // temp_ is destroyed after this body, so waiting here means cupsd has ended before its folder
  // goes.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (hadServer_) setenv("CUPS_SERVER", oldServer_.c_str(), 1);
  else unsetenv("CUPS_SERVER");
  if (hadHome_) setenv("HOME", oldHome_.c_str(), 1);
  else unsetenv("HOME");
}

bool PrintServer::ownsEnvironment() const {
  const char* server = std::getenv("CUPS_SERVER");
  const char* home = std::getenv("HOME");
  return started() && server != nullptr && server == socket_ && home != nullptr && home == folder_ + "/home";
}

// When refused, the result is -1 and `output` keeps its old value.
int PrintServer::admin(const std::vector<std::string>& command, std::string* output) const {
  if (!ownsEnvironment()) return -1;  // never a real server's queues
  int status = -1;
  const std::string out = pdf::Output(command, &status);
  if (output != nullptr) *output = out;
  return status;
}

// 1500 rounds with 20 ms sleeps make the 30 s, plus lpstat's own time. The status is checked too,
// because a failed lpstat may also print nothing.
bool PrintServer::idle() const {
  for (int i = 0; i < 1500; ++i) {
    std::string pending;
    if (admin({"lpstat", "-W", "not-completed", "-o", queue_}, &pending) == 0 && pending.empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<std::string> PrintServer::finishedJobs() const {
  std::string list;
  admin({"lpstat", "-W", "completed", "-o", queue_}, &list);
  std::vector<std::string> jobs;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    // A job's line starts with its id: "office-12 user 1024 ..." gives "office-12". A line without
    // a blank is taken whole, as is a last line without a line feed.
    const std::string line = list.substr(start, end - start);
    if (!line.empty()) jobs.push_back(line.substr(0, line.find(' ')));
    start = end + 1;
  }
  return jobs;
}
