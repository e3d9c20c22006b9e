// regfile.h: the register file commands (open, save, save as, close, the emergency save)
// and the tenant list as a register file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "record.h"
#include "register/named_file.h"
#include "register/register_file.h"

// The current list as a register file's bytes: the count `maxRec`, then every record from
// `fdist` on.
std::string EncodeRegister();

// Builds the list from a register file's bytes as they arrive, chunk by chunk, linking each
// record as soon as it is whole, so no copy of the file is held. Constructing it empties
// the list.
class RegisterReader {
 public:
  RegisterReader();
  RegisterReader(const RegisterReader&) = delete;
  RegisterReader& operator=(const RegisterReader&) = delete;
  void feed(const std::uint8_t* data, std::size_t size) { decoder_.feed(data, size); }
  // False once the count is satisfied (or below 1): the rest of the file is not needed.
  bool wantsMore() const { return decoder_.wantsMore(); }
  // The end of the file; makes the first record current. False when fewer records than the
  // count were loaded.
  bool finish();
  // What the file held besides the records loaded, as far as it was fed.
  RegisterSurvey survey() const { return decoder_.survey(); }

 private:
  bool link(const TenantRecord& r);

  RegisterDecoder decoder_;
  CVarsel* last_ = nullptr;
};

// Replaces the list with the register held in a file's bytes and makes the first record
// current. A count below 1 (or no whole count) loads nothing; a file that ends early loads
// its whole records. False when fewer records than the count were loaded.
bool LoadRegister(const std::uint8_t* data, std::size_t size);

void FileDialog();
void Open();
void Save();
void SaveAs();
void Close();

// Called when the program is ended from outside (hang-up, a termination signal): keeps
// unsaved tenants in a copy of their own, as Close and Open do. Returns RecoveryNote().
std::string EmergencySave();

// Forgets the register file's noted state, its lock and the copies of the run; every run
// of tenantsMain starts so.
void ForgetRegisterFiles();

// The line that names every recovery copy written in this run, for stderr once the
// terminal is given back; "" when none was written.
std::string RecoveryNote();
