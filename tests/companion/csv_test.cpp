// The CSV layer: what the writer quotes, and what the strict reader accepts, refuses and
// where it says the fault is.
#include "csv_io.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "libcsv_reference.h"

namespace {

// Checks the CSV writer and reader against literal bytes and against each other. Read feeds a text
// to the reader in pieces and gathers the rows and the error in a Parsed, which Describe turns
// into one line for comparison. Most reader tests repeat their input with tiny pieces and with one
// large piece, since the place where the input is split must not change the result.
struct Parsed {
  std::vector<csv::Row> rows;
  std::string error;
};

// Reads `input` fed in pieces of `piece` bytes, with csv::Reader or the libcsv reading it is
// held to.
template <typename Reader = csv::Reader>
Parsed Read(const std::string& input, std::size_t piece = 1 << 20, char delimiter = ',') {
  Parsed p;
  Reader reader([&](const csv::Row& row) { p.rows.push_back(row); }, delimiter);
  bool ok = true;
  for (std::size_t at = 0; ok && at < input.size(); at += piece)
    ok = reader.feed(input.data() + at, std::min(piece, input.size() - at));
  if (ok) reader.finish();
  p.error = reader.error();
  return p;
}

std::string Describe(const Parsed& p) {
  std::string out;
  for (const csv::Row& row : p.rows) {
    out += std::to_string(row.line) + ":";
    for (const std::string& f : row.fields) out += "[" + f + "]";
    out += " ";
  }
  return out + (p.error.empty() ? "" : "error: " + p.error);
}

TEST(CsvWriter, QuotesOnlyWhatNeedsQuotesAndEndsRowsWithCrLf) {
  std::string out;
  csv::Writer w(out);
  for (const char* f : {"Иванов", "a,b", "say \"hi\"", "", " spaced ", "two\nlines", "cr\r"})
    w.field(f);
  w.endRow();
  w.field("x");
  w.endRow();
  w.field("");  // a row of one empty field, which unquoted would be a blank line
  w.endRow();
  w.field("\xEF\xBB\xBF" "x");  // a BOM at the start of a field, which would read as the mark
  w.endRow();
  EXPECT_EQ(out, "Иванов,\"a,b\",\"say \"\"hi\"\"\",, spaced ,\"two\nlines\",\"cr\r\"\r\nx\r\n"
                 "\"\"\r\n\"\xEF\xBB\xBF" "x\"\r\n");

  // With ';' as the delimiter a comma is ordinary text, and it is the semicolon that needs quotes.
  std::string semi;
  csv::Writer s(semi, ';');
  s.field("a,b");
  s.field("c;d");
  s.endRow();
  EXPECT_EQ(semi, "a,b;\"c;d\"\r\n");
}

TEST(CsvReader, ReadsBackWhatTheWriterWrites) {
  const std::vector<std::string> fields = {"plain", "a,b", "\"", "", " x ", "l1\r\nl2", "ё№∙"};
  for (char delimiter : {',', ';'}) {
    std::string out;
    csv::Writer w(out, delimiter);
    for (const std::string& f : fields) w.field(f);
    w.endRow();
    // Pieces of 1 and 3 bytes split doubled quotes, CR LF pairs and multi-byte characters between
    // calls of feed().
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      const Parsed p = Read(out + out, piece, delimiter);
      ASSERT_EQ(p.rows.size(), 2u) << Describe(p);
      EXPECT_EQ(p.rows[0].fields, fields);
      EXPECT_EQ(p.rows[1].fields, fields);
      EXPECT_EQ(p.rows[1].line, 3) << "the quoted line end counts as a line";
      EXPECT_EQ(p.error, "");
    }
  }
}

TEST(CsvReader, AcceptsEveryLineEndABomAndBlankLines) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"CR LF", "a,b\r\nc,d\r\n", "1:[a][b] 2:[c][d] "},
      {"LF", "a,b\nc,d\n", "1:[a][b] 2:[c][d] "},
      {"CR only", "a,b\rc,d\r", "1:[a][b] 2:[c][d] "},
      {"no line end at the end", "a,b\r\nc,d", "1:[a][b] 2:[c][d] "},
      {"blank lines are no rows", "a,b\r\n\r\n\nc,d\r\n\r\n", "1:[a][b] 4:[c][d] "},
      {"BOM", "\xEF\xBB\xBF" "a,b\r\n", "1:[a][b] "},
      {"only the first BOM goes", "\xEF\xBB\xBF\xEF\xBB\xBF" "a\r\n", "1:[\xEF\xBB\xBF" "a] "},
      {"half a BOM is text", "\xEF\xBB" "a\r\n", "1:[\xEF\xBB" "a] "},
      {"empty fields", ",,\r\n\"\"\r\n", "1:[][][] 2:[] "},
      {"spaces are kept", " a , b \r\n", "1:[ a ][ b ] "},
      {"NUL is a byte like others", std::string("a\0b,c\r\n", 7), std::string("1:[a\0b][c] ", 11)},
      {"nothing at all", "", ""},
  };
  for (const Case& c : cases)
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20})
      EXPECT_EQ(Describe(Read(c.input, piece)), c.expected) << c.name << ", pieces of " << piece;
}

TEST(CsvReader, RefusesWhatRfc4180DoesNotAllowAndSaysWhere) {
  struct Case {
    const char* name;
    std::string input;
    std::string error;
  };
  // A quoted field left open is reported where it began, not where the input ends. Only finish()
  // can tell, because more input might still have closed it.
  const Case cases[] = {
      {"quote inside an unquoted field", "a,b\r\nc,d\"e\r\n",
       "line 2, field 2: a quote inside an unquoted field"},
      {"text after a closing quote", "a,\"b\"c\r\n",
       "line 1, field 2: text after the closing quote of a field"},
      {"space after a closing quote", "h\r\n\r\n\"b\" ,c\r\n",
       "line 3, field 1: text after the closing quote of a field"},
      {"quoted field never closed", "a,b\r\n\"c,d\r\n",
       "line 2, field 1: a quoted field is not closed"},
  };
  for (const Case& c : cases)
    for (std::size_t piece : {std::size_t{1}, std::size_t{1} << 20})
      EXPECT_EQ(Read(c.input, piece).error, c.error) << c.name << ", pieces of " << piece;
}

TEST(CsvReader, StopsAtARowFarLongerThanAnyRegisterRow) {
  const std::string head = "a,b\r\n";
  // one endless field, quoted or not, and lines of countless short fields
  const auto fields = [](int n, const char* field) {
    std::string s;
    for (int i = 0; i < n; ++i) s += field;
    return s;
  };
  // The limit reached first decides the message. Fields of "x," reach number 1025 after 2048
  // bytes, far below the byte limit. Fields of 101 bytes with their comma fill 65448 bytes after
  // 648 of them, so the row passes 65536 inside field 649.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(1 << 20, 'x'), "line 2, field 1: a row longer than 65536 bytes"},
      {"\"" + std::string(1 << 20, 'x'), "line 2, field 1: a row longer than 65536 bytes"},
      {fields(100000, "x,"), "line 2, field 1025: a row of more than 1024 fields"},
      {fields(1000, std::string(100, 'x').append(",").c_str()),
       "line 2, field 649: a row longer than 65536 bytes"},
  };
  for (const auto& [line, error] : cases) {
    const Parsed p = Read(head + line + "\r\n", 65536);
    // The header row was delivered, and no part of the refused row was.
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.error, error);
  }
  EXPECT_EQ(Read(fields(1023, "x,") + "x\r\n").error, "") << "1024 fields are read";
  const Parsed longest = Read(std::string(csv::kMaxRowBytes - 1, 'x') + "\r\n");
  EXPECT_EQ(longest.error, "") << "a row just within the limit is read";
}

// The reader gives what libcsv gives, row by row, line by line and error by error, for
// inputs made of the bytes that matter to CSV, cut into pieces of every size, and for fields
// and rows around the lengths where the limits stand.
TEST(CsvReader, ReadsAsLibcsvReadsWhateverTheBytesAndPieces) {
  const auto same = [](const std::string& input, std::size_t piece, char delimiter) {
    const Parsed ours = Read(input, piece, delimiter);
    const Parsed libcsv = Read<reference::LibcsvReader>(input, piece, delimiter);
    return Describe(ours) == Describe(libcsv) ? ::testing::AssertionSuccess()
                                              : ::testing::AssertionFailure()
                                                    << "pieces of " << piece << "\nours:   " << Describe(ours).substr(0, 300)
                                                    << "\nlibcsv: " << Describe(libcsv).substr(0, 300);
  };
  std::mt19937 random(4180);
  const std::string alphabet[] = {"a", "b", ",", ";", "\"", "\"\"", "\r", "\n", "\r\n", " ", "\t", "\xEF\xBB\xBF", std::string(1, '\0'), "ё"};
  for (int n = 0; n < 20000; ++n) {
    std::string input;
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) input += alphabet[random() % std::size(alphabet)];
    const char delimiter = n % 5 == 0 ? ';' : ',';
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{1} << 20})
      ASSERT_TRUE(same(input, piece, delimiter)) << "input [" << input << "]";
  }
  // near the limits: a field of 64 KiB and one of 68 KiB (libcsv's bounded buffer), give or
  // take a byte, quoted or not, with a doubled quote, and followed by whatever may follow
  std::vector<std::string> fields;
  for (const std::size_t size : {csv::kMaxRowBytes - 1, csv::kMaxRowBytes, csv::kMaxRowBytes + 4095,
                                 csv::kMaxRowBytes + 4096, csv::kMaxRowBytes + 4097}) {
    fields.push_back(std::string(size, 'x'));
    fields.push_back("\"" + std::string(size - 1, 'x') + "\"");
    fields.push_back("\"" + std::string(size - 3, 'x') + "\"\"\"");
    fields.push_back("\"" + std::string(size, 'x'));
  }
  for (const std::string& field : fields)
    for (const char* after : {"", ",", "\r\n", "\"", "y", "\"\"", ",z\r\n"})
      for (const char* before : {"", "h\r\n"})
        for (const std::size_t piece : {std::size_t{4096}, std::size_t{1} << 20})
          ASSERT_TRUE(same(before + field + after, piece, ',')) << field.size() << " bytes, then [" << after << "]";
  // rows of many short fields up to and past the limits of bytes and of fields
  for (const int count : {1023, 1024, 1025, 30000})
    for (const char* field : {"", "x", "\"x\""}) {
      std::string row;
      for (int i = 0; i < count; ++i) row += std::string(i == 0 ? "" : ",") + field;
      ASSERT_TRUE(same(row + "\r\nnext\r\n", 1000, ',')) << count << " fields [" << field << "]";
    }
}

}  // namespace
