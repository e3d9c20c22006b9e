// paper_fixture.h: a test folder for paper, with a configuration folder of its own, so that
// no payee or office of the user running the tests is read.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "companion.h"
#include "register/tenant_record.h"

class Paper : public companion::InTempDir {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the payee file where the programs look for it (mode 0600), or at `path`.
  void WritePayee(const std::string& text, const std::string& path = "");
  std::string config;
};

// A payee whose accounts' keys are sound: the BIC 044525225 and its correspondent account.
extern const char* const kSoundPayee;

// Tenant i as companion::Numbered makes it, as a record.
std::vector<TenantRecord> NumberedTenants(int n);
