// The register format library on its own: the tariffs as atoi reads them, the letters of
// the answers, what the decoder tells of a file besides its records, and which files are
// damaged registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "register/changes.h"
#include "register/record_image.h"
#include "register/register_file.h"
#include "register/tenant_fields.h"
#include "register/tenant_record.h"

namespace {

// The field may fill all five bytes without a NUL, so atoi gets a terminated copy of it.
int AtoiOf(const char (&field)[5]) { return std::atoi(FieldText(field).c_str()); }

TEST(TariffValue, ReadsAsAtoiDoesWithinTheField) {
  const std::vector<std::string> cases = {"",    "120", "12a", "-5",  "+7",   " 12", "\t-3", "\v\f4",
                                          "--1", "1 2", "abc", "-",   "+",    " ",   "0009", "-000",
                                          "12345", "99999", "-9999", " \r\n9"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // The bytes are copied in raw over zeros. "120" is followed by NULs, while "12345" fills the
    // field and leaves no terminator, so TariffValue has to stop at the field's end by itself.
    char field[5] = {};
    std::memcpy(field, text.data(), std::min<std::size_t>(text.size(), 5));
    EXPECT_EQ(TariffValue(field), AtoiOf(field));
  }
  // and any five bytes
  std::mt19937 random(7);
  // The length is spelled out because the string holds a NUL, at which it would otherwise end. The
  // 23 takes in the literal's own terminator as well, so NUL has 2 of the 23 places. The fixed
  // seed above makes a failure repeatable.
  const std::string alphabet("0123456789+- \t\n\v\f\rax\0\xff", 23);
  for (int i = 0; i < 20000; ++i) {
    char field[5];
    for (char& c : field) c = alphabet[random() % alphabet.size()];
    ASSERT_EQ(TariffValue(field), AtoiOf(field)) << std::string(field, 5);
  }
}

// The rules import and check share with the entry: a tariff of digits that fits, an answer
// of one letter.
TEST(EntryRules, ATariffIsUpToFourDigitsAndAnAnswerIsYOrN) {
  for (const char* good : {"", "0", "007", "9999"}) EXPECT_TRUE(IsTariffText(good)) << good;
  for (const char* bad : {"12345", "-5", "+5", " 7", "7 ", "1e3", "12,5", "abc", "\xD9\xA1"})
    EXPECT_FALSE(IsTariffText(bad)) << bad;
  // The view is given its length of 2, since one made from the literal alone would end before the
  // NUL and pass as "1".
  EXPECT_FALSE(IsTariffText(std::string_view("1\0", 2))) << "a NUL is no digit";
  for (const char* yes : {"Y", "y"}) EXPECT_EQ(AnswerOf(yes), ServiceAnswer::kYes);
  for (const char* no : {"N", "n"}) EXPECT_EQ(AnswerOf(no), ServiceAnswer::kNo);
  // Whole words, even "Yes", and Cyrillic letters give kNone and not kNo, so a caller can tell an
  // unusable answer from a no.
  for (const char* none : {"", "Yes", "YN", "д", "да", "нет", " Y", "1"})
    EXPECT_EQ(AnswerOf(none), ServiceAnswer::kNone) << none;
}

TEST(ServiceLetters, AreTheEntrysLettersForTheAnswersThatAreYes) {
  // Indexed by a mask of the answers: 4 for gas, 2 for water, 1 for light. Mask 5 is gas and
  // light, "GL".
  const char* expected[8] = {"", "L", "W", "WL", "G", "GL", "GW", "GWL"};
  for (int answers = 0; answers < 8; ++answers) {
    SCOPED_TRACE(answers);
    TenantRecord entered = BlankRecord();
    if (answers & 4) ReceiveService(entered, Service::kGas);
    if (answers & 2) ReceiveService(entered, Service::kWater);
    if (answers & 1) ReceiveService(entered, Service::kLight);
    EXPECT_EQ(FieldText(entered.zUVal), expected[answers]);
    EXPECT_STREQ(ServiceLetters(entered).text, expected[answers]);
  }
  // The answers are set directly, without ReceiveService, so the letters have to come from zUsl
  // and not from letters stored at entry.
  TenantRecord odd = BlankRecord();
  odd.zUsl.gaz = static_cast<BOOL>(2);  // only 1 is a yes
  odd.zUsl.light = TRUE;
  EXPECT_STREQ(ServiceLetters(odd).text, "L");
}

// What a file holds besides its records, the same whatever the chunks it arrives in.
struct Told {
  int records;
  std::size_t consumed, partial;
  std::vector<std::size_t> loneCRs;
  bool whole;
};

Told Decode(const std::string& file, std::size_t chunk) {
  Told told{};
  RegisterDecoder decoder([](const TenantRecord&) { return true; },
                          [&told](std::size_t at) { told.loneCRs.push_back(at); });
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  // Feeding stops once the decoder wants no more, but the last chunk may run past that point.
  // consumed() must therefore count the bytes the decoder took, not those it was handed.
  for (std::size_t at = 0; at < file.size() && decoder.wantsMore(); at += chunk)
    decoder.feed(bytes + at, std::min(chunk, file.size() - at));
  told.whole = decoder.finish();
  told.records = decoder.records();
  told.consumed = decoder.consumed();
  told.partial = decoder.partialBytes();
  return told;
}

TEST(RegisterDecoder, TellsTheBytesItTookThePartialRecordAndTheLoneCarriageReturns) {
  std::vector<TenantRecord> records(2, BlankRecord());
  std::memcpy(records[0].zAddr, "a\rb\n", 5);  // a lone CR at image offset 2 + 40
  records[1].zMonthInfo = 0x0A0D;             // 0D 0A in the image: 0D 0D 0A in the file
  // Each record now has one 0x0A, which the file writes as two bytes, so a record takes 97 bytes
  // and the file 2 + 97 + 97 = 196. The offsets of lone carriage returns count bytes with line
  // ends undone: the second is at 2 + 96 + 90 = 188, although in the file one more byte comes
  // before it.
  const std::string file = EncodeRegister(records);
  struct Case {
    std::string bytes;
    Told told;
  };
  // Bytes after the last counted record are neither taken nor searched, so the CR of "tail\r" is
  // not reported. The cut file has 186 bytes, and 186 - 2 - 97 leaves the 87 of the partial
  // record. A count of 5 over two records is not whole, while a count of 0 is whole after its 2
  // bytes. In the file of a single CR, only the end of the file shows that no line feed follows.
  const std::vector<Case> cases = {
      {file, {2, file.size(), 0, {42, 2 + 96 + 90}, true}},
      {file + "tail\r", {2, file.size(), 0, {42, 2 + 96 + 90}, true}},
      // cut before the second record's sum: 87 of its bytes, none of them line ends
      {file.substr(0, file.size() - 10), {1, file.size() - 10, 87, {42}, false}},
      {std::string("\x05\x00", 2) + file.substr(2), {2, file.size(), 0, {42, 2 + 96 + 90}, false}},
      {std::string("\x00\x00", 2) + file.substr(2), {0, 2, 0, {}, true}},
      {"\r", {0, 1, 0, {0}, true}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    // Chunks of 1 part every CR from its LF, and 65536 hands over the whole file at once. The
    // results must be the same.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{65536}}) {
      SCOPED_TRACE("case " + std::to_string(c) + ", chunk " + std::to_string(chunk));
      const Told told = Decode(cases[c].bytes, chunk);
      EXPECT_EQ(told.records, cases[c].told.records);
      EXPECT_EQ(told.consumed, cases[c].told.consumed);
      EXPECT_EQ(told.partial, cases[c].told.partial);
      EXPECT_EQ(told.loneCRs, cases[c].told.loneCRs);
      EXPECT_EQ(told.whole, cases[c].told.whole);
    }
  }
}

// The survey of a whole file read past its count, in chunks of `chunk` bytes.
RegisterSurvey Survey(const std::string& file, std::size_t chunk) {
  RegisterDecoder decoder([](const TenantRecord&) { return true; });
  // Set before the first byte is fed. The loop below does not ask wantsMore(), because the survey
  // needs the bytes after the counted records too.
  decoder.readPastCount();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  for (std::size_t at = 0; at < file.size(); at += chunk) decoder.feed(bytes + at, std::min(chunk, file.size() - at));
  // The result is ignored, since a short file is one of the cases to judge. The survey is read
  // only after this call.
  decoder.finish();
  return decoder.survey();
}

TEST(JudgeRegister, NamesUncountedTenantsAndFilesThatAreNoRegisterButNeverASoundOrShortOne) {
  std::vector<TenantRecord> records;
  for (int i = 0; i < 13; ++i) {
    TenantRecord r = BlankRecord();
    PutText(r.zLastName, "Tenant" + std::to_string(i));
    records.push_back(r);
  }
  const std::string thirteen = EncodeRegister(records);
  // The count is the file's first two bytes, low byte first, so (5, 0) is 5 and (0xFF, 0x7F) is
  // 32767. The records after it stay the same.
  const auto withCount = [&](int lo, int hi) { return std::string{char(lo), char(hi)} + thirteen.substr(2); };
  // 300 tenants whose first last name fills its 12 characters: no NUL before byte 15
  std::vector<TenantRecord> many(300, BlankRecord());
  // Two count bytes and 12 letters put the name's NUL at offset 14. The file cut at 15 bytes just
  // includes it and still passes as a register, while 15 bytes of text without a NUL do not. With
  // 14 bytes there is nothing to tell them apart by.
  PutText(many[0].zLastName, "Abcdefghijkl");
  const std::string big = EncodeRegister(many);
  const std::string csv =
      "last_name,first_name,patronymic,address,gas,water,light\r\nIvanov,Ivan,Ivanovich,Mira 1,Y,N,N\r\n"
      "Petrov,Petr,Petrovich,Lenina 2,N,Y,N\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    RegisterVerdict verdict;
    int counted;
    std::size_t uncounted;
  };
  using V = RegisterVerdict;
  // Uncounted tenants are whole records past the count: 13 - 5 = 8, and a piece of a record adds
  // none. A negative count is taken as 0, which leaves all 13 uncounted. A count above the records
  // present, such as 32767, is only a short register. The first 100 bytes of the CSV hold two line
  // ends, so undone they are 98, the count and exactly one record. The first 98 bytes become 96
  // and hold no whole record.
  const std::vector<Case> cases = {
      {"sound", thirteen, V::kRegister, 13, 0},
      {"cut inside a record", thirteen.substr(0, 2 + 96 * 4 + 50), V::kRegister, 4, 0},
      {"cut after the count", thirteen.substr(0, 2), V::kRegister, 0, 0},
      {"a few bytes after the records", thirteen + "\r\nxyz", V::kRegister, 13, 0},
      {"count 5 before 13 records", withCount(5, 0), V::kUncountedTenants, 5, 8},
      {"count 5 before 13 records and a piece", withCount(5, 0) + "abc", V::kUncountedTenants, 5, 8},
      {"count 0 before 13 records", withCount(0, 0), V::kUncountedTenants, 0, 13},
      {"count -1 before 13 records", withCount(0xFF, 0xFF), V::kUncountedTenants, 0, 13},
      {"count 0 alone", std::string(2, '\0'), V::kRegister, 0, 0},
      {"count 32767 and no record", "\xFF\x7F", V::kRegister, 0, 0},
      {"huge count before 13 records", withCount(0xFF, 0x7F), V::kRegister, 13, 0},
      {"a count of text before 13 records", withCount('A', 'B'), V::kRegister, 13, 0},
      {"300 tenants cut at 15 bytes", big.substr(0, 15), V::kRegister, 0, 0},
      {"300 tenants cut at 16 bytes", big.substr(0, 16), V::kRegister, 0, 0},
      {"empty", "", V::kRegister, 0, 0},
      {"one byte", "\x05", V::kRegister, 0, 0},
      {"a CSV", csv, V::kNotARegister, 0, 0},
      {"a CSV with a BOM (a negative count)", "\xEF\xBB\xBF" + csv, V::kNotARegister, 0, 0},
      {"a CSV of 98 bytes", csv.substr(0, 2 + 96), V::kNotARegister, 0, 0},
      {"a CSV of one whole record once its line ends are undone",
       csv.substr(0, 2 + 96 + 2), V::kNotARegister, 0, 0},
      {"15 bytes of text", "last_name,first", V::kNotARegister, 0, 0},
      {"14 bytes of text: too short to tell", "last_name,firs", V::kRegister, 0, 0},
      {"all CR", std::string(400, '\r'), V::kNotARegister, 0, 0},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
      const RegisterSurvey survey = Survey(c.bytes, chunk);
      EXPECT_EQ(JudgeRegister(survey), c.verdict);
      // For a file that is no register the two numbers in the table mean nothing, so they are not
      // compared.
      if (c.verdict == V::kNotARegister) continue;
      EXPECT_EQ(survey.counted, c.counted);
      EXPECT_EQ(survey.uncounted, c.uncounted);
    }
  }
}

// Images written and read as they are give the bytes and records the record path gives:
// every 0x0A a line end, a 0x0D its own byte, the link words written as 0 whatever they
// held; read back, an image is ImageOf the record it decodes to.
TEST(RecordImages, AreWrittenAndReadAsTheRecordsTheyDecodeTo) {
  std::mt19937 random(7);
  std::vector<RecordImage> images(40);
  // Every third image is drawn from just LF, CR, NUL and 'A', which crowds it with line ends and
  // CRs next to them. The others are random bytes.
  for (std::size_t i = 0; i < images.size(); ++i)
    for (std::uint8_t& b : images[i]) b = i % 3 == 0 ? static_cast<std::uint8_t>("\n\r\0A"[random() % 4])
                                                     : static_cast<std::uint8_t>(random());
  std::string viaRecords = CountBytes(static_cast<int>(images.size())), viaImages = viaRecords;
  for (const RecordImage& image : images) {
    TenantRecord r;
    DecodeRecord(image.data(), r);
    AppendRecordBytes(viaRecords, r);
    // Line ends make a record longer in the file than its 96 bytes, so the buffer has room for the
    // longest. PutImageBytes returns the end of what it wrote, and the difference is the length.
    char bytes[kMostRecordBytes];
    viaImages.append(bytes, static_cast<std::size_t>(PutImageBytes(image.data(), bytes) - bytes));
  }
  EXPECT_EQ(viaImages, viaRecords);
  // read back in pieces that cut line ends apart
  std::vector<RecordImage> records, taken;
  RegisterDecoder decoder([&records](const TenantRecord& r) {
    records.push_back(ImageOf(r));
    return true;
  });
  // This decoder has no record callback. It hands out raw images through takeImages, which is set
  // before any bytes are fed.
  RegisterDecoder imageDecoder(nullptr);
  imageDecoder.takeImages([&taken](const std::uint8_t* image) {
    // The new image starts as zeros and only the bytes before the link words are copied, so the
    // link words stay 0, as they are in the images made from decoded records. Without that the
    // comparison of taken with records would fail.
    RecordImage& to = taken.emplace_back();
    std::memcpy(to.data(), image, kLinkWordsOffset);
    return true;
  });
  const auto* file = reinterpret_cast<const std::uint8_t*>(viaImages.data());
  for (std::size_t at = 0; at < viaImages.size(); at += 7) {
    const std::size_t n = std::min<std::size_t>(7, viaImages.size() - at);
    decoder.feed(file + at, n);
    imageDecoder.feed(file + at, n);
  }
  EXPECT_TRUE(decoder.finish());
  EXPECT_TRUE(imageDecoder.finish());
  ASSERT_EQ(taken.size(), images.size());
  EXPECT_EQ(taken, records);
  // Against the original images only the bytes before the link words can match, because the random
  // link words were written as 0.
  for (std::size_t i = 0; i < images.size(); ++i)
    EXPECT_EQ(std::memcmp(taken[i].data(), images[i].data(), kLinkWordsOffset), 0) << i;
}

}  // namespace
