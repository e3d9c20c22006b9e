// The register file's count, records and line-end translation.
#include "register/register_file.h"
#include "register/record_image.h"
#include "register/tenant_fields.h"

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

std::string CountBytes(int count) {
  const auto word = static_cast<std::uint16_t>(count);
  const char bytes[2] = {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
  std::string out;
  appendWithDosLineEnds(out, bytes, 2);
  return out;
}

namespace {

// A record's 96-byte image as the file has it: every 0x0A written as a line end.
char* putWithLineEnds(const std::uint8_t* image, char* out) {
  const auto* from = reinterpret_cast<const char*>(image);
  const char* const end = from + kRecordSize;
  for (;;) {
    const auto* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
    const char* stop = lf != nullptr ? lf : end;
    std::memcpy(out, from, static_cast<std::size_t>(stop - from));
    out += stop - from;
    if (lf == nullptr) return out;
    *out++ = '\r';
    *out++ = '\n';
    from = lf + 1;
  }
}

}  // namespace

char* PutRecordBytes(const TenantRecord& r, char* out) {
  std::uint8_t image[kRecordSize];
  EncodeRecord(r, image);
  return putWithLineEnds(image, out);
}

// The fields lie end to end up to the links, so an image's bytes before them are what
// EncodeRecord makes of the record it decodes to; its link words are written as 0, as
// EncodeRecord writes them.
char* PutImageBytes(const std::uint8_t* image, char* out) {
  std::uint8_t bytes[kRecordSize];
  std::memcpy(bytes, image, kLinkWordsOffset);
  std::memset(bytes + kLinkWordsOffset, 0, kRecordSize - kLinkWordsOffset);
  return putWithLineEnds(bytes, out);
}

void AppendRecordBytes(std::string& out, const TenantRecord& r) {
  char bytes[kMostRecordBytes];
  out.append(bytes, static_cast<std::size_t>(PutRecordBytes(r, bytes) - bytes));
}

RegisterEncoder::RegisterEncoder(int count) {
  file_.reserve(2 + kRecordSize * static_cast<std::size_t>(std::max(count, 0)) * 17 / 16);
  file_ += CountBytes(count);
}

void RegisterEncoder::add(const TenantRecord& r) { AppendRecordBytes(file_, r); }

void RegisterEncoder::addImage(const std::uint8_t* image) {
  appendWithDosLineEnds(file_, reinterpret_cast<const char*>(image), kRecordSize);
}

std::string EncodeRegister(const std::vector<TenantRecord>& records) {
  RegisterEncoder encoder(static_cast<int>(records.size()));
  for (const TenantRecord& r : records) encoder.add(r);
  // bytes() returns a reference, so without the move the whole file would be copied.
  return std::move(encoder.bytes());
}

// ---------------------------------------------------------------- reading

bool IsSoundRegister(const RegisterSurvey& survey) {
  return JudgeRegister(survey) == RegisterVerdict::kRegister && survey.hasCount && survey.count >= 0 &&
         survey.counted == survey.count && survey.partialBytes == 0 && survey.tailBytes == 0;
}

RegisterVerdict JudgeRegister(const RegisterSurvey& survey) {
  constexpr std::size_t kCountAndLastName = 2 + 13;
  if (survey.imageBytes >= kCountAndLastName && !survey.nulInHead) return RegisterVerdict::kNotARegister;
  if (survey.uncounted > 0) return RegisterVerdict::kUncountedTenants;
  return RegisterVerdict::kRegister;
}

RegisterDecoder::RegisterDecoder(Sink sink, LoneCR loneCR)
    : sink_(std::move(sink)), loneCR_(std::move(loneCR)) {}

void RegisterDecoder::readPastCount(Sink uncounted) {
  pastCount_ = true;
  uncountedSink_ = std::move(uncounted);
}

void RegisterDecoder::feed(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* end = data + size;
  if (pendingCR_ && data < end) {
    pendingCR_ = false;
    const bool lineEnd = *data == '\n';
    if (lineEnd) ++data;
    takeCR(lineEnd);
  }
  while (data < end && !done_) {
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(data, '\r', static_cast<std::size_t>(end - data)));
    const std::uint8_t* stop = cr != nullptr ? cr : end;
    // a run stops where the counted records end, so that only their bytes count as consumed
    while (data < stop && !done_) {
      const bool counting = !countedDone_;
      const std::size_t n = take(data, static_cast<std::size_t>(stop - data));
      if (counting) consumed_ += n;
      data += n;
    }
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

RegisterSurvey RegisterDecoder::survey() const {
  RegisterSurvey s;
  s.hasCount = hasCount();
  s.count = count_;
  s.counted = records_;
  s.partialBytes = partialBytes();
  s.uncounted = uncounted_;
  s.tailBytes = countedDone_ ? imageBytes_ - countedEnd_ : 0;
  s.imageBytes = imageBytes_;
  s.nulInHead = nulInHead_;
  return s;
}

// A 0x0D of the file: with the 0x0A behind it one image byte 0x0A, alone itself.
void RegisterDecoder::takeCR(bool lineEnd) {
  if (done_) return;
  if (!lineEnd && loneCR_) loneCR_(imageBytes_);
  const bool counting = !countedDone_;
  const std::uint8_t byte = lineEnd ? '\n' : '\r';
  if (take(&byte, 1) == 1 && counting) consumed_ += lineEnd ? 2 : 1;
}

void RegisterDecoder::endCounted() {
  countedDone_ = true;
  countedEnd_ = imageBytes_;
  done_ = !pastCount_;
}

// Image bytes as they are taken: their offset, and whether the head holds a NUL.
void RegisterDecoder::note(const std::uint8_t* bytes, std::size_t size) {
  if (imageBytes_ < kHeadBytes && !nulInHead_)
    nulInHead_ = std::memchr(bytes, '\0', std::min(size, kHeadBytes - imageBytes_)) != nullptr;
  imageBytes_ += size;
}

// Image bytes in file order: the count first, then each record as soon as it is whole.
// Returns how many it took: it stops once the read is done, and where the counted records
// end.
std::size_t RegisterDecoder::take(const std::uint8_t* bytes, std::size_t size) {
  std::size_t taken = 0;
  while (taken < size && !done_) {
    if (countBytes_ < 2) {
      note(bytes + taken, 1);
      countWord_[countBytes_++] = bytes[taken++];
      if (countBytes_ == 2) {
        count_ = static_cast<std::int16_t>(countWord_[0] | (countWord_[1] << 8));
        if (count_ < 1) {
          endCounted();
          break;
        }
      }
      continue;
    }
    const std::size_t n = std::min(size - taken, kRecordSize - filled_);
    note(bytes + taken, n);
    std::memcpy(record_ + filled_, bytes + taken, n);
    filled_ += n;
    taken += n;
    if (filled_ < kRecordSize) continue;
    filled_ = 0;
    TenantRecord r;
    if (countedDone_) {
      ++uncounted_;
      if (!uncountedSink_) continue;
      DecodeRecord(record_, r);
      if (!uncountedSink_(r)) done_ = true;
      continue;
    }
    const bool handed = imageSink_ ? imageSink_(record_) : (DecodeRecord(record_, r), sink_(r));
    if (!handed) {
      done_ = true;
      break;
    }
    if (++records_ == count_) {
      endCounted();
      break;
    }
  }
  return taken;
}
