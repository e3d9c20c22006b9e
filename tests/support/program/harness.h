// harness.h: drives the program on the console model with a key script, and compares
// screen regions written as pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/input.h"
#include "files.h"
#include "console/keycodes.h"
#include "program/4_commands/program.h"

namespace harness {

// One step of a script: a key, input events that arrive together, or an action run when the
// program next looks for a key (an action sees the screen exactly as the program left it at
// that moment).
struct Step {
  std::uint16_t key = 0;
  std::function<void()> action;
  std::vector<console::InputEvent> events;
};

Step Key(std::uint16_t code);
Step Check(std::function<void()> action);

// The events a terminal's bytes give through the key decoder, queued at once as a terminal's
// burst arrives; the bytes are followed by the Esc delay.
Step Terminal(std::string_view bytes);
// A bracketed paste of a UTF-8 text (Tab, CR and LF as they are).
Step Paste(std::string_view utf8);
// A left click on a cell (press and release, 1-based), and a turn of the wheel there.
Step Click(int col, int row);
Step Wheel(bool up, int col, int row);

// The keys of a text typed in UTF-8 (converted to code page 866).
std::vector<Step> Typed(std::string_view utf8);

// Thrown when the program waits for a key after the script ran out: a test never hangs.
struct ScriptExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A script of keys, flattened: Key, Check and vectors of them may be mixed.
class Script {
 public:
  Script() = default;
  template <typename... Parts>
  explicit Script(Parts&&... parts) {
    (add(std::forward<Parts>(parts)), ...);
  }
  void add(Step step) { steps.push_back(std::move(step)); }
  void add(std::uint16_t code) { steps.push_back(Key(code)); }
  void add(const std::vector<Step>& more) { steps.insert(steps.end(), more.begin(), more.end()); }
  std::vector<Step> steps;
};

// Plugs the script device into the console with this script. Between two keys the program
// sees one look at an empty keyboard, as it does between a user's keystrokes, so that idle
// passes (the row-24 line) happen. Waiting for a key after the script ran out throws.
void UseScript(Script script);
bool ScriptDone();

// The program the tests drive, handed to what they call; FreshProgram makes it new.
Program& TestProgram();

// A new program (NewProgram) on a fresh console, with the test script device plugged in.
void FreshProgram();

// Runs the whole program (start-up, loop, shut-down) on the script, with the register file
// the command line names (code page 866), if any, or the path it names (shown as
// `startFile`), expecting the program to have taken every step of the script before it ended.
int RunProgram(Script script, const std::string& startFile = {}, const std::string& startPath = {});
// RunProgram without its status.
void RunWhole(Script script);

// A fresh program (FreshProgram) for each test, in a fresh temporary directory of its own
// with a state folder of its own (files::InTempDir); the program is fresh again after it.
class InTempDir : public files::InTempDir {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// `s` written `n` times over, for rows of a picture.
std::string Repeat(const std::string& s, int n);

// The glyphs of row `row` from column `from` to `to`, as UTF-8.
std::string RowText(int row, int from = 1, int to = 80);
// The whole screen, its 25 rows each ended by a line feed: for finding a text on it and
// for showing it when a test fails.
std::string ScreenText();

// A legend maps the letters of an attribute picture to attributes; '?' matches anything.
using Legend = std::map<char, std::uint8_t>;

// Compares the rectangle whose top-left cell is (col, row) with a picture: `text` rows of
// glyphs (UTF-8) and, when `attrs` is not empty, rows of attribute letters. Returns an
// empty string when it matches, else both pictures side by side with '*' on the rows that
// differ.
std::string CompareScreen(int col, int row, const std::vector<std::string>& text,
                          const std::vector<std::string>& attrs = {}, const Legend& legend = {});

// A snapshot of all cells, to show that something left the screen exactly as it was.
std::vector<std::uint8_t> Snapshot();
// The cells that differ from `before`, leaving out row `exceptRow` (1-25) when given.
std::string DiffSnapshot(const std::vector<std::uint8_t>& before, int exceptRow = 0);
// The row-24 note shown, without the blanks around it; "" when row 24 holds the filler.
std::string Row24Note();

}  // namespace harness

// The test program and its parts, by the names the program's code gives them.
inline Program& program = harness::TestProgram();
inline Register& reg = harness::TestProgram().reg;
inline SavedScreens& saved = harness::TestProgram().saved;
inline Menus& menus = harness::TestProgram().menus;
inline Loop& loop = harness::TestProgram().loop;
inline Waits& waits = harness::TestProgram().waits;

#define EXPECT_SCREEN(...)                                          \
  do {                                                              \
    const std::string harnessDiff = harness::CompareScreen(__VA_ARGS__); \
    EXPECT_TRUE(harnessDiff.empty()) << harnessDiff;                \
  } while (0)
