// The names of recovery copies: 8.3 names beside the register that the box can take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp866.h"
#include "files.h"
#include "files/recovery_name.h"

namespace {

TEST(RecoveryCopyName, KeepsTheFolderAndTheStemAndNumbersTheExtension) {
  struct Case {
    const char* name;
    int n;
    const char* copy;
  };
  const Case cases[] = {
      {"reg.dat", 0, "reg.sav"},
      {"reg.dat", 1, "reg.s01"},
      {"reg.dat", 99, "reg.s99"},
      {"register.dat", 0, "register.sav"},
      {"abcdefghijkl", 0, "abcdefgh.sav"},    // no dot: the stem is cut to 8
      {"my.reg.dat", 0, "my.sav"},            // the stem ends at the first dot
      {"reg.sav", 0, "reg.sav"},              // a copy's own copies run on from it
      {"Иванов.дом", 3, "Иванов.s03"},
      {"", 0, "tenants.sav"},                 // no file
      {"", 12, "tenants.s12"},
      {".reg", 0, "tenants.sav"},             // nothing before the dot
      {"d/reg.dat", 0, "d/reg.sav"},
      {"../abcdefghi", 0, "../abcde.sav"},    // the folder leaves room for 5
      {"/tmp/abcdefg", 1, "/tmp/abc.s01"},
      {"a/b/cc/d.dat", 0, "a/b/cc/d.sav"},    // a folder of 7: one character of stem
      {"d/.x", 0, "d/tenant.sav"},            // "tenants", cut to the room left
      {"a/bb/ccc/d.e", 0, ""},                // a folder of 8 leaves no room
      {"reg.dat", 100, ""},
      {"reg.dat", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.n));
    const std::string copy = RecoveryCopyName(c.name, c.n);
    EXPECT_EQ(copy, c.copy);
    EXPECT_LE(cp866::fromUtf8(copy).size(), static_cast<std::size_t>(kFileNameChars));
    EXPECT_EQ(cp866::toUtf8(cp866::fromUtf8(copy)), copy) << "every character in code page 866";
  }
}

class RecoveryCopy : public files::InTempDir {};

// A register on the server has no folder of its own: its copy is named as a register's
// without a file, never after "pg:NAME".
TEST_F(RecoveryCopy, OfAServerRegisterIsNamedAsOneWithoutAFile) {
  int error = 0;
  EXPECT_EQ(WriteRecoveryCopy("pg:office", "bytes", error), "tenants.sav") << error;
  EXPECT_EQ(WriteRecoveryCopy("pg:office", "bytes", error), "tenants.s01") << error;
  EXPECT_EQ(files::Entries(), (std::vector<std::string>{"tenants.s01", "tenants.sav"}));
}

}  // namespace
