// Registers built from the program's record image, and the benchmarks' temporary directories.
#include "fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/cp866.h"
#include "program/3_lists/record.h"
#include "register/register_file.h"
#include "register/record_image.h"

namespace bench {

// The number is taken modulo 100000 and padded to five digits: tenant 7 gets 00007. Names stay
// distinct for numbers 0 to 99999, and 100007 would repeat tenant 7's.
std::string LastName(int n) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", n % 100000);
  return std::string("Иванов") + digits;
}

std::string FirstName(int n) { return n % 2 == 0 ? "Пётр" : "Анна"; }
std::string Patronymic(int n) { return n % 3 == 0 ? "Ильич" : "Сергеевна"; }

std::string Address(int n) {
  char text[64];
  std::snprintf(text, sizeof text, "ул. Мира, д. %d, кв. %d", n % 100, n % 1000);
  return text;
}

namespace {

// Copies at most size - 1 bytes and adds no terminator when the text fills them, so the field must
// come in zeroed, as it does from the value-initialised record in Tenant.
void put(char* field, std::size_t size, const std::string& utf8) {
  const std::string bytes = cp866::fromUtf8(utf8);
  std::strncpy(field, bytes.c_str(), size - 1);
}

}  // namespace

TenantRecord Tenant(int n) {
  TenantRecord r{};
  put(r.zLastName, sizeof r.zLastName, LastName(n));
  put(r.zFirstName, sizeof r.zFirstName, FirstName(n));
  put(r.zName, sizeof r.zName, Patronymic(n));
  put(r.zAddr, sizeof r.zAddr, Address(n));
  r.zUsl = {TRUE, TRUE, TRUE};
  std::strcpy(r.zTar.gaz, "120");
  std::strcpy(r.zTar.water, "45");
  std::strcpy(r.zTar.light, "300");
  std::strcpy(r.zUVal, "GWL");
  r.zMonthInfo = 465;
  return r;
}

std::string RegisterBytesOf(const std::vector<int>& numbers) {
  const auto count = static_cast<int>(numbers.size());
  std::string image;
  // The count leads the image as 16 bits, low byte first: 300 becomes 0x2C, 0x01. Higher bits are
  // dropped, so the count must not exceed 65535.
  image += static_cast<char>(count & 0xFF);
  image += static_cast<char>((count >> 8) & 0xFF);
  std::uint8_t bytes[kRecordSize];
  for (int n : numbers) {
    EncodeRecord(Tenant(n), bytes);
    image.append(reinterpret_cast<const char*>(bytes), kRecordSize);
  }
  // Translated last, so that the loop can lay the records at fixed steps of kRecordSize.
  return ToDosLineEnds(image);
}

std::string RegisterBytes(int count) {
  std::vector<int> numbers;
  for (int n = 1; n <= count; ++n) numbers.push_back(n);
  return RegisterBytesOf(numbers);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void Settle(const std::string& dir) {
  // The descriptor only tells syncfs which file system to commit. If the directory cannot be
  // opened, the function returns quietly and the caller goes on unsettled.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::syncfs(fd);
  ::close(fd);
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                      "/tenants-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so templ itself becomes the name of the new directory.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return templ;
}

void RemoveDir(const std::string& dir) {
  // With an error_code, a file system error during removal is dropped instead of thrown.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace bench
