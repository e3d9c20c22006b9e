// The key decoder: what a terminal's bytes become, whole and in pieces, with and without the
// Esc delay passing.
#include "console/keydecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Codes = std::vector<std::uint16_t>;
using Events = std::vector<console::InputEvent>;
using Kind = console::InputEvent::Kind;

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
Events decodePieces(const std::vector<std::string>& pieces,
                    const std::vector<keys::TerminfoKey>& terminfo = {}) {
  keys::KeyDecoder decoder(terminfo);
  Events out;
  for (const std::string& p : pieces) decoder.feed(p, out);
  decoder.timeout(out);
  EXPECT_FALSE(decoder.pending());
  return out;
}

Events decode(const std::string& bytes, const std::vector<keys::TerminfoKey>& terminfo = {}) {
  return decodePieces({bytes}, terminfo);
}

// Events in a line: a key as its code, a pasted key as p:code, "paste{" and "}paste" for the
// markers, a mouse report as "press 0 10,5" with +shift +alt +ctrl, the replies by name.
std::string showEvent(const console::InputEvent& e) {
  char buf[64];
  switch (e.kind) {
    case Kind::Key: std::snprintf(buf, sizeof buf, "%04X", e.code); break;
    case Kind::PastedKey: std::snprintf(buf, sizeof buf, "p:%04X", e.code); break;
    case Kind::PasteStart: return "paste{";
    case Kind::PasteEnd: return "}paste";
    case Kind::KeyboardProtocolReply: std::snprintf(buf, sizeof buf, "protocol:%u", e.code); break;
    case Kind::DeviceAttributesReply: return "attributes";
    case Kind::Mouse: {
      static const char* const kActions[] = {"press", "release", "motion", "wheel-up", "wheel-down"};
      const console::MouseReport& m = e.mouse;
      std::snprintf(buf, sizeof buf, "%s %d %d,%d%s%s%s", kActions[static_cast<int>(m.action)],
                    m.button, m.col, m.row, m.shift ? "+shift" : "", m.alt ? "+alt" : "",
                    m.ctrl ? "+ctrl" : "");
      break;
    }
  }
  return buf;
}

std::string show(const Events& events) {
  std::string s = "{";
  for (const console::InputEvent& e : events) s += " " + showEvent(e);
  return s + " }";
}

std::string show(const Codes& codes) {
  Events keys;
  for (std::uint16_t c : codes) keys.push_back({Kind::Key, c, {}});
  return show(keys);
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
      {"Ctrl-Home", E + "[1;5H", {0x7700}},
      {"Ctrl-End", E + "[1;5F", {0x7500}},
      {"Ctrl-Home (old SS3 form)", E + "O5H", {0x7700}},
      {"Ctrl-End 4;5~", E + "[4;5~", {0x7500}},
      {"rxvt Ctrl-Home", E + "[7^", {0x7700}},
      {"rxvt Ctrl-End", E + "[8^", {0x7500}},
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
      {"rxvt Ctrl-F1", E + "[11^", {0x5E00}},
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
      // Esc with Backspace (DEL, or BS where the terminal sends that) is Alt-Backspace.
      {"Alt-Backspace as Esc DEL", E + "\x7f", {0x0E00}},
      {"Alt-Backspace as Esc BS", E + "\x08", {0x0E00}},
      {"Esc, Alt-Backspace", E + E + "\x7f", {0x011B, 0x0E00}},
      // Sequences without a key: consumed whole.
      {"Ctrl-Up", E + "[1;5A", {}},
      {"Shift-Up", E + "[1;2A", {}},
      {"Shift-Home", E + "[1;2H", {}},
      {"Alt-End", E + "[1;3F", {}},
      {"Ctrl-PgDn", E + "[6;5~", {}},
      {"rxvt Ctrl-Insert", E + "[2^", {}},
      {"rxvt Ctrl-Home with a parameter", E + "[7;5^", {}},
      {"Esc + Ctrl-Home has no code", E + E + "[1;5H", {}},
      {"Shift-Right (SS3)", E + "O2C", {}},
      {"Ctrl-Shift-F1", E + "[1;6P", {}},
      {"Shift-F11", E + "[23;2~", {}},
      {"keypad 5", E + "[E", {}},
      {"X10 mouse", E + "[M !!", {}},
      {"X10 mouse with high bytes", E + "[M\xe0\xff\xc2" "a", {0x1E61}},
      {"focus in and out", E + "[I" + E + "[O", {}},
      {"cursor position reply", E + "[12;40R", {}},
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
      // Keys in a row.
      {"Up then letter", E + "[Ax", {0x4800, 0x2D78}},
      {"OSC then letter", E + "]0;t\x07" "a", {0x1E61}},
      {"letters and Cyrillic", "aЯ1", {0x1E61, 0x009F, 0x0031}},
  };
  return table;
}

// The bytes give `want` fed whole, byte by byte, and cut in two anywhere.
void expectDecodedInAnyPieces(const std::string& bytes, const std::string& want) {
  EXPECT_EQ(show(decode(bytes)), want);
  std::vector<std::string> single;
  for (char b : bytes) single.emplace_back(1, b);
  EXPECT_EQ(show(decodePieces(single)), want) << "byte by byte";
  for (std::size_t cut = 1; cut < bytes.size(); ++cut)
    EXPECT_EQ(show(decodePieces({bytes.substr(0, cut), bytes.substr(cut)})), want)
        << "cut after byte " << cut;
}

TEST(KeyDecoder, TableGivesItsCodesWholeBytewiseAndSplitAnywhere) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    expectDecodedInAnyPieces(c.bytes, show(c.codes));
  }
}

struct EventCase {
  const char* what;
  std::string bytes;
  std::string events;  // as show() writes them
};

// The keyboard protocol's keys, the terminal's replies, mouse reports and pastes; each row
// gives its events whole, byte by byte and cut anywhere.
const std::vector<EventCase>& eventCases() {
  static const std::vector<EventCase> table = {
      // Keys in the keyboard protocol's form: the same codes as the legacy forms.
      {"Esc", E + "[27u", "{ 011B }"},
      {"Esc with a modifier", E + "[27;5u", "{ 011B }"},
      {"Alt-X", E + "[120;3u", "{ 2D00 }"},
      {"Alt-Shift-X", E + "[120;4u", "{ 2D00 }"},
      {"Alt-F, Alt-M, Alt-H", E + "[102;3u" + E + "[109;3u" + E + "[104;3u", "{ 2100 3200 2300 }"},
      {"Alt-1, Alt-0", E + "[49;3u" + E + "[48;3u", "{ 7800 8100 }"},
      {"Alt-Ч is Alt-X", E + "[1095;3u", "{ 2D00 }"},
      {"Alt-Ч with its base-layout key", E + "[1095::120;3u", "{ 2D00 }"},
      {"Alt with a shifted and a base key", E + "[1095:1063:120;4u", "{ 2D00 }"},
      {"Alt-Ж (a punctuation key) has no code", E + "[1078;3u", "{ }"},
      {"Ctrl-A", E + "[97;5u", "{ 1E01 }"},
      {"Ctrl-Shift-A", E + "[97;6u", "{ 1E01 }"},
      {"Ctrl-G, Ctrl-S", E + "[103;5u" + E + "[115;5u", "{ 2207 1F13 }"},
      {"Ctrl with a Cyrillic letter is the key's", E + "[1092;5u", "{ 1E01 }"},
      {"Ctrl-Space", E + "[32;5u", "{ 0300 }"},
      {"Ctrl-Alt-A has no code", E + "[97;7u", "{ }"},
      {"Super-A has no code", E + "[97;9u", "{ }"},
      {"Caps Lock does not count", E + "[120;67u", "{ 2D00 }"},
      {"Enter, Tab, Backspace", E + "[13u" + E + "[9u" + E + "[127u", "{ 1C0D 0F09 0E08 }"},
      {"Alt-Backspace, as DEL and as BS", E + "[127;3u" + E + "[8;3u", "{ 0E00 0E00 }"},
      {"Ctrl-Alt-Backspace has no code", E + "[127;7u", "{ }"},
      {"Shift-Enter, Shift-Tab", E + "[13;2u" + E + "[9;2u", "{ 1C0D 0F00 }"},
      {"Ctrl-Enter has no code", E + "[13;5u", "{ }"},
      {"a letter", E + "[97u", "{ 1E61 }"},
      {"a shifted letter", E + "[97;2u", "{ 1E41 }"},
      {"a shifted letter named", E + "[1095:1063;2u", "{ 0097 }"},
      {"a Cyrillic letter", E + "[1095u", "{ 00E7 }"},
      {"a key release", E + "[120;3:3u", "{ }"},
      {"a key repeat", E + "[120;3:2u", "{ 2D00 }"},
      {"keypad digit and minus", E + "[57400u" + E + "[57412u", "{ 0031 002D }"},
      {"keypad Enter, Up, Delete", E + "[57414u" + E + "[57419u" + E + "[57426u",
       "{ 1C0D 4800 5300 }"},
      {"Ctrl with a keypad key has no code", E + "[57412;5u", "{ }"},
      {"the text field is ignored", E + "[97;2;65u", "{ 1E41 }"},
      {"functional keys keep the legacy forms", E + "[1;3R" + E + "[13;3~" + E + "[1;5P",
       "{ 6A00 6A00 5E00 }"},
      {"functional key with an event type", E + "[1;1:1A" + E + "[21;3:2~", "{ 4800 7100 }"},
      {"functional key release", E + "[1;1:3B" + E + "[15;1:3~", "{ }"},
      {"Esc, then a protocol key", E + E + "[120;3u", "{ 011B 2D00 }"},
      {"no code at all", E + "[u" + E + "[;3u", "{ }"},
      // The terminal's answers: never keys.
      {"keyboard protocol flags", E + "[?0u" + E + "[?1u" + E + "[?31u",
       "{ protocol:0 protocol:1 protocol:31 }"},
      {"device attributes", E + "[?62;22c" + E + "[?1;2c" + E + "[?6c",
       "{ attributes attributes attributes }"},
      {"the probe's two answers", E + "[?0u" + E + "[?64;1;9c", "{ protocol:0 attributes }"},
      {"secondary device attributes are dropped", E + "[>1;10;0c", "{ }"},
      // Mouse reports.
      {"left press and release", E + "[<0;10;5M" + E + "[<0;10;5m", "{ press 0 10,5 release 0 10,5 }"},
      {"middle and right", E + "[<1;1;1M" + E + "[<2;80;25M", "{ press 1 1,1 press 2 80,25 }"},
      {"modifiers", E + "[<4;2;3M" + E + "[<8;2;3M" + E + "[<16;2;3M" + E + "[<28;2;3M",
       "{ press 0 2,3+shift press 0 2,3+alt press 0 2,3+ctrl press 0 2,3+shift+alt+ctrl }"},
      {"wheel", E + "[<64;40;12M" + E + "[<65;40;12M", "{ wheel-up 0 40,12 wheel-down 0 40,12 }"},
      {"wheel with Ctrl", E + "[<80;40;12M", "{ wheel-up 0 40,12+ctrl }"},
      {"sideways wheel is dropped", E + "[<66;40;12M" + E + "[<67;40;12M", "{ }"},
      {"motion with and without a button", E + "[<32;7;8M" + E + "[<35;7;9M",
       "{ motion 0 7,8 motion 3 7,9 }"},
      {"extra buttons are dropped", E + "[<128;1;1M" + E + "[<129;1;1m", "{ }"},
      {"large cells", E + "[<0;300;200M", "{ press 0 300,200 }"},
      {"broken reports are dropped", E + "[<0;10M" + E + "[<0;0;5M" + E + "[<;1;1M" + E + "[<0:1;1;1M",
       "{ }"},
      {"a report between keys", "a" + E + "[<0;3;4Mb", "{ 1E61 press 0 3,4 3062 }"},
      // Pastes.
      {"a paste", E + "[200~Hi" + E + "[201~", "{ paste{ p:2348 p:1769 }paste }"},
      {"a pasted Cyrillic word", E + "[200~Жук" + E + "[201~", "{ paste{ p:0086 p:00E3 p:00AA }paste }"},
      {"line ends and Tab", E + "[200~a\rb\nc\r\nd\te" + E + "[201~",
       "{ paste{ p:1E61 p:1C0D p:3062 p:1C0D p:2E63 p:1C0D p:2064 p:0F09 p:1265 }paste }"},
      {"empty lines", E + "[200~\r\r\n\n\n" + E + "[201~", "{ paste{ p:1C0D p:1C0D p:1C0D p:1C0D }paste }"},
      {"control bytes and sequences are pasted keys",
       E + "[200~S\x07j-" + E + "[3~" + E + "x" + E + "[201~",
       "{ paste{ p:1F53 p:2207 p:246A p:002D p:5300 p:2D00 }paste }"},
      {"characters without a glyph are dropped", E + "[200~a€b" + E + "[201~",
       "{ paste{ p:1E61 p:3062 }paste }"},
      {"keys before and after", "a" + E + "[200~b" + E + "[201~c", "{ 1E61 paste{ p:3062 }paste 2E63 }"},
      {"two pastes", E + "[200~a" + E + "[201~" + E + "[200~b" + E + "[201~",
       "{ paste{ p:1E61 }paste paste{ p:3062 }paste }"},
      {"a start marker inside a paste is dropped", E + "[200~a" + E + "[200~b" + E + "[201~",
       "{ paste{ p:1E61 p:3062 }paste }"},
      {"an end marker without a paste is dropped", "a" + E + "[201~b", "{ 1E61 3062 }"},
      {"an empty paste", E + "[200~" + E + "[201~", "{ paste{ }paste }"},
      {"an unclosed paste ends at the delay", E + "[200~ab", "{ paste{ p:1E61 p:3062 }paste }"},
      {"an unclosed paste cut in a sequence", E + "[200~a" + E + "[20", "{ paste{ p:1E61 }paste }"},
  };
  return table;
}

TEST(KeyDecoder, ProtocolKeysRepliesMouseAndPastesWholeBytewiseAndSplitAnywhere) {
  for (const EventCase& c : eventCases()) {
    SCOPED_TRACE(c.what);
    expectDecodedInAnyPieces(c.bytes, c.events);
  }
}

TEST(KeyDecoder, EscInTheProtocolFormIsTakenAtOnce) {
  keys::KeyDecoder d;
  Events out;
  d.feed(E + "[27u", out);
  EXPECT_EQ(show(out), "{ 011B }");
  EXPECT_FALSE(d.pending()) << "no Esc delay to wait for";
}

// A paste stays open across reads, and keeps the decoder pending so that the device lets
// the Esc delay end it if the end marker never comes; it holds no more than a sequence.
TEST(KeyDecoder, AnOpenPasteIsPendingAndHoldsNothing) {
  keys::KeyDecoder d;
  Events out;
  d.feed(E + "[200~", out);
  EXPECT_TRUE(d.pending());
  for (int i = 0; i < 5000; ++i) {
    d.feed("Ivanov\r\n", out);
    ASSERT_EQ(d.heldBytes(), 0u);
  }
  EXPECT_EQ(out.size(), 1u + 5000 * 7);
  d.feed("\r", out);
  d.feed("\n", out);  // a CR LF cut between two reads is still one line end
  EXPECT_EQ(showEvent(out.back()), "p:1C0D");
  EXPECT_EQ(out.size(), 1u + 5000 * 7 + 1);
  EXPECT_TRUE(d.pending());
  d.timeout(out);
  EXPECT_EQ(showEvent(out.back()), "}paste");
  EXPECT_FALSE(d.pending());
  d.feed("S", out);
  EXPECT_EQ(showEvent(out.back()), "1F53") << "after the paste ended, keys are keys again";
}

TEST(KeyDecoder, EveryLetterKeyCtrlAndAlt) {
  for (char l = 'a'; l <= 'z'; ++l) {
    SCOPED_TRACE(std::string(1, l));
    const auto scan = static_cast<std::uint16_t>(scanOf(l) << 8);
    const auto index = static_cast<std::uint16_t>(l - 'a' + 1);
    EXPECT_EQ(show(decode(std::string(1, l))), show(Codes{static_cast<std::uint16_t>(scan | l)}));
    EXPECT_EQ(show(decode(E + l)), show(Codes{scan}));
    EXPECT_EQ(show(decode(E + static_cast<char>(l - 'a' + 'A'))), show(Codes{scan}));
    // Ctrl-H, Ctrl-I and Ctrl-M are the bytes of Backspace, Tab and Enter.
    const std::uint16_t ctrl = l == 'h' ? 0x0E08 : l == 'i' ? 0x0F09 : l == 'm' ? 0x1C0D
                                                                             : scan | index;
    EXPECT_EQ(show(decode(std::string(1, static_cast<char>(index)))), show(Codes{ctrl}));
  }
}

TEST(KeyDecoder, KeysAreGivenAsSoonAsTheyAreWhole) {
  keys::KeyDecoder d;
  Events out;
  d.feed(E + "[", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.feed("A", out);
  EXPECT_EQ(show(out), show(Codes{0x4800}));
  EXPECT_FALSE(d.pending());

  out.clear();
  d.feed(E + "x" + E + "[15;5~a", out);
  EXPECT_EQ(show(out), show(Codes{0x2D00, 0x6200, 0x1E61}));
  EXPECT_FALSE(d.pending());

  // The second Esc shows the first is no Alt prefix once a letter follows it.
  out.clear();
  d.feed(E + E, out);
  EXPECT_TRUE(out.empty());
  d.feed("x", out);
  EXPECT_EQ(show(out), show(Codes{0x011B, 0x2D00}));
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, EscDelaySeparatesEscFromWhatFollows) {
  keys::KeyDecoder d;
  Events out;
  d.feed(E, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.timeout(out);
  EXPECT_EQ(show(out), show(Codes{0x011B}));
  EXPECT_FALSE(d.pending());
  d.feed("x", out);
  EXPECT_EQ(show(out), show(Codes{0x011B, 0x2D78}));

  // Esc O is Alt-O only once the delay shows no SS3 key follows.
  out.clear();
  d.feed(E + "O", out);
  EXPECT_TRUE(out.empty());
  d.timeout(out);
  d.feed("A", out);
  EXPECT_EQ(show(out), show(Codes{0x1800, 0x1E41}));

  // A timeout with nothing held gives nothing.
  out.clear();
  d.timeout(out);
  EXPECT_TRUE(out.empty());
}

TEST(KeyDecoder, CutCharacterIsDroppedAtTheDelay) {
  keys::KeyDecoder d;
  Events out;
  d.feed("\xd0", out);
  EXPECT_TRUE(d.pending());
  d.timeout(out);
  d.feed("\x96" "a", out);  // the rest of Ж arrives too late: a stray byte
  EXPECT_EQ(show(out), show(Codes{0x1E61}));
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
  EXPECT_EQ(show(decode(E + "[23~", own)), show(Codes{0x3B00}));
  EXPECT_EQ(show(decode(E + "Ow", own)), show(Codes{0x4F00}));
  EXPECT_EQ(show(decode(E + "[6~x", own)), show(Codes{0x2D78}));
  EXPECT_EQ(show(decode(E + "[1;9A", own)), show(Codes{0x4800}));
  EXPECT_EQ(show(decode("\x08", own)), show(Codes{0x0E08}));
  EXPECT_EQ(show(decode(E + E + "[23~", own)), show(Codes{0x6800})) << "Esc + terminfo F1 is Alt-F1";
  EXPECT_EQ(show(decode(E + "[24~", own)), show(Codes{0x8600})) << "built-in forms still work";
  EXPECT_EQ(show(decode(E + "O", own)), show(Codes{0x1800})) << "a prefix alone at the delay";
  EXPECT_EQ(show(decode(E + "[[A" + E + "[1~" + E + "[25~", kLinux)), show(Codes{0x3B00, 0x4700, 0x5400}));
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
  EXPECT_EQ(codeOf("kHOM5"), 0x7700);  // Ctrl-Home
  EXPECT_EQ(codeOf("kEND5"), 0x7500);  // Ctrl-End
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
    Events out;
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
  Events out;
  d.feed(E + "]0;" + std::string(2000, 'x'), out);
  EXPECT_TRUE(d.pending());
  EXPECT_LE(d.heldBytes(), 256u);
  d.timeout(out);
  EXPECT_FALSE(d.pending());
  d.feed("ab", out);
  EXPECT_EQ(show(out), show(Codes{0x1E61, 0x3062}));
}

}  // namespace
