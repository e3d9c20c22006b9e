// The script device and the screen pictures.
#include "harness.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <deque>
#include <sstream>

#include "console/console.h"
#include "base/cp866.h"
#include "console/keydecoder.h"
#include "program/4_commands/input_keys.h"
#include "program/5_loop/main_loop.h"
#include "program/3_lists/menu.h"
#include "program/4_commands/program.h"

namespace harness {

namespace {

// The steps not yet given. UseScript fills the queue, Idle takes from its front, and ScriptDone
// looks whether it is empty.
std::deque<Step> pending;
// Whether the empty look due before the next key has been given.
bool idleGiven = false;
// Counts empty looks after the script's end. Peeks then alternate between this branch and the one
// below, so only every second one counts: with no wait between, the 200001st peek throws.
long emptyLooks = 0;

// A peek first gets one empty look after each key, so that the program makes an idle pass;
// then the actions at the front run and the next key is given. A waiting program gets both
// at once.
void Idle(bool wait) {
  if (!wait && !idleGiven) {
    idleGiven = true;
    if (!pending.empty() || ++emptyLooks <= 100000) return;
    throw ScriptExhausted("the program keeps polling after the end of the script");
  }
  // Actions in a row all run in one look. Each is moved out and popped before it runs, so it stays
  // valid even if it replaces the script.
  while (!pending.empty() && pending.front().action) {
    auto action = std::move(pending.front().action);
    pending.pop_front();
    action();
  }
  // Checked after the actions, since they may have been the last steps. A wait can never be
  // answered now; a peek just finds no key.
  if (pending.empty()) {
    if (wait) throw ScriptExhausted("the program waits for a key after the end of the script");
    idleGiven = false;
    return;
  }
  idleGiven = false;
  // `next` refers into the queue, so the pop comes last. A step with events ignores its key.
  const Step& next = pending.front();
  if (next.events.empty()) console::pushKey(next.key);
  for (const console::InputEvent& e : next.events) console::pushInput(e);
  pending.pop_front();
}

}  // namespace

Step Key(std::uint16_t code) { return Step{code, {}, {}}; }
Step Check(std::function<void()> action) { return Step{0, std::move(action), {}}; }

// A new decoder for each call, so no unfinished sequence carries over. timeout() settles what is
// still open, such as a lone Esc. Bytes without an event are refused, because Idle would take such
// a step for key 0.
Step Terminal(std::string_view bytes) {
  keys::KeyDecoder decoder;
  Step step;
  decoder.feed(bytes, step.events);
  decoder.timeout(step.events);
  if (step.events.empty()) throw std::invalid_argument("the bytes give no event");
  return step;
}

Step Paste(std::string_view utf8) {
  return Terminal("\x1b[200~" + std::string(utf8) + "\x1b[201~");
}

// An SGR mouse report: button 0, with M for the press and m for the release. Click(10, 5) sends
// ESC[<0;10;5M and ESC[<0;10;5m in one step.
Step Click(int col, int row) {
  const std::string at = std::to_string(col) + ";" + std::to_string(row);
  return Terminal("\x1b[<0;" + at + "M\x1b[<0;" + at + "m");
}

// Buttons 64 and 65 are the wheel up and down; a turn has no release.
Step Wheel(bool up, int col, int row) {
  return Terminal(std::string("\x1b[<") + (up ? "64;" : "65;") + std::to_string(col) + ";" +
                  std::to_string(row) + "M");
}

// One step a character, so the program gets an idle look between them, unlike Paste. The cast
// keeps bytes from 0x80 up, the Cyrillic letters, from turning negative.
std::vector<Step> Typed(std::string_view utf8) {
  std::vector<Step> steps;
  for (char c : cp866::fromUtf8(utf8)) steps.push_back(Key(keys::Char(static_cast<unsigned char>(c))));
  return steps;
}

// Keys left in the console by an earlier script are dropped too, or they would come before this
// one's.
void UseScript(Script script) {
  pending.assign(script.steps.begin(), script.steps.end());
  idleGiven = false;
  emptyLooks = 0;
  console::clearKeys();
  console::setIdleHook(Idle);
}

// True once the last step is handed over, even if the program has not read its key yet.
bool ScriptDone() { return pending.empty(); }

// Built on first use, so the references in harness.h can be bound during static initialization in
// any order of source files.
Program& TestProgram() {
  static Program p;
  return p;
}

// The script is empty, so a program that waits for a key before UseScript is called throws.
void FreshProgram() {
  NewProgram(program);
  console::reset();
  UseInputKeys(program);
  UseScript(Script());
}

int RunProgram(Script script, const std::string& startFile, const std::string& startPath) {
  UseScript(std::move(script));
  if (menus.fmenu != nullptr) DeleteMenu(menus);  // a test that drew the desktop first: start-up builds them

  const int status = tenantsMain(program, startFile, startPath);
  // a step never reached would be a check that never ran
  EXPECT_TRUE(ScriptDone()) << "the program ended before the end of the script";
  return status;
}

void RunWhole(Script script) { RunProgram(std::move(script)); }

void InTempDir::SetUp() {
  FreshProgram();
  files::InTempDir::SetUp();
}

void InTempDir::TearDown() {
  files::InTempDir::TearDown();
  // This also drops steps left in the queue, whose actions may refer to variables of the finished
  // test.
  FreshProgram();
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string RowText(int row, int from, int to) {
  std::string out;
  for (int col = from; col <= to; ++col) cp866::appendUtf8(out, cp866::toUnicode(console::cellAt(col, row).ch));
  return out;
}

// Column 80 is not looked at. A blank row gives "" as well as the filler does.
std::string Row24Note() {
  std::string filler;
  for (int i = 0; i < 79; ++i) filler += "░";
  const std::string row = RowText(24, 1, 79);
  if (row == filler) return "";
  const std::size_t first = row.find_first_not_of(' ');
  return first == std::string::npos ? "" : row.substr(first, row.find_last_not_of(' ') + 1 - first);
}

std::string ScreenText() {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += RowText(row) + "\n";
  return text;
}

namespace {

// Takes well-formed UTF-8. "░" is E2 96 91: the lead leaves 2 and announces two more bytes, which
// give 0x96 and then 0x2591.
std::vector<char32_t> Decode(const std::string& utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t ch = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
      ch = (ch << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    out.push_back(ch);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Where letters share an attribute, the first in the map's order is shown; '?' is a wildcard and
// names none.
char LetterOf(std::uint8_t attr, const Legend& legend) {
  for (const auto& [letter, value] : legend)
    if (value == attr && letter != '?') return letter;
  return '#';
}

}  // namespace

// Each text row sets its own width, in characters. Attribute rows need one ASCII letter a glyph;
// missing letters count as '?', and a letter not in the legend as a difference.
std::string CompareScreen(int col, int row, const std::vector<std::string>& text,
                          const std::vector<std::string>& attrs, const Legend& legend) {
  bool same = true;
  std::vector<std::string> actualText, actualAttrs;
  std::vector<bool> rowDiffers;
  for (std::size_t r = 0; r < text.size(); ++r) {
    const std::vector<char32_t> want = Decode(text[r]);
    const int y = row + static_cast<int>(r);
    std::string gotText, gotAttr;
    bool differs = false;
    for (std::size_t c = 0; c < want.size(); ++c) {
      const int x = col + static_cast<int>(c);
      // A cell off the screen is a difference, and is left out of the actual picture.
      if (x > console::kCols || y > console::kRows) {
        differs = true;
        continue;
      }
      const console::Cell cell = console::cellAt(x, y);
      cp866::appendUtf8(gotText, cp866::toUnicode(cell.ch));
      if (cp866::toUnicode(cell.ch) != want[c]) differs = true;
      if (r < attrs.size()) {
        const char letter = c < attrs[r].size() ? attrs[r][c] : '?';
        gotAttr += LetterOf(cell.attr, legend);
        if (letter != '?') {
          auto it = legend.find(letter);
          if (it == legend.end() || it->second != cell.attr) differs = true;
        }
      }
    }
    same = same && !differs;
    actualText.push_back(gotText);
    actualAttrs.push_back(gotAttr);
    rowDiffers.push_back(differs);
  }
  if (same) return {};
  std::ostringstream out;
  out << "screen from (" << col << ", " << row << ") differs\nexpected | actual\n";
  for (std::size_t r = 0; r < text.size(); ++r)
    out << (rowDiffers[r] ? '*' : ' ') << ' ' << text[r] << " | " << actualText[r] << '\n';
  if (!attrs.empty()) {
    out << "attributes (# is none of the legend's):\n";
    for (std::size_t r = 0; r < text.size(); ++r)
      out << (rowDiffers[r] ? '*' : ' ') << ' ' << (r < attrs.size() ? attrs[r] : "") << " | "
          << actualAttrs[r] << '\n';
  }
  return out.str();
}

std::vector<std::uint8_t> Snapshot() {
  std::vector<std::uint8_t> cells;
  for (const console::Cell& c : console::cells()) {
    cells.push_back(c.ch);
    cells.push_back(c.attr);
  }
  return cells;
}

// `before` must come from Snapshot: two bytes a cell, 160 a row. Offset 3682 is cell index 1841,
// so column 2 of row 24. Row 0 does not exist, so the default leaves nothing out.
std::string DiffSnapshot(const std::vector<std::uint8_t>& before, int exceptRow) {
  const std::vector<std::uint8_t> now = Snapshot();
  std::ostringstream out;
  int shown = 0;
  for (std::size_t i = 0; i < now.size(); i += 2)
    if ((now[i] != before[i] || now[i + 1] != before[i + 1]) && static_cast<int>(i / 160) + 1 != exceptRow) {
      // Only the first 20 cells are listed, but all are counted for the last line.
      if (shown++ < 20) {
        const int index = static_cast<int>(i / 2);
        out << "cell (" << index % 80 + 1 << ", " << index / 80 + 1 << "): was " << std::hex
            << int(before[i]) << '/' << int(before[i + 1]) << ", now " << int(now[i]) << '/'
            << int(now[i + 1]) << std::dec << '\n';
      }
    }
  if (shown > 20) out << "... " << shown << " cells differ\n";
  return out.str();
}

}  // namespace harness
