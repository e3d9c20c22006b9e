// list_bytes.h: the tenant list as a register file's bytes, and the reader back into it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "program/3_lists/record.h"
#include "files/named_file.h"
#include "register/changes.h"
#include "register/register_file.h"
#include "register/tenant_record.h"

struct Register;

// The current list as a register file's bytes: the count `maxRec`, then every record from
// `fdist` on.
std::string EncodeRegister(Register& reg);

// The list's records from `fdist` on, in turn, as a write takes them (RecordSource).
RecordSource ListRecords(const Register& reg);

// Writes the register of `count` records that `next` gives in turn (nullptr after the last,
// each record used only until the next call) as the file `path` by WriteNamedFile's rules
// (and `file` as it gives it), a piece at a time as they are made, none of them held whole;
// `hash` gets ByteHash's value of them when the write succeeds, and also when it fails with
// them at the name (they could not be made durable: NamedFileWriter::placed), 0 on any
// other failure. `beforeCommit` is told that value once every byte is written and before
// the file at the name changes (the new file's rename, or a write in place), so that it can
// be noted first.
bool WriteRecords(int count, const std::function<const TenantRecord*()>& next, const std::string& path,
                  const NamedFileRules& rules, struct stat* file, std::uint64_t& hash,
                  const std::function<void(std::uint64_t)>& beforeCommit = nullptr);
// The same of the records' 96-byte images, written as they are (the link words as 0): the
// bytes WriteRecords writes of the records they decode to.
bool WriteImages(const std::vector<RecordImage>& images, const std::string& path, const NamedFileRules& rules,
                 struct stat* file, std::uint64_t& hash, const std::function<void(std::uint64_t)>& beforeCommit);
// Builds the list from a register file's bytes as they arrive, chunk by chunk, linking each
// record as soon as it is whole, so no copy of the file is held. Constructing it empties
// the list.
class RegisterReader {
 public:
  explicit RegisterReader(Register& reg);
  RegisterReader(const RegisterReader&) = delete;
  RegisterReader& operator=(const RegisterReader&) = delete;
  ~RegisterReader();
  void feed(const std::uint8_t* data, std::size_t size) { decoder_.feed(data, size); }
  // False once the count is satisfied (or below 1): the rest of the file is not needed.
  bool wantsMore() const { return decoder_.wantsMore(); }
  // The end of the file; makes the first record current. False when fewer records than the
  // count were loaded.
  bool finish();
  // What the file held besides the records loaded, as far as it was fed.
  RegisterSurvey survey() const { return decoder_.survey(); }

 private:
  Register& reg;  // the register read into
  bool link(const TenantRecord& r);

  RegisterDecoder decoder_;
  CVarsel* last_ = nullptr;
  CVarsel* places_ = nullptr;  // places taken for the records to come, `left_` of them
  int left_ = 0;
};

// Replaces the list with the register held in a file's bytes and makes the first record
// current. A count below 1 (or no whole count) loads nothing; a file that ends early loads
// its whole records. False when fewer records than the count were loaded.
bool LoadRegister(Register& reg, const std::uint8_t* data, std::size_t size);
