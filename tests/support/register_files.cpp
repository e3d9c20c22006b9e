// Register files for tests.
#include "register_files.h"

#include <cstdio>
#include <cstring>

#include "files.h"
#include "register/record_image.h"
#include "register/register_file.h"
#include "register/tenant_record.h"

std::string RegisterFile(const std::vector<TenantRecord>& records) {
  std::string image(2, '\0');
  image[0] = static_cast<char>(records.size() & 0xFF);
  image[1] = static_cast<char>(records.size() >> 8);
  for (const TenantRecord& r : records) {
    std::uint8_t record[kRecordSize];
    EncodeRecord(r, record);
    image.append(reinterpret_cast<const char*>(record), kRecordSize);
  }
  return ToDosLineEnds(image);
}

std::string RegisterWith(const std::vector<std::string>& lastNames) {
  std::vector<TenantRecord> records;
  for (const std::string& name : lastNames) {
    TenantRecord r{};
    // Copying one byte less than the field into a zeroed record keeps the final NUL, so a longer
    // name is cut.
    std::strncpy(r.zLastName, name.c_str(), sizeof r.zLastName - 1);
    records.push_back(r);
  }
  return RegisterFile(records);
}

std::string NumberedRegister(int n) {
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) {
    char name[13];
    std::snprintf(name, sizeof name, "Tenant%02d", i % 100);
    names.emplace_back(name);
  }
  return RegisterWith(names);
}

std::string AllByteValues() {
  std::string image = files::Bytes({3, 0});
  // As 7 is odd, the first 256 of the 288 steps give each byte value once.
  for (int i = 0; i < 3 * 96; ++i) image += static_cast<char>((i * 7 + 1) & 0xFF);
  return image;
}

std::vector<std::string> LastNamesIn(const std::string& path) {
  const std::string bytes = files::ReadFile(path);
  std::vector<std::string> names;
  RegisterDecoder decoder([&](const TenantRecord& r) {
    names.push_back(FieldText(r.zLastName));
    return true;
  });
  decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  decoder.finish();
  return names;
}
