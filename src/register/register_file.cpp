// The register file's count, records and line-end translation.
#include "register/register_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Appends `size` bytes with every 0x0A stored as 0x0D 0x0A, a run at a time.
void appendWithDosLineEnds(std::string& out, const char* data, std::size_t size) {
  // Copies up to the next 0x0A, writes the pair and goes on behind it; without another 0x0A the
  // rest is copied at once.
  const char* end = data + size;
  while (data < end) {
    const auto* lf = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
    const char* stop = lf != nullptr ? lf : end;
    out.append(data, static_cast<std::size_t>(stop - data));
    if (lf == nullptr) break;
    out += "\r\n";
    data = lf + 1;
  }
}

}  // namespace

std::string ToDosLineEnds(std::string_view image) {
  std::string out;
  // The spare sixteenth is only a guess at the growth; the string still grows when more line ends
  // turn up.
  out.reserve(image.size() + image.size() / 16);
  appendWithDosLineEnds(out, image.data(), image.size());
  return out;
}

// Compacts the copy in place: `i` reads, `kept` writes and never overtakes it. The bytes
// "a\r\nb\r" become "a\nb\r", since the last 0x0D has no 0x0A behind it.
std::string FromDosLineEnds(const std::uint8_t* data, std::size_t size) {
  std::string out(reinterpret_cast<const char*>(data), size);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size;) {
    const void* cr = std::memchr(out.data() + i, '\r', size - i);
    const std::size_t stop = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - out.data()) : size;
    // Source and target can overlap once a pair has shrunk, hence memmove and not memcpy.
    std::memmove(out.data() + kept, out.data() + i, stop - i);
    kept += stop - i;
    if (stop == size) break;
    if (stop + 1 < size && out[stop + 1] == '\n') {
      out[kept++] = '\n';
      i = stop + 2;
    } else {
      out[kept++] = '\r';
      // Steps over this 0x0D only, so in "\r\r\n" the second one can still pair with the 0x0A.
      i = stop + 1;
    }
  }
  out.resize(kept);
  return out;
}

// ---------------------------------------------------------------- writing

RegisterEncoder::RegisterEncoder(int count) {
  file_.reserve(2 + kRecordSize * static_cast<std::size_t>(std::max(count, 0)) * 17 / 16);
  // Keeps the low 16 bits, low byte first. The count goes through the translation too: 10 is
  // stored as 0D 0A 00, three bytes. Nothing here compares it with the number of records added
  // later.
  const auto word = static_cast<std::uint16_t>(count);
  const char bytes[2] = {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
  appendWithDosLineEnds(file_, bytes, 2);
}

// The translation works on the whole image, numbers included, so a stored record may take more
// than 96 bytes.
void RegisterEncoder::add(const TenantRecord& r) {
  std::uint8_t image[kRecordSize];
  EncodeRecord(r, image);
  appendWithDosLineEnds(file_, reinterpret_cast<const char*>(image), kRecordSize);
}

std::string EncodeRegister(const std::vector<TenantRecord>& records) {
  RegisterEncoder encoder(static_cast<int>(records.size()));
  for (const TenantRecord& r : records) encoder.add(r);
  // bytes() returns a reference, so without the move the whole file would be copied.
  return std::move(encoder.bytes());
}

// ---------------------------------------------------------------- reading

RegisterDecoder::RegisterDecoder(Sink sink, LoneCR loneCR)
    : sink_(std::move(sink)), loneCR_(std::move(loneCR)) {}

void RegisterDecoder::feed(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* end = data + size;
  // An empty chunk leaves the 0x0D pending; otherwise the first byte decides, and a 0x0A is
  // skipped because takeCR stands for both.
  if (pendingCR_ && data < end) {
    pendingCR_ = false;
    const bool lineEnd = *data == '\n';
    if (lineEnd) ++data;
    takeCR(lineEnd);
  }
  while (data < end && !done_) {
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(data, '\r', static_cast<std::size_t>(end - data)));
    const std::uint8_t* stop = cr != nullptr ? cr : end;
    // Adds what take accepted, not the run's length: the read may end in the middle of a run.
    consumed_ += take(data, static_cast<std::size_t>(stop - data));
    if (cr == nullptr || done_) break;
    if (cr + 1 == end) {
      pendingCR_ = true;  // the next chunk says whether it ends a line
      break;
    }
    const bool lineEnd = cr[1] == '\n';
    takeCR(lineEnd);
    data = cr + (lineEnd ? 2 : 1);
  }
}

// A 0x0D still pending has nothing behind it, so it is delivered as itself before the records are
// compared with the count. A count below 1 expects none.
bool RegisterDecoder::finish() {
  if (pendingCR_) {
    pendingCR_ = false;
    takeCR(false);
  }
  done_ = true;
  return records_ == (count_ < 1 ? 0 : count_);
}

// A 0x0D of the file: with the 0x0A behind it one image byte 0x0A, alone itself.
void RegisterDecoder::takeCR(bool lineEnd) {
  if (done_) return;
  // Called before take moves imageBytes_ on, so the offset is that of this very byte.
  if (!lineEnd && loneCR_) loneCR_(imageBytes_);
  const std::uint8_t byte = lineEnd ? '\n' : '\r';
  if (take(&byte, 1) == 1) consumed_ += lineEnd ? 2 : 1;
}

// Image bytes in file order: the count first, then each record as soon as it is whole.
// Returns how many it took before the read was done.
std::size_t RegisterDecoder::take(const std::uint8_t* bytes, std::size_t size) {
  std::size_t taken = 0;
  while (taken < size && !done_) {
    if (countBytes_ < 2) {
      countWord_[countBytes_++] = bytes[taken++];
      if (countBytes_ == 2) {
        // The word is signed: FF FF reads as -1, which ends the read at once.
        count_ = static_cast<std::int16_t>(countWord_[0] | (countWord_[1] << 8));
        done_ = count_ < 1;
      }
      continue;
    }
    // Takes no more than the current record still lacks; a record split over several chunks
    // gathers in record_.
    const std::size_t n = std::min(size - taken, kRecordSize - filled_);
    std::memcpy(record_ + filled_, bytes + taken, n);
    filled_ += n;
    taken += n;
    if (filled_ == kRecordSize) {
      // Reset before the sink is called, so a refused record does not show up as a partial one. It
      // is not added to records_ either.
      filled_ = 0;
      TenantRecord r;
      DecodeRecord(record_, r);
      if (!sink_(r)) {
        done_ = true;
        break;
      }
      ++records_;
      done_ = records_ == count_;
    }
  }
  imageBytes_ += taken;
  return taken;
}
