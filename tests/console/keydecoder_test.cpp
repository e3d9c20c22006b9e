// The key decoder: what a terminal's bytes become, whole and in pieces, with and without the
// Esc delay passing.
#include "console/keydecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Codes = std::vector<std::uint16_t>;

const std::string E = "\x1b";

// The scan codes of the letter keys, by keyboard row.
std::uint16_t scanOf(char letter) {
  const std::string rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const int starts[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r) {
    const auto at = rows[r].find(static_cast<char>(toupper(letter)));
    if (at != std::string::npos) return static_cast<std::uint16_t>(starts[r] + at);
  }
  return 0;
}

// Feeds the bytes in the given pieces, then lets the Esc delay pass.
Codes decodePieces(const std::vector<std::string>& pieces,
                   const std::vector<keys::TerminfoKey>& terminfo = {}) {
  keys::KeyDecoder decoder(terminfo);
  Codes out;
  for (const std::string& p : pieces) decoder.feed(p, out);
  decoder.timeout(out);
  EXPECT_FALSE(decoder.pending());
  return out;
}

Codes decode(const std::string& bytes, const std::vector<keys::TerminfoKey>& terminfo = {}) {
  return decodePieces({bytes}, terminfo);
}

std::string show(const Codes& codes) {
  std::string s = "{";
  for (std::uint16_t c : codes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, " %04X", c);
    s += buf;
  }
  return s + " }";
}

struct Case {
  const char* what;
  std::string bytes;
  Codes codes;
};

// Every row gives its codes when fed whole and followed by the Esc delay.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Control keys.
      {"Esc", E, {0x011B}},
      {"Enter (CR)", "\r", {0x1C0D}},
      {"keypad Enter", E + "OM", {0x1C0D}},
      {"LF is Ctrl-J", "\n", {0x240A}},
      {"Backspace 7F", "\x7f", {0x0E08}},
      {"Backspace 08", "\x08", {0x0E08}},
      {"Tab", "\t", {0x0F09}},
      {"Shift-Tab", E + "[Z", {0x0F00}},
      {"Ctrl-A", "\x01", {0x1E01}},
      {"Ctrl-C", "\x03", {0x2E03}},
      {"Ctrl-Q", "\x11", {0x1011}},
      {"Ctrl-S", "\x13", {0x1F13}},
      {"Ctrl-Z", "\x1a", {0x2C1A}},
      {"Ctrl-@ (NUL)", std::string(1, '\0'), {0x0300}},
      {"Ctrl-]", "\x1d", {0x1B1D}},
      // Typed characters.
      {"small a", "a", {0x1E61}},
      {"capital A", "A", {0x1E41}},
      {"small x", "x", {0x2D78}},
      {"space", " ", {0x0020}},
      {"minus", "-", {0x002D}},
      {"digit", "7", {0x0037}},
      {"tilde", "~", {0x007E}},
      {"Ж", "Ж", {0x0086}},
      {"я", "я", {0x00EF}},
      {"Ё", "Ё", {0x00F0}},
      {"ё", "ё", {0x00F1}},
      {"А and п", "Ап", {0x0080, 0x00AF}},
      {"р", "р", {0x00E0}},
      {"box drawing", "╔", {0x00C9}},
      {"numero sign", "№", {0x00FC}},
      // Dropped characters.
      {"euro sign", "€", {}},
      {"emoji", "\xF0\x9F\x98\x80", {}},
      {"emoji between letters", "a\xF0\x9F\x98\x80" "b", {0x1E61, 0x3062}},
      {"stray continuation byte", "\x80", {}},
      {"byte FF", "\xff", {}},
      {"overlong slash", "\xc0\xaf", {}},
      {"surrogate", "\xed\xa0\x80", {}},
      {"broken character keeps the next letter", "\xd0" "A", {0x1E41}},
      {"cut character", "\xe2\x82", {}},
      // Cursor and editing keys, normal and application mode.
      {"Up", E + "[A", {0x4800}},
      {"Down", E + "[B", {0x5000}},
      {"Right", E + "[C", {0x4D00}},
      {"Left", E + "[D", {0x4B00}},
      {"Up (SS3)", E + "OA", {0x4800}},
      {"Down (SS3)", E + "OB", {0x5000}},
      {"Right (SS3)", E + "OC", {0x4D00}},
      {"Left (SS3)", E + "OD", {0x4B00}},
      {"Home", E + "[H", {0x4700}},
      {"End", E + "[F", {0x4F00}},
      {"Home (SS3)", E + "OH", {0x4700}},
      {"End (SS3)", E + "OF", {0x4F00}},
      {"Home 1~", E + "[1~", {0x4700}},
      {"Insert", E + "[2~", {0x5200}},
      {"Delete", E + "[3~", {0x5300}},
      {"End 4~", E + "[4~", {0x4F00}},
      {"PgUp", E + "[5~", {0x4900}},
      {"PgDn", E + "[6~", {0x5100}},
      {"rxvt Home", E + "[7~", {0x4700}},
      {"rxvt End", E + "[8~", {0x4F00}},
      {"keypad digit (SS3)", E + "Oq", {0x0031}},
      // Function keys.
      {"F1-F4 (SS3)", E + "OP" + E + "OQ" + E + "OR" + E + "OS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"F1-F5 (11~-15~)", E + "[11~" + E + "[12~" + E + "[13~" + E + "[14~" + E + "[15~",
       {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
      {"F6-F10 (17~-21~)", E + "[17~" + E + "[18~" + E + "[19~" + E + "[20~" + E + "[21~",
       {0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
      {"F11, F12", E + "[23~" + E + "[24~", {0x8500, 0x8600}},
      {"Linux console F1-F5", E + "[[A" + E + "[[B" + E + "[[C" + E + "[[D" + E + "[[E",
       {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
      {"Shift-F1", E + "[1;2P", {0x5400}},
      {"Shift-F1 (old SS3 form)", E + "O2P", {0x5400}},
      {"Shift-F5", E + "[15;2~", {0x5800}},
      {"Shift-F10", E + "[21;2~", {0x5D00}},
      {"Ctrl-F1", E + "[1;5P", {0x5E00}},
      {"Ctrl-F5", E + "[15;5~", {0x6200}},
      {"Ctrl-F10", E + "[21;5~", {0x6700}},
      {"Alt-F1", E + "[1;3P", {0x6800}},
      {"Alt-F3", E + "[1;3R", {0x6A00}},
      {"Alt-F10", E + "[21;3~", {0x7100}},
      // Alt by an Esc prefix.
      {"Alt-X", E + "x", {0x2D00}},
      {"Alt-X with Shift", E + "X", {0x2D00}},
      {"Alt-F", E + "f", {0x2100}},
      {"Alt-M", E + "m", {0x3200}},
      {"Alt-H", E + "h", {0x2300}},
      {"Alt-1", E + "1", {0x7800}},
      {"Alt-9", E + "9", {0x8000}},
      {"Alt-0", E + "0", {0x8100}},
      {"Alt-O when nothing follows", E + "O", {0x1800}},
      {"Alt-P when nothing follows", E + "P", {0x1900}},
      {"Alt-F3 as Esc + F3 (SS3)", E + E + "OR", {0x6A00}},
      {"Alt-F3 as Esc + F3 (CSI)", E + E + "[13~", {0x6A00}},
      {"Alt-F10 as Esc + F10", E + E + "[21~", {0x7100}},
      {"Alt-F1 as Esc + Linux F1", E + E + "[[A", {0x6800}},
      {"Esc + Up has no code", E + E + "[A", {}},
      {"Esc + F11 has no code", E + E + "[23~", {}},
      {"Alt-Ч is Alt-X", E + "ч", {0x2D00}},
      {"Alt-Ч with Shift", E + "Ч", {0x2D00}},
      {"Alt-А is Alt-F", E + "а", {0x2100}},
      {"Alt-Ь is Alt-M", E + "Ь", {0x3200}},
      {"Alt-Р is Alt-H", E + "р", {0x2300}},
      {"Alt-Й is Alt-Q", E + "й", {0x1000}},
      {"Esc + Ж (a punctuation key) is Esc, Ж", E + "ж", {0x011B, 0x00A6}},
      {"Esc + euro sign is Esc", E + "€", {0x011B}},
      // Esc followed by what is no Alt key.
      {"Esc Esc", E + E, {0x011B, 0x011B}},
      {"Esc Esc Esc", E + E + E, {0x011B, 0x011B, 0x011B}},
      {"Esc, Alt-X", E + E + "x", {0x011B, 0x2D00}},
      {"Esc, Alt-O", E + E + "O", {0x011B, 0x1800}},
      {"Esc then [", E + "[", {0x011B, 0x005B}},
      {"Esc then ]", E + "]", {0x011B, 0x005D}},
      {"Esc then semicolon", E + ";", {0x011B, 0x003B}},
      {"Esc then Enter", E + "\r", {0x011B, 0x1C0D}},
      {"Esc then Backspace", E + "\x7f", {0x011B, 0x0E08}},
      // Sequences without a key: consumed whole.
      {"Ctrl-Up", E + "[1;5A", {}},
      {"Shift-Up", E + "[1;2A", {}},
      {"Shift-Right (SS3)", E + "O2C", {}},
      {"Ctrl-Shift-F1", E + "[1;6P", {}},
      {"Shift-F11", E + "[23;2~", {}},
      {"keypad 5", E + "[E", {}},
      {"X10 mouse", E + "[M !!", {}},
      {"X10 mouse with high bytes", E + "[M\xe0\xff\xc2" "a", {0x1E61}},
      {"SGR mouse press and release", E + "[<0;10;5M" + E + "[<0;10;5m", {}},
      {"focus in and out", E + "[I" + E + "[O", {}},
      {"device attributes reply", E + "[?1;2c", {}},
      {"cursor position reply", E + "[12;40R", {}},
      {"kitty key", E + "[97;5u", {}},
      {"OSC title with BEL", E + "]0;Жильцы\x07", {}},
      {"OSC with ST", E + "]2;title" + E + "\\", {}},
      {"DCS", E + "P1$r0m" + E + "\\", {}},
      {"OSC cancelled by CAN", E + "]0;x\x18" "a", {0x1E61}},
      {"OSC cut by a new Esc sequence", E + "]0;x" + E + "[B", {0x5000}},
      {"CSI cut by a new Esc sequence", E + "[1" + E + "[B", {0x5000}},
      {"CSI cut by a control byte", E + "[1\r", {0x1C0D}},
      {"Linux console sequence without a key", E + "[[Z", {}},
      {"cut CSI", E + "[1;", {}},
      {"cut OSC", E + "]0;tit", {}},
      {"cut mouse report", E + "[M !", {}},
      {"bracketed paste keeps the text", E + "[200~Hi\r" + E + "[201~", {0x2348, 0x1769, 0x1C0D}},
      // Keys in a row.
      {"Up then letter", E + "[Ax", {0x4800, 0x2D78}},
      {"OSC then letter", E + "]0;t\x07" "a", {0x1E61}},
      {"letters and Cyrillic", "aЯ1", {0x1E61, 0x009F, 0x0031}},
  };
  return table;
}

TEST(KeyDecoder, TableGivesItsCodesWholeBytewiseAndSplitAnywhere) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(show(decode(c.bytes)), show(c.codes));
    std::vector<std::string> bytes;
    for (char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(show(decodePieces(bytes)), show(c.codes)) << "byte by byte";
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut)
      EXPECT_EQ(show(decodePieces({c.bytes.substr(0, cut), c.bytes.substr(cut)})), show(c.codes))
          << "cut after byte " << cut;
  }
}

TEST(KeyDecoder, EveryLetterKeyCtrlAndAlt) {
  for (char l = 'a'; l <= 'z'; ++l) {
    SCOPED_TRACE(std::string(1, l));
    const auto scan = static_cast<std::uint16_t>(scanOf(l) << 8);
    const auto index = static_cast<std::uint16_t>(l - 'a' + 1);
    EXPECT_EQ(decode(std::string(1, l)), Codes{static_cast<std::uint16_t>(scan | l)});
    EXPECT_EQ(decode(E + l), Codes{scan});
    EXPECT_EQ(decode(E + static_cast<char>(l - 'a' + 'A')), Codes{scan});
    // Ctrl-H, Ctrl-I and Ctrl-M are the bytes of Backspace, Tab and Enter.
    const std::uint16_t ctrl = l == 'h' ? 0x0E08 : l == 'i' ? 0x0F09 : l == 'm' ? 0x1C0D
                                                                             : scan | index;
    EXPECT_EQ(decode(std::string(1, static_cast<char>(index))), Codes{ctrl});
  }
}

TEST(KeyDecoder, KeysAreGivenAsSoonAsTheyAreWhole) {
  keys::KeyDecoder d;
  Codes out;
  d.feed(E + "[", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.feed("A", out);
  EXPECT_EQ(out, Codes{0x4800});
  EXPECT_FALSE(d.pending());

  out.clear();
  d.feed(E + "x" + E + "[15;5~a", out);
  EXPECT_EQ(show(out), show({0x2D00, 0x6200, 0x1E61}));
  EXPECT_FALSE(d.pending());

  // The second Esc shows the first is no Alt prefix once a letter follows it.
  out.clear();
  d.feed(E + E, out);
  EXPECT_TRUE(out.empty());
  d.feed("x", out);
  EXPECT_EQ(show(out), show({0x011B, 0x2D00}));
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, EscDelaySeparatesEscFromWhatFollows) {
  keys::KeyDecoder d;
  Codes out;
  d.feed(E, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.timeout(out);
  EXPECT_EQ(out, Codes{0x011B});
  EXPECT_FALSE(d.pending());
  d.feed("x", out);
  EXPECT_EQ(show(out), show({0x011B, 0x2D78}));

  // Esc O is Alt-O only once the delay shows no SS3 key follows.
  out.clear();
  d.feed(E + "O", out);
  EXPECT_TRUE(out.empty());
  d.timeout(out);
  d.feed("A", out);
  EXPECT_EQ(show(out), show({0x1800, 0x1E41}));

  // A timeout with nothing held gives nothing.
  out.clear();
  d.timeout(out);
  EXPECT_TRUE(out.empty());
}

TEST(KeyDecoder, CutCharacterIsDroppedAtTheDelay) {
  keys::KeyDecoder d;
  Codes out;
  d.feed("\xd0", out);
  EXPECT_TRUE(d.pending());
  d.timeout(out);
  d.feed("\x96" "a", out);  // the rest of Ж arrives too late: a stray byte
  EXPECT_EQ(show(out), show({0x1E61}));
}

const std::vector<keys::TerminfoKey> kLinux = {
    {E + "[[A", 0x3B00}, {E + "[1~", 0x4700}, {E + "[4~", 0x4F00}, {E + "[25~", 0x5400}};

TEST(KeyDecoder, TerminfoStringsComeBeforeTheBuiltInForms) {
  const std::vector<keys::TerminfoKey> own = {
      {E + "[23~", 0x3B00},  // built in: F11
      {E + "Ow", 0x4F00},    // built in: keypad 7
      {E + "[6~", 0},        // a capability without a code; built in: PgDn
      {E + "[1;9A", 0x4800}, // built in: dropped
      {"\x08", 0x4B00},      // a single byte: the table's Backspace stays
  };
  EXPECT_EQ(decode(E + "[23~", own), Codes{0x3B00});
  EXPECT_EQ(decode(E + "Ow", own), Codes{0x4F00});
  EXPECT_EQ(decode(E + "[6~x", own), Codes{0x2D78});
  EXPECT_EQ(decode(E + "[1;9A", own), Codes{0x4800});
  EXPECT_EQ(decode("\x08", own), Codes{0x0E08});
  EXPECT_EQ(decode(E + E + "[23~", own), Codes{0x6800}) << "Esc + terminfo F1 is Alt-F1";
  EXPECT_EQ(decode(E + "[24~", own), Codes{0x8600}) << "built-in forms still work";
  EXPECT_EQ(decode(E + "O", own), Codes{0x1800}) << "a prefix alone at the delay";
  EXPECT_EQ(decode(E + "[[A" + E + "[1~" + E + "[25~", kLinux), (Codes{0x3B00, 0x4700, 0x5400}));
}

TEST(KeyDecoder, TerminfoStringsSplitAnywhere) {
  const std::string bytes = E + "[[A" + E + "[4~" + E + E + "[[A" + "q";
  const Codes want = {0x3B00, 0x4F00, 0x6800, 0x1071};
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
    EXPECT_EQ(show(decodePieces({bytes.substr(0, cut), bytes.substr(cut)}, kLinux)), show(want))
        << "cut after byte " << cut;
}

TEST(KeyDecoder, TerminfoNamesFollowXtermNumbering) {
  const auto& names = keys::terminfoNames();
  auto codeOf = [&](const std::string& cap) -> int {
    for (const auto& n : names)
      if (cap == n.capability) return n.code;
    return -1;
  };
  EXPECT_EQ(codeOf("kf1"), 0x3B00);
  EXPECT_EQ(codeOf("kf10"), 0x4400);
  EXPECT_EQ(codeOf("kf11"), 0x8500);
  EXPECT_EQ(codeOf("kf12"), 0x8600);
  EXPECT_EQ(codeOf("kf13"), 0x5400);  // Shift-F1
  EXPECT_EQ(codeOf("kf22"), 0x5D00);  // Shift-F10
  EXPECT_EQ(codeOf("kf23"), 0);       // Shift-F11: consumed, no key
  EXPECT_EQ(codeOf("kf27"), 0x6000);  // Ctrl-F3
  EXPECT_EQ(codeOf("kf37"), 0);       // Ctrl-Shift-F1
  EXPECT_EQ(codeOf("kf51"), 0x6A00);  // Alt-F3
  EXPECT_EQ(codeOf("kf63"), 0);
  EXPECT_EQ(codeOf("kcuu1"), 0x4800);
  EXPECT_EQ(codeOf("kich1"), 0x5200);
  EXPECT_EQ(codeOf("kdch1"), 0x5300);
  EXPECT_EQ(codeOf("kent"), 0x1C0D);
  EXPECT_EQ(codeOf("kcbt"), 0x0F00);
  EXPECT_EQ(codeOf("kf64"), -1);
}

TEST(KeyDecoder, EndlessSequencesStayBoundedAndTypeNothing) {
  const Case cases[] = {
      {"OSC up to BEL", E + "]0;" + std::string(10000, 'x') + "\x07", {}},
      {"DCS up to ST", E + "P" + std::string(10000, 'y') + E + "\\", {}},
      {"CSI up to its final byte", E + "[" + std::string(10000, '1') + "~", {}},
      {"Alt prefix and CSI", E + E + "[" + std::string(5000, ';') + "A", {}},
      {"OSC cut by a key", E + "]" + std::string(1000, 'z') + E + "[A", {0x4800}},
      {"CSI cut by a letter", E + "[" + std::string(1000, '2') + "\x01", {0x1E01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keys::KeyDecoder d;
    Codes out;
    for (char b : c.bytes) {
      d.feed(std::string(1, b), out);
      ASSERT_LE(d.heldBytes(), 256u);
    }
    EXPECT_FALSE(d.pending());
    d.feed("a", out);
    Codes want = c.codes;
    want.push_back(0x1E61);
    EXPECT_EQ(show(out), show(want));
  }
}

TEST(KeyDecoder, EscDelayEndsAnEndlessSequence) {
  keys::KeyDecoder d;
  Codes out;
  d.feed(E + "]0;" + std::string(2000, 'x'), out);
  EXPECT_TRUE(d.pending());
  EXPECT_LE(d.heldBytes(), 256u);
  d.timeout(out);
  EXPECT_FALSE(d.pending());
  d.feed("ab", out);
  EXPECT_EQ(show(out), show({0x1E61, 0x3062}));
}

}  // namespace
