// A register file split into its count, its counted records' images and the rest, and joined.
#include "register/register_content.h"

#include <cstdint>

#include "register/register_file.h"
#include "register/tenant_record.h"

std::size_t RegisterContent::records() const { return images.size() / kRecordSize; }

RegisterContent SplitRegisterFile(std::string_view file, bool& exact) {
  RegisterContent c;
  std::string head;  // the image bytes of the count and the counted records
  std::size_t at = 0;
  // the next image byte and where it ends in the file: a 0x0D 0x0A pair is one 0x0A
  const auto next = [&file, &at, &head] {
    if (file[at] == '\r' && at + 1 < file.size() && file[at + 1] == '\n') {
      head += '\n';
      at += 2;
    } else {
      head += file[at++];
    }
  };
  while (head.size() < 2 && at < file.size()) next();
  if (head.size() == 2) {
    c.hasCount = true;
    const auto word = static_cast<std::uint16_t>(static_cast<unsigned char>(head[0]) |
                                                 (static_cast<unsigned char>(head[1]) << 8));
    c.count = static_cast<std::int16_t>(word);
    std::size_t recordStart = at;
    for (int n = 0; n < c.count; ++n) {
      const std::size_t imageStart = head.size();
      while (head.size() < imageStart + kRecordSize && at < file.size()) next();
      if (head.size() < imageStart + kRecordSize) {  // cut off: its bytes stay in the tail
        head.resize(imageStart);
        at = recordStart;
        break;
      }
      recordStart = at;
    }
    c.images = head.substr(2);
  } else {
    head.clear();
    at = 0;
  }
  c.tail = std::string(file.substr(at));
  exact = JoinRegisterFile(c) == file;
  return c;
}

std::string JoinRegisterFile(const RegisterContent& c) {
  std::string out;
  if (c.hasCount) out = CountBytes(c.count) + ToDosLineEnds(c.images);
  return out + c.tail;
}
