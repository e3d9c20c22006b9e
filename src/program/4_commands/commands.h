// commands.h: every code the main loop acts on, the keys that give it and what it does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "program/1_screen/events.h"

// What a code does. The main loop runs it by name (main.cpp's Run).
enum class Command : std::uint8_t {
  // Acting before the commands, and ending no pass: the pass still writes its row-24 line,
  // unless the item chosen in a menu runs a command.
  FileMenu,  // open the File menu; the chosen item's code becomes the pass's event
  ManMenu,
  HelpMenu,
  LastMenu,  // open the menu shown last (File before any)
  Up,        // the previous tenant becomes current (MoveTo)
  Down,
  PageUp,    // 13 tenants up, the window's height (MoveBy)
  PageDown,
  First,     // the first tenant becomes current
  Last,
  Suspend,   // stop for the shell, where a job-control shell can continue the program
  // The commands: each ends its pass, which then writes no row-24 line.
  AddRecord,
  DeleteRecord,
  BringBack,  // the tenant deleted last since the base was read or written, at its place
  CorrectRecord,  // the current tenant typed again in its row and the "More info" box
  FindRecord,
  GetManInfo,  // the current tenant's card
  GenerateSchet,  // the current tenant's receipt
  PrintSchet,     // the same receipt, and on the default printer
  Open,
  Save,
  SaveAs,
  Close,
  Helper,  // the About box
  ToggleDebug,  // the debug line or the filler on row 24
  Quit,
};

// Whether the code's action is one of the pass's commands.
constexpr bool EndsPass(Command c) {
  switch (c) {
    case Command::FileMenu: case Command::ManMenu: case Command::HelpMenu:
    case Command::LastMenu: case Command::Up: case Command::Down: case Command::PageUp:
    case Command::PageDown: case Command::First: case Command::Last: case Command::Suspend:
      return false;
    default:
      return true;
  }
}

// One code and what it does. `name` is what the code stands for: the key whose scan or
// character code it is, or the menu item ("File/New") whose code it is. `keys` are the other
// keys that give the same code, as the DOS keyboard gives it: a character, or a Ctrl- or
// Alt-key of the same number (", " between them; Ctrl-@ is Ctrl-Space, byte 0, scan code 3).
struct EventRow {
  int code;
  const char* name;
  const char* keys;
  Command does;
};

// The codes as the main loop reads them (EventOf a key, or a chosen item's code).
inline constexpr EventRow kEvents[] = {
    {EventOf(keys::Alt('f')), "Alt-F", "!", Command::FileMenu},
    {EventOf(keys::Alt('m')), "Alt-M", "2", Command::ManMenu},
    {EventOf(keys::Alt('h')), "Alt-H", "#", Command::HelpMenu},
    {EventOf(keys::F(10)), "F10", "D", Command::LastMenu},
    {events::kUp, "Up", "H", Command::Up},
    {events::kDown, "Down", "P", Command::Down},
    {EventOf(keys::Ctrl('z')), "Ctrl-Z", "", Command::Suspend},

    {events::kNew, "File/New", "Ctrl-A", Command::AddRecord},
    {events::kAdd, "Man/Add", "Ctrl-P, Alt-Q", Command::AddRecord},
    {EventOf(keys::kInsert), "Insert", "R", Command::AddRecord},
    {events::kDelete, "Man/Delete", "Ctrl-Q, Alt-W", Command::DeleteRecord},
    {EventOf(keys::kDelete), "Delete", "S", Command::DeleteRecord},
    {EventOf(keys::kAltBackspace), "Alt-Backspace", "Ctrl-N", Command::BringBack},
    {EventOf(keys::F(6)), "F6", "@", Command::CorrectRecord},
    {events::kEnter, "Enter", "Ctrl-M", Command::CorrectRecord},
    {events::kFind, "Man/Find", "Ctrl-T, Alt-T", Command::FindRecord},
    {EventOf(keys::F(7)), "F7", "A", Command::FindRecord},
    {events::kInfo, "Man/Info", "Ctrl-R, Alt-E", Command::GetManInfo},
    {EventOf(keys::F(4)), "F4", ">", Command::GetManInfo},
    {events::kSchet, "Man/Schet", "Ctrl-S, Alt-R", Command::GenerateSchet},
    {EventOf(keys::F(5)), "F5", "?", Command::GenerateSchet},
    {events::kOpen, "File/Open...", "Ctrl-B", Command::Open},
    {EventOf(keys::F(3)), "F3", "=", Command::Open},
    {events::kSave, "File/Save", "Ctrl-C, Ctrl-@", Command::Save},
    {EventOf(keys::F(2)), "F2", "<", Command::Save},
    {events::kSaveAs, "File/Save As...", "Ctrl-D", Command::SaveAs},
    {events::kClose, "File/Close", "Ctrl-E", Command::Close},
    {EventOf(keys::AltF(3)), "Alt-F3", "j", Command::Close},
    {events::kAbout, "Help/About", "space, Alt-D", Command::Helper},
    {EventOf(keys::F(1)), "F1", ";", Command::Helper},
    {events::kDebug, "File/Debug", "Ctrl-F", Command::ToggleDebug},
    {EventOf(keys::F(8)), "F8", "B", Command::ToggleDebug},
    {events::kQuit, "File/Quit", "Ctrl-G", Command::Quit},
    {events::kEnd, "Alt-X", "-", Command::Quit},
};

// Keys told apart by their whole code, before the event is looked up: the codes they fold to
// (71, 73, 79, 81, 117, 119, 108) are also the characters G, I, O, Q, u, w and l, which do
// nothing (a stray l spends no paper).
inline constexpr EventRow kWholeKeys[] = {
    {keys::kPgUp, "PgUp", "", Command::PageUp},
    {keys::kPgDn, "PgDn", "", Command::PageDown},
    {keys::kHome, "Home", "", Command::First},
    {keys::kCtrlHome, "Ctrl-Home", "", Command::First},
    {keys::kEnd, "End", "", Command::Last},
    {keys::kCtrlEnd, "Ctrl-End", "", Command::Last},
    {keys::AltF(5), "Alt-F5", "", Command::PrintSchet},
};

template <std::size_t N>
constexpr const EventRow* FindRow(const EventRow (&rows)[N], int code) {
  for (const EventRow& row : rows)
    if (row.code == code) return &row;
  return nullptr;
}

namespace commands_index {

// Every pass looks its event up, an idle pass too, so the codes (0 to 255: a key's code or an
// item's) index their rows directly.
constexpr std::array<std::int8_t, 256> Build() {
  std::array<std::int8_t, 256> index{};
  for (std::int8_t& i : index) i = -1;
  for (std::size_t r = 0; r < std::size(kEvents); ++r)
    index[static_cast<std::size_t>(kEvents[r].code)] = static_cast<std::int8_t>(r);
  return index;
}
inline constexpr std::array<std::int8_t, 256> kIndex = Build();

}  // namespace commands_index

// The row of an event code, null for a code that does nothing.
constexpr const EventRow* FindEvent(int code) {
  if (code < 0 || code > 255) return nullptr;
  const int row = commands_index::kIndex[static_cast<std::size_t>(code)];
  return row < 0 ? nullptr : &kEvents[row];
}
// The row of a key taken by its whole code, null for any other key (0 included).
constexpr const EventRow* FindWholeKey(std::uint16_t key) { return FindRow(kWholeKeys, key); }

namespace commands_check {

// Every code has one row, and a whole key folds to no code: the pass that takes it looks up
// no event.
template <std::size_t N>
constexpr bool Unique(const EventRow (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (rows[i].code == rows[j].code) return false;
  return true;
}
constexpr bool WholeKeysFoldToNoEvent() {
  for (const EventRow& row : kWholeKeys)
    if (FindEvent(EventOf(static_cast<std::uint16_t>(row.code))) != nullptr) return false;
  return true;
}
static_assert(Unique(kEvents) && Unique(kWholeKeys));
static_assert(WholeKeysFoldToNoEvent());

}  // namespace commands_check
