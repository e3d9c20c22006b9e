// The keys that pastes and mouse reports become, from what the program waits for and what
// the screen shows: the menu bar and the open menu, the register rows, the status line.
#include "program/4_commands/input_keys.h"

#include <cstring>
#include <vector>

#include "console/input.h"
#include "console/keycodes.h"
#include "console/model.h"
#include "program/4_commands/program.h"
#include "program/3_lists/menu.h"
#include "program/3_lists/record.h"
#include "program/3_lists/row24.h"
#include "program/1_screen/waiting.h"
#include "program/2_windows/window.h"

namespace {

using console::InputEvent;
using console::MouseReport;
using Kind = InputEvent::Kind;
using Keys = std::vector<std::uint16_t>;

bool waitingFor(Waits& waits, Waiting what) {
  const std::vector<Mark>& marks = waits.marks;
  return !marks.empty() && marks.back().what == what;
}

bool marked(Waits& waits, unsigned serial) {
  for (const Mark& m : waits.marks)
    if (m.serial == serial) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Pastes

void startPaste(Program& p) {
  Waits& waits = p.waits;
  PasteUnderWay& paste = p.paste;
  paste = {};
  if (!waitingFor(waits, Waiting::Field)) return;
  paste.live = true;
  const std::vector<Mark>& marks = waits.marks;
  paste.into = marks.back().serial;
  if (marks.size() >= 2 && marks[marks.size() - 2].what == Waiting::Row)
    paste.into = marks[marks.size() - 2].serial;
}

// A pasted character is typed as it is; Tab and a line end end the field as Enter does;
// every other key (controls, arrows, F-keys, Alt-keys) is dropped.
void pastedKey(Program& p, std::uint16_t code, Keys& keys) {
  PasteUnderWay& paste = p.paste;
  if (paste.live && !(waitingFor(p.waits, Waiting::Field) && marked(p.waits, paste.into))) paste.live = false;
  if (!paste.live) return;
  if (code == keys::kEnter || code == keys::kTab) {
    keys.push_back(keys::kEnter);
    return;
  }
  const unsigned ch = code & 0xFF;
  if (ch >= 0x20 && ch != 0x7F) keys.push_back(code);
}

// ---------------------------------------------------------------------------------------------
// Where a click lands

// The keys that go from place `from` to place `to`: one `back` or `forward` for each place.
void moveKeys(Keys& keys, int from, int to, std::uint16_t back, std::uint16_t forward) {
  for (; from < to; ++from) keys.push_back(forward);
  for (; from > to; --from) keys.push_back(back);
}

// The number of cells a "~"-marked text shows.
int shownLength(const char* text) {
  int n = 0;
  for (; *text != '\0'; ++text)
    if (*text != '~') ++n;
  return n;
}

// The key that opens a menu: Alt with the letter marked in its name.
std::uint16_t menuKey(const CMenu* m) {
  const char* mark = std::strchr(m->menuname, '~');
  return mark != nullptr ? keys::Alt(mark[1]) : 0;
}

// The menu whose name on row 1 covers `col` (its highlight takes one cell past the name), and
// its 1-based place.
const CMenu* titleAt(Menus& menus, int col, int& place) {
  place = 1;
  for (const CMenu* m = menus.fmenu; m != nullptr; m = m->next, ++place)
    if (col >= m->mPosition && col <= m->mPosition + shownLength(m->menuname)) return m;
  return nullptr;
}

// With a menu open: another title is the Left or Right keys that reach it, an item (drawn on
// row iNumber + 3, inside the box's frame) the Up or Down keys that reach it and Enter,
// anywhere else Esc.
void clickInMenu(Menus& menus, int col, int row, Keys& keys) {
  int place = 0;
  if (row == 1 && titleAt(menus, col, place) != nullptr && place != MenuNumber(menus)) {
    moveKeys(keys, MenuNumber(menus), place, keys::kLeft, keys::kRight);
    return;
  }
  const CMenu* open = menus.menu;
  const bool inBox = col > open->mPosition && col < open->mPosition + open->mWidth;
  for (const Items* item = open->fitem; inBox && item != nullptr; item = item->next)
    if (row == item->iNumber + 3) {
      moveKeys(keys, open->items->iNumber, item->iNumber, keys::kUp, keys::kDown);
      keys.push_back(keys::kEnter);
      return;
    }
  keys.push_back(keys::kEsc);
}

// On a register row that shows a tenant: the Up or Down keys that make it current, one
// MoveTo each, so the rows scroll as the keys scroll them.
void clickOnRegister(Register& reg, int col, int row, Keys& keys) {
  const int rows = win.bottom - win.top - 3;
  const int line = row - (win.top + 2);
  if (reg.dist == nullptr || col <= win.left || col >= win.right || line < 1 || line > rows) return;
  // the rows show the list in order around the current record
  const CVarsel* r = reg.dist;
  for (int at = reg.curRec; r != nullptr && at != line; at += line > at ? 1 : -1)
    r = line > at ? r->next : r->prev;
  if (r != nullptr) moveKeys(keys, reg.curRec, line, keys::kUp, keys::kDown);
}

// The key a status line name stands for ("F1", "Alt-X"), or 0.
std::uint16_t keyNamed(const char* name, std::size_t length) {
  if (length >= 2 && name[0] == 'F') {
    int n = 0;
    for (std::size_t i = 1; i < length; ++i) n = n * 10 + (name[i] - '0');
    return n >= 1 && n <= 10 ? keys::F(n) : 0;
  }
  if (length == 5 && std::strncmp(name, "Alt-", 4) == 0) return keys::Alt(name[4]);
  return 0;
}

// The status line's items are separated by two blanks; an item is its key's marked name and
// what it does ("~F1~ Help"); a click anywhere on an item is its key.
std::uint16_t statusKeyAt(int col) {
  const char* text = StatusText();
  int at = 1;
  while (*text != '\0') {
    const char* end = std::strstr(text, "  ");
    if (end == nullptr) end = text + std::strlen(text);
    const int width = static_cast<int>(end - text) - 2;  // the two "~"
    const char* name = text + 1;
    const char* nameEnd = std::strchr(name, '~');
    if (col >= at && col < at + width && nameEnd != nullptr && nameEnd < end)
      return keyNamed(name, static_cast<std::size_t>(nameEnd - name));
    at += width;
    for (text = end; *text == ' '; ++text) ++at;
  }
  return 0;
}

void clickOnDesktop(Program& p, int col, int row, Keys& keys) {
  int place = 0;
  if (row == 1) {
    if (const CMenu* m = titleAt(p.menus, col, place)) keys.push_back(menuKey(m));
    return;
  }
  if (row == 25) {
    if (const std::uint16_t key = statusKeyAt(col)) keys.push_back(key);
    return;
  }
  clickOnRegister(p.reg, col, row, keys);
}

void mouse(Program& p, const MouseReport& m, Keys& keys) {
  Menus& menus = p.menus;
  Waits& waits = p.waits;
  const std::vector<Mark>& marks = waits.marks;
  if (marks.empty()) return;
  const Waiting what = marks.back().what;
  const bool wheel = m.action == MouseReport::Action::WheelUp ||
                     m.action == MouseReport::Action::WheelDown;
  if (wheel && (what == Waiting::Desktop || what == Waiting::Menu)) {
    keys.push_back(m.action == MouseReport::Action::WheelUp ? keys::kUp : keys::kDown);
    return;
  }
  if (m.action != MouseReport::Action::Press) return;
  Row24Clicked(p.reg, menus, p.loop);
  if (m.button != 0) return;
  switch (what) {
    case Waiting::Desktop: clickOnDesktop(p, m.col, m.row, keys); break;
    case Waiting::Menu: if (menus.menu != nullptr) clickInMenu(menus, m.col, m.row, keys); break;
    case Waiting::Esc: keys.push_back(keys::kEsc); break;
    case Waiting::Row: case Waiting::Field: case Waiting::Answer: break;
  }
}

void translate(void* context, const InputEvent& e, Keys& keys) {
  Program& p = *static_cast<Program*>(context);
  switch (e.kind) {
    case Kind::PasteStart: startPaste(p); break;
    case Kind::PastedKey: pastedKey(p, e.code, keys); break;
    case Kind::PasteEnd: p.paste = {}; break;
    case Kind::Mouse: mouse(p, e.mouse, keys); break;
    case Kind::Key: keys.push_back(e.code); break;
    case Kind::KeyboardProtocolReply: case Kind::DeviceAttributesReply: break;
  }
}

// Every key taken ends the row-24 note.
void keyTaken(void* context, std::uint16_t code) {
  Program& p = *static_cast<Program*>(context);
  Row24KeyTaken(p.reg, p.menus, p.loop, p.waits, code);
}

}  // namespace

void UseInputKeys(Program& p) {
  p.paste = {};
  console::setInputTranslator(translate, &p);
  console::setKeyHook(keyTaken, &p);
}
