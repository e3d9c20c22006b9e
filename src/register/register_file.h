// register_file.h: the register file's bytes: a 16-bit count and the 96-byte record images,
// stored with DOS line ends; written whole, read a chunk at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "register/tenant_record.h"

// Every 0x0A becomes 0x0D 0x0A on the way out; every 0x0D 0x0A pair becomes 0x0A on the way
// in. The two are exact inverses.
std::string ToDosLineEnds(std::string_view image);
std::string FromDosLineEnds(const std::uint8_t* data, std::size_t size);

// A register file is the bytes of its count followed by those of its records, each with its
// line ends translated and its link words 0.
std::string CountBytes(int count);
void AppendRecordBytes(std::string& out, const TenantRecord& r);
// The most file bytes a record takes (every byte of its image a line end), and the record's
// bytes put at `out`, which has that room; returns where they end.
constexpr std::size_t kMostRecordBytes = 2 * kRecordSize;
char* PutRecordBytes(const TenantRecord& r, char* out);
// The same of a record's 96-byte image, byte for byte what PutRecordBytes makes of the
// record it decodes to.
char* PutImageBytes(const std::uint8_t* image, char* out);

// A register file's bytes built record by record: the count first, then each record added.
class RegisterEncoder {
 public:
  explicit RegisterEncoder(int count);
  void add(const TenantRecord& r);
  // A record's 96-byte image, written as it is.
  void addImage(const std::uint8_t* image);
  std::string& bytes() { return file_; }

 private:
  std::string file_;
};

std::string EncodeRegister(const std::vector<TenantRecord>& records);

// What a decoder saw of a register file: the count, the records within it, and what the
// file holds beyond them. Whole only when the decoder was told to read past the count and
// was fed the file to its end.
struct RegisterSurvey {
  bool hasCount = false;
  int count = 0;
  int counted = 0;               // whole records within the count
  std::size_t partialBytes = 0;  // image bytes of a counted record cut off by the end
  std::size_t uncounted = 0;     // whole records after the counted ones (after the count, below 1)
  std::size_t tailBytes = 0;     // image bytes after the counted records, the uncounted included
  std::size_t imageBytes = 0;    // image bytes seen: the file with its line ends undone
  bool nulInHead = false;        // a NUL among the first kHeadBytes image bytes
};

// The count and the first record: the image bytes the text rule looks at.
constexpr std::size_t kHeadBytes = 2 + kRecordSize;

// What a register file is, as far as its bytes tell.
enum class RegisterVerdict {
  kRegister,          // sound, cut short, or with a few bytes after its records: it loses
                      // nothing more when saved
  kUncountedTenants,  // whole records after the counted ones, which a save would drop
  kNotARegister,      // plainly some other file (a CSV or other text)
};

// The one rule of what a damaged register is. A file is plainly not a register when its
// image holds at least 15 bytes and no NUL among its first kHeadBytes: in every register
// the count's high byte is 0 (fewer than 256 tenants) or the first last name ends with its
// NUL, both within the first 15 bytes, and a record whose answers are 0 or 1 holds NUL
// bytes, while text holds none. So a sound register, one cut short anywhere, and one whose
// count is damaged but whose records follow it are never called so. The verdict on the
// head is final once kHeadBytes are seen, before the first record is handed on. Otherwise
// a file with whole records after its counted ones holds uncounted tenants.
RegisterVerdict JudgeRegister(const RegisterSurvey& survey);

// A register exactly as a program writes one, as check finds nothing of the file to say:
// a count of 0 or more and that many whole records, nothing before or after them. Only such
// a file can have our changes merged into it without losing what it holds. The survey must
// be whole (read past the count, to the end).
bool IsSoundRegister(const RegisterSurvey& survey);

// Reads a register file's bytes as they arrive, chunk by chunk, translating line ends across
// chunk borders and handing each record to the sink as soon as it is whole, so no copy of
// the file is held. Only the records up to the count are read; a count below 1 (or no whole
// count) reads none.
class RegisterDecoder {
 public:
  // Takes each record in file order; false when it has no room for it, which ends the read.
  using Sink = std::function<bool(const TenantRecord&)>;
  // Told the image offset of every 0x0D that stands for itself (no 0x0A behind it).
  using LoneCR = std::function<void(std::size_t imageOffset)>;

  explicit RegisterDecoder(Sink sink, LoneCR loneCR = nullptr);
  // Before the first feed: read on past the counted records, so that the survey tells what
  // the rest of the file holds. Each whole record after them is counted, and handed to
  // `uncounted` when it is set; the lone 0x0D bytes there are told too.
  void readPastCount(Sink uncounted = nullptr);
  // Before the first feed: each counted record is handed to `images` as its 96 bytes in the
  // file's image, line ends translated (the link words as they are there), instead of to
  // the sink.
  using ImageSink = std::function<bool(const std::uint8_t* image)>;
  void takeImages(ImageSink images) { imageSink_ = std::move(images); }
  void feed(const std::uint8_t* data, std::size_t size);
  // False once the count is satisfied (or below 1), or the sink refused a record: the rest
  // of the file is not needed. Reading past the count, the head is needed as well.
  bool wantsMore() const {
    return !done_ && (!countedDone_ || (pastCount_ && imageBytes_ < kHeadBytes));
  }
  // The end of the file. False when fewer records than the count were read.
  bool finish();

  bool hasCount() const { return countBytes_ == 2; }
  int count() const { return count_; }
  int records() const { return records_; }
  // Image bytes of a counted record that the file did not finish.
  std::size_t partialBytes() const { return countedDone_ ? 0 : filled_; }
  // File bytes read into the count and the counted records (a line end counts two).
  std::size_t consumed() const { return consumed_; }
  RegisterSurvey survey() const;

 private:
  std::size_t take(const std::uint8_t* bytes, std::size_t size);
  void takeCR(bool lineEnd);
  void endCounted();
  void note(const std::uint8_t* bytes, std::size_t size);

  Sink sink_;
  LoneCR loneCR_;
  Sink uncountedSink_;
  ImageSink imageSink_;
  bool pastCount_ = false;
  bool countedDone_ = false;
  std::size_t countedEnd_ = 0;  // the image offset where the counted records end
  std::size_t uncounted_ = 0;
  bool nulInHead_ = false;
  std::uint8_t countWord_[2] = {0, 0};
  int countBytes_ = 0;
  int count_ = 0;
  int records_ = 0;
  std::uint8_t record_[kRecordSize] = {};
  std::size_t filled_ = 0;
  std::size_t imageBytes_ = 0;
  std::size_t consumed_ = 0;
  bool pendingCR_ = false;
  bool done_ = false;
};
