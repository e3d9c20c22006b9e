// encoding.h: CSV written in an office's 8-bit Cyrillic code pages: seeing that a file is in
// one instead of UTF-8 (and in which), and reading one as UTF-8 through iconv.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <iconv.h>

namespace encoding {

// The code pages that --encoding takes, by the names it takes.
extern const std::vector<std::string> kNames;

// Which of kNames bytes that are no UTF-8 most likely are, by how often each byte would be
// which Russian letter: nullptr when not even half of them would be letters of any.
// `counts` holds how often each byte value occurs.
const char* Guess(const std::array<std::uint32_t, 256>& counts);

// Looks at the first pieces of a file meant to be UTF-8 until one holds a byte beyond ASCII,
// which tells: a file with more bytes that are no UTF-8 than characters that are is in an
// 8-bit code page. Only the pieces before that are looked at.
class Sniffer {
 public:
  void feed(const char* data, std::size_t size);
  bool decided() const { return decided_; }
  // Once decided: whether the file is in an 8-bit code page, and whether it is UTF-8 with
  // characters beyond ASCII (a file of ASCII alone is neither).
  bool notUtf8() const { return decided_ && invalid_ > valid_; }
  bool utf8() const { return decided_ && valid_ >= invalid_ && valid_ > 0; }
  // The line of the first byte that is no UTF-8 (the first line being 1), and the code
  // page those bytes look like (see Guess), nullptr for none.
  long firstLine() const { return firstLine_; }
  // The bytes of the last piece that come before that line.
  std::size_t before() const { return before_; }
  const char* guess() const;

 private:
  bool decided_ = false;
  bool started_ = false;  // past a byte-order mark at the start
  bool afterCR_ = false;
  long line_ = 1, firstLine_ = 0;
  std::size_t before_ = 0;
  std::size_t valid_ = 0, invalid_ = 0;  // characters beyond ASCII, and bytes that are none
  std::size_t amidLatin_ = 0;            // of those bytes, the ones next to a Latin letter
  std::array<std::uint32_t, 256> counts_{};  // of the bytes that are no UTF-8
  std::string cut_;                // the start of a character the last piece ended inside
  unsigned char beforeCut_ = 0;    // the byte before it

  // Counts a byte that is no UTF-8; `lineStart` is where its line begins in this piece.
  void countNoUtf8(unsigned char b, bool nearLatin, std::size_t lineStart);
};

// Converts a file in one of kNames to UTF-8 as it is read. Every byte of these code pages is
// one character, so each piece converts on its own.
class Converter {
 public:
  explicit Converter(const std::string& name);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // False when iconv does not know the code page.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The UTF-8 of the next piece into `out`; false at a byte the code page has no character
  // for, with error() saying which and where.
  bool convert(const char* data, std::size_t size, std::string& out);
  const std::string& error() const { return error_; }

 private:
  iconv_t cd_;
  std::string name_;
  std::size_t offset_ = 0;  // of the piece in the file
  std::string error_;
};

}  // namespace encoding
