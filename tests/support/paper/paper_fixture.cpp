/*
 * Gives each paper test a configuration folder inside its temporary directory, and supplies payee
 * files and numbered tenant records.
 */
#include "paper_fixture.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

const char* const kSoundPayee =
    "Name=ООО «ЖЭК №5»\n"
    "PersonalAcc=40702810048000000001\n"
    "BankName=ПАО Сбербанк\n"
    "BIC=044525225\n"
    "CorrespAcc=30101810400000000225\n"
    "PayeeINN=7707083893\n";

void Paper::SetUp() {
  InTempDir::SetUp();
  config = dir + "/config";
  fs::create_directories(config + "/tenants");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

void Paper::TearDown() {
  unsetenv("XDG_CONFIG_HOME");
  InTempDir::TearDown();
}

void Paper::WritePayee(const std::string& text, const std::string& path) {
  const std::string file = path.empty() ? config + "/tenants/payee" : path;
  companion::WriteFile(file, text);
  // Set after the write, so the mode is 0600 whatever the umask or an older file gave.
  chmod(file.c_str(), 0600);
}

// Counts from 1: n = 3 gives tenants 1, 2 and 3, n = 0 none.
std::vector<TenantRecord> NumberedTenants(int n) {
  std::vector<TenantRecord> records;
  for (int i = 1; i <= n; ++i) records.push_back(companion::Entered(companion::Numbered(i)));
  return records;
}
