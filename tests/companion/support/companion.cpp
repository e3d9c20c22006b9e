// Running tenants-file and making registers for its tests.
#include "companion.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "subcommands.h"
#include "base/cp866.h"
#include "register/register_file.h"

namespace fs = std::filesystem;

namespace companion {

namespace {

// Runs tenants-file as a child process or inside the test, collects its status and output, and
// builds the registers and folders the tests work on. Tool gives the child memory files as its
// standard streams and reads them back after it has ended; reading by offset from 0 is needed
// because the child's writes moved the shared file position. A register goes from Tenant through
// Entered to records, then to bytes. The fixture changes the current folder and an environment
// variable of the whole process, so its tests cannot overlap within one process.
std::string readAll(int fd) {
  std::string out;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

}  // namespace

Result Tool(const std::vector<std::string>& args, const std::string& input, const std::string& binary) {
  // memory files: no pipe to fill up, whatever the size of the input or the output
  const int in = memfd_create("stdin", MFD_CLOEXEC);
  const int out = memfd_create("stdout", MFD_CLOEXEC);
  const int err = memfd_create("stderr", MFD_CLOEXEC);
  Result run;
  if (in < 0 || out < 0 || err < 0) {
    ADD_FAILURE() << "memfd_create";
    return run;
  }
  // pwrite leaves the file position at 0, where the child begins to read; with no input it meets
  // the end at once.
  if (!input.empty() && pwrite(in, input.data(), input.size(), 0) != static_cast<ssize_t>(input.size()))
    ADD_FAILURE() << "writing the input";
  std::vector<std::string> argv = {binary.empty() ? std::string(TENANTS_FILE_BINARY) : binary};
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers are taken only once argv is complete, as growing it could move the strings they
  // point into.
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // a sanitizer's finding must not pass for the exit status 1 of a damaged file
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Put last so that it overrides an exitcode already given: "a=1" becomes "a=1:exitcode=86".
  env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":exitcode=86");
  std::vector<char*> cenv;
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  // posix_spawn, not fork: copying the page tables of a sanitized test costs more than the run
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies at 0, 1 and 2 are not close-on-exec, so they stay open in the child while the
  // originals close.
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no exit status can equal.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readAll(out);
  run.err = readAll(err);
  close(in);
  close(out);
  close(err);
  return run;
}

Result InProcess(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"tenants-file"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  Result run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.status = RunCompanion(static_cast<int>(argv.size()), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

// A tariff given for a service not received is dropped. The sum comes last because it is made from
// the tariffs stored before it: Numbered(2) has 2 and 4, so 6.
TenantRecord Entered(const Tenant& t) {
  TenantRecord r = BlankRecord();
  PutText(r.zLastName, Cp866(t.last));
  PutText(r.zFirstName, Cp866(t.first));
  PutText(r.zName, Cp866(t.middle));
  PutText(r.zAddr, Cp866(t.addr));
  if (t.gas) ReceiveService(r, Service::kGas);
  if (t.water) ReceiveService(r, Service::kWater);
  if (t.light) ReceiveService(r, Service::kLight);
  if (t.gas) PutText(r.zTar.gaz, Cp866(t.gasTariff));
  if (t.water) PutText(r.zTar.water, Cp866(t.waterTariff));
  if (t.light) PutText(r.zTar.light, Cp866(t.lightTariff));
  AddTariffsToSum(r);
  return r;
}

std::string RegisterOf(const std::vector<Tenant>& tenants) {
  std::vector<TenantRecord> records;
  for (const Tenant& t : tenants) records.push_back(Entered(t));
  return RegisterOf(records);
}

std::string RegisterOf(const std::vector<TenantRecord>& records) { return EncodeRegister(records); }

// Numbered(3) pays 3 for gas and 6 for water. From 5000 on, the water tariff would have five
// digits, more than the four that import accepts.
Tenant Numbered(int i) {
  const std::string n = std::to_string(i);
  return {"Фамилия" + n, "Имя" + n, "Отчество" + n, "ул. Мира, " + n, true, true, false,
          n, std::to_string(2 * i), ""};
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes are out before a child
// opens the file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Entries() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Utf8(const std::string& cp866) { return cp866::toUtf8(cp866); }
std::string Cp866(const std::string& utf8) { return cp866::fromUtf8(utf8); }

void InTempDir::SetUp() {
  char tmpl[] = "/tmp/tenants-file-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir = tmpl;
  home_ = fs::current_path().string();
  fs::current_path(dir);
  // Beside the test folder, not in it, so Entries does not list it. It is only named here, which
  // lets a test create it with its own owner and mode.
  state = dir + ".state";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
}

void InTempDir::TearDown() {
  // Leaves the folder before it is removed; remove_all accepts a state folder that was never made.
  fs::current_path(home_);
  fs::remove_all(dir);
  fs::remove_all(state);
  unsetenv("XDG_STATE_HOME");
}

}  // namespace companion
