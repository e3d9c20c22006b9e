// Loads any bytes as a register file: the list must come out whole and consistent, every
// field readable within its bounds, and saving and reloading must give the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "program/3_lists/record.h"
#include "program/3_lists/list_bytes.h"
#include "register/register_file.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "regfile_fuzz: %s\n", what);
  std::abort();
}

// The register loaded into, one input after another.
Register reg;

// Counts the list and checks both directions of every link.
int checkedLength() {
  int n = 0;
  const CVarsel* prev = nullptr;
  for (const CVarsel* r = reg.fdist; r != nullptr; r = r->next) {
    require(r->prev == prev, "a record's prev is not the record before it");
    require(++n <= kMaxTenants, "more records than a count can hold");
    prev = r;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool whole = LoadRegister(reg, data, size);
  const int n = checkedLength();
  require(n == reg.maxRec, "maxRec is not the length of the list");
  require(reg.dist == reg.fdist, "the first record is not current");

  const std::string image = FromDosLineEnds(data, size);
  int count = 0;
  if (image.size() >= 2)
    count = static_cast<std::int16_t>(static_cast<std::uint8_t>(image[0]) |
                                      (static_cast<std::uint8_t>(image[1]) << 8));
  const std::size_t records = image.size() < 2 ? 0 : (image.size() - 2) / kRecordSize;
  const int expected = count < 1                                   ? 0
                       : static_cast<std::size_t>(count) < records ? count
                                                                   : static_cast<int>(records);
  require(n == expected, "not every whole record up to the count was loaded");
  require(whole == (n == (count < 1 ? 0 : count)), "the result does not say whether all loaded");

  // The rows as the register window draws them: no field is read past its last byte.
  console::reset();
  reg.curRec = 1;
  for (reg.dist = reg.fdist; reg.dist != nullptr && reg.curRec <= 13; reg.dist = reg.dist->next, ++reg.curRec)
    OutputRecord(reg, kRow);
  reg.dist = reg.fdist;

  const std::string saved = EncodeRegister(reg);
  const std::string savedImage =
      FromDosLineEnds(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
  require(ToDosLineEnds(savedImage) == saved, "the line-end translation is not invertible");
  require(savedImage.size() == 2 + kRecordSize * static_cast<std::size_t>(n),
          "the saved image is not a count and the records");
  // every record comes back byte for byte, but for its link words, which are written as 0
  for (int i = 0; i < n; ++i) {
    const std::size_t at = 2 + kRecordSize * static_cast<std::size_t>(i);
    require(savedImage.compare(at, 92, image, at, 92) == 0, "a record changed on its way through");
    require(savedImage.compare(at + 92, 4, std::string(4, '\0')) == 0, "a link word is not 0");
  }

  LoadRegister(reg, reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
  require(reg.maxRec == n, "reloading the saved file gives another count");
  require(EncodeRegister(reg) == saved, "reloading the saved file gives another file");

  DeleteSpisok(reg);
  reg.maxRec = 0;
  reg.curRec = 0;
  return 0;
}
