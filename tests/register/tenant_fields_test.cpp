// The table of a tenant's fields against the register file's record layout, and the record
// image walked through it.
#include "register/tenant_fields.h"
#include "register/record_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Documented {
  std::string column;
  std::size_t offset, size;
  FieldKind kind;
};

// The record as the file format lays it out, field by field; the link words follow at 92.
const std::vector<Documented> kRecordLayout = {
    {"last_name", 0, 13, FieldKind::kText},       {"first_name", 13, 13, FieldKind::kText},
    {"patronymic", 26, 13, FieldKind::kText},     {"address", 39, 25, FieldKind::kText},
    {"gas", 64, 2, FieldKind::kAnswer},           {"water", 66, 2, FieldKind::kAnswer},
    {"light", 68, 2, FieldKind::kAnswer},         {"gas_tariff", 70, 5, FieldKind::kTariff},
    {"water_tariff", 75, 5, FieldKind::kTariff},  {"light_tariff", 80, 5, FieldKind::kTariff},
    {"services", 85, 5, FieldKind::kLetters},     {"monthly_sum", 90, 2, FieldKind::kSum},
};

TEST(TenantFields, AreTheRecordLayoutOfTheRegisterFileInItsOrder) {
  ASSERT_EQ(kTenantFields.size(), kRecordLayout.size());
  std::size_t end = 0;
  for (std::size_t i = 0; i < kTenantFields.size(); ++i) {
    const TenantField& f = kTenantFields[i];
    SCOPED_TRACE(std::string(f.name));
    EXPECT_EQ(f.column, kRecordLayout[i].column);
    EXPECT_EQ(f.offset, kRecordLayout[i].offset);
    EXPECT_EQ(f.size, kRecordLayout[i].size);
    EXPECT_EQ(f.kind, kRecordLayout[i].kind);
    EXPECT_EQ(f.offset, end) << "the fields lie end to end";
    end = f.offset + f.size;
    EXPECT_EQ(f.service.has_value(), f.kind == FieldKind::kAnswer || f.kind == FieldKind::kTariff);
    EXPECT_FALSE(f.label.empty());
  }
  EXPECT_EQ(end, kLinkWordsOffset);
  EXPECT_EQ(kLinkWordsOffset + 4, kRecordSize);
}

TEST(TenantFields, EveryServiceHasItsAnswerAndItsTariff) {
  for (const Service s : {Service::kGas, Service::kWater, Service::kLight}) {
    int answers = 0, tariffs = 0;
    for (const TenantField& f : kTenantFields) {
      answers += f.kind == FieldKind::kAnswer && f.service == s;
      tariffs += f.kind == FieldKind::kTariff && f.service == s;
    }
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(tariffs, 1);
  }
}

// Each field filled with its own byte: the image holds each at the field's offset, the
// words little-endian, the links 0, and reads back as the same record.
TEST(TenantFields, TheImageHoldsEveryFieldAtItsOffsetAndReadsBack) {
  TenantRecord r{};
  for (std::size_t i = 0; i < kTenantFields.size(); ++i) {
    const TenantField& f = kTenantFields[i];
    const auto mark = static_cast<std::uint8_t>(0x41 + i);
    if (IsWord(f.kind))
      SetFieldWord(r, f, static_cast<std::int16_t>(mark << 8 | i));
    else
      std::memset(FieldBytes(r, f), mark, f.size);
  }
  std::uint8_t image[kRecordSize];
  std::memset(image, 0xEE, sizeof image);
  EncodeRecord(r, image);
  for (std::size_t i = 0; i < kTenantFields.size(); ++i) {
    const TenantField& f = kTenantFields[i];
    SCOPED_TRACE(std::string(f.name));
    const auto mark = static_cast<std::uint8_t>(0x41 + i);
    if (IsWord(f.kind)) {
      EXPECT_EQ(image[f.offset], i);
      EXPECT_EQ(image[f.offset + 1], mark);
    } else {
      for (std::size_t b = 0; b < f.size; ++b) EXPECT_EQ(image[f.offset + b], mark);
    }
  }
  for (std::size_t b = kLinkWordsOffset; b < kRecordSize; ++b) EXPECT_EQ(image[b], 0);

  TenantRecord back;
  std::memset(&back, 0xEE, sizeof back);
  DecodeRecord(image, back);
  EXPECT_EQ(0, std::memcmp(&back, &r, sizeof r));
}

}  // namespace
