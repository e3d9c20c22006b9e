// command_table.h: the command table, one row a command: its name, whether it ends the pass,
// the codes and keys that run it, its menu items with their labels, and the function that
// runs it. The enum, the codes' index and the menus' item tables are derived from it here;
// the functions are bound where they are declared (4_commands/commands.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "console/keycodes.h"
#include "program/1_screen/events.h"

struct Program;

namespace command_table {

// The menus of the bar, in the bar's order (menu.cpp names and places them).
enum Menu : std::uint8_t { kNoMenu, kFile, kMan, kHelp };

// Where a command acts: before the pass's commands, ending no pass (the pass still writes
// its row-24 line, unless the item chosen in a menu runs a command), or as one of them,
// ending the pass, which then writes no row-24 line.
enum Acts : std::uint8_t { kBefore, kEnds };

// One code a command runs on. An event code (0 to 255: the key's EventOf, or a menu item's
// own code) is named by the key whose scan or character code it is, or by the menu item
// ("File/New") whose code it is; `keys` are the other keys that give it, as the DOS
// keyboard gives it: a character, or a Ctrl- or Alt-key of the same number (", " between
// them; Ctrl-@ is Ctrl-Space, byte 0, scan code 3). A key taken whole is told apart by its
// whole 16-bit code, before the event is looked up. A menu item's code has its menu, its
// place there (0-based) and its label as the drop-down draws it.
struct Code {
  int code = 0;
  const char* name = nullptr;  // null: no code in this place of the row
  const char* keys = "";
  bool whole = false;
  Menu menu = kNoMenu;
  int place = 0;
  const char* label = nullptr;
};

constexpr Code Key(int event, const char* name, const char* keys) { return {event, name, keys}; }
constexpr Code Whole(std::uint16_t key, const char* name) { return {key, name, "", true}; }
constexpr Code Item(int event, const char* name, const char* keys, Menu menu, int place,
                    const char* label) {
  return {event, name, keys, false, menu, place, label};
}

}  // namespace command_table

// The table. A row: X(command, function, acts, codes...). `function` is `void
// function(Program&)`, declared from this row in 4_commands/commands.h; a command's own file
// defines it. The codes of Close and Alt-X's Quit, '-' (45), show that a character raises
// what the key of that scan code raises. The keys taken whole fold to codes (71, 73, 79,
// 81, 117, 119, 108) that are also the characters G, I, O, Q, u, w and l, which do nothing
// (a stray l spends no paper). The labels of one menu have one length, so every label
// fills its box's interior exactly.
// clang-format off
#define TENANTS_COMMANDS(X)                                                                  \
  X(FileMenu, OpenFileMenu, kBefore, Key(EventOf(keys::Alt('f')), "Alt-F", "!"))             \
  X(ManMenu, OpenManMenu, kBefore, Key(EventOf(keys::Alt('m')), "Alt-M", "2"))               \
  X(HelpMenu, OpenHelpMenu, kBefore, Key(EventOf(keys::Alt('h')), "Alt-H", "#"))             \
  /* the menu shown last (File before any) */                                                \
  X(LastMenu, OpenLastMenu, kBefore, Key(EventOf(keys::F(10)), "F10", "D"))                  \
  X(Up, MoveUp, kBefore, Key(events::kUp, "Up", "H"))                                        \
  X(Down, MoveDown, kBefore, Key(events::kDown, "Down", "P"))                                \
  /* 13 tenants, the window's height */                                                      \
  X(PageUp, PageUp, kBefore, Whole(keys::kPgUp, "PgUp"))                                     \
  X(PageDown, PageDown, kBefore, Whole(keys::kPgDn, "PgDn"))                                 \
  X(First, MoveFirst, kBefore, Whole(keys::kHome, "Home"), Whole(keys::kCtrlHome, "Ctrl-Home")) \
  X(Last, MoveLast, kBefore, Whole(keys::kEnd, "End"), Whole(keys::kCtrlEnd, "Ctrl-End"))    \
  /* stop for the shell, where a job-control shell can continue the program */               \
  X(Suspend, Suspend, kBefore, Key(EventOf(keys::Ctrl('z')), "Ctrl-Z", ""))                  \
  X(AddRecord, AddRecord, kEnds,                                                             \
    Item(1, "File/New", "Ctrl-A", kFile, 0, " ~N~ew            "),                           \
    Item(16, "Man/Add", "Ctrl-P, Alt-Q", kMan, 0, " ~A~dd       Ins"),                       \
    Key(EventOf(keys::kInsert), "Insert", "R"))                                              \
  X(DeleteRecord, DeleteRecord, kEnds,                                                       \
    Item(17, "Man/Delete", "Ctrl-Q, Alt-W", kMan, 1, " ~D~elete    Del"),                    \
    Key(EventOf(keys::kDelete), "Delete", "S"))                                              \
  /* the tenant deleted last since the base was read or written, at its place */             \
  X(BringBack, BringBackRecord, kEnds, Key(EventOf(keys::kAltBackspace), "Alt-Backspace", "Ctrl-N")) \
  /* the current tenant typed again in its row and the "More info" box */                    \
  X(CorrectRecord, CorrectRecord, kEnds, Key(EventOf(keys::F(6)), "F6", "@"),                \
    Key(events::kEnter, "Enter", "Ctrl-M"))                                                  \
  X(FindRecord, FindRecord, kEnds,                                                           \
    Item(20, "Man/Find", "Ctrl-T, Alt-T", kMan, 4, " ~F~ind       F7"),                      \
    Key(EventOf(keys::F(7)), "F7", "A"))                                                     \
  /* the current tenant's card */                                                            \
  X(GetManInfo, GetManInfo, kEnds,                                                           \
    Item(18, "Man/Info", "Ctrl-R, Alt-E", kMan, 2, " ~I~nfo       F4"),                      \
    Key(EventOf(keys::F(4)), "F4", ">"))                                                     \
  /* the current tenant's receipt */                                                         \
  X(GenerateSchet, GenerateSchet, kEnds,                                                     \
    Item(19, "Man/Schet", "Ctrl-S, Alt-R", kMan, 3, " ~S~chet      F5"),                     \
    Key(EventOf(keys::F(5)), "F5", "?"))                                                     \
  /* the same receipt, and on the default printer */                                         \
  X(PrintSchet, PrintSchet, kEnds, Whole(keys::AltF(5), "Alt-F5"))                           \
  X(Open, Open, kEnds,                                                                       \
    Item(2, "File/Open...", "Ctrl-B", kFile, 1, " ~O~pen...      F3"),                       \
    Key(EventOf(keys::F(3)), "F3", "="))                                                     \
  X(Save, Save, kEnds,                                                                       \
    Item(3, "File/Save", "Ctrl-C, Ctrl-@", kFile, 2, " ~S~ave         F2"),                  \
    Key(EventOf(keys::F(2)), "F2", "<"))                                                     \
  X(SaveAs, SaveAs, kEnds, Item(4, "File/Save As...", "Ctrl-D", kFile, 3, " S~a~ve As...     ")) \
  X(Close, Close, kEnds,                                                                     \
    Item(5, "File/Close", "Ctrl-E", kFile, 4, " ~C~lose    Alt-F3"),                         \
    Key(EventOf(keys::AltF(3)), "Alt-F3", "j"))                                              \
  /* the About box */                                                                        \
  X(Helper, Helper, kEnds,                                                                   \
    Item(32, "Help/About", "space, Alt-D", kHelp, 0, " ~A~bout       "),                     \
    Key(EventOf(keys::F(1)), "F1", ";"))                                                     \
  /* the debug line or the filler on row 24 */                                               \
  X(ToggleDebug, ToggleDebug, kEnds,                                                         \
    Item(6, "File/Debug", "Ctrl-F", kFile, 5, " ~D~ebug        F8"),                         \
    Key(EventOf(keys::F(8)), "F8", "B"))                                                     \
  /* leaves Alt-X's code as the event, which ends the main loop */                           \
  X(Quit, Quit, kEnds,                                                                       \
    Item(7, "File/Quit", "Ctrl-G", kFile, 6, " ~Q~uit      Alt-X"),                          \
    Key(events::kEnd, "Alt-X", "-"))
// clang-format on

// What a code does: the table's commands by name.
enum class Command : std::uint8_t {
#define TENANTS_COMMAND_NAME(command, function, acts, ...) command,
  TENANTS_COMMANDS(TENANTS_COMMAND_NAME)
#undef TENANTS_COMMAND_NAME
};

namespace command_table {

// The most codes a row has.
constexpr std::size_t kCodesPerRow = 3;

struct Row {
  Command command;
  const char* name;  // the command's name, as the enum spells it
  Acts acts;
  std::array<Code, kCodesPerRow> codes;
};

inline constexpr Row kRows[] = {
#define TENANTS_COMMAND_ROW(command, function, acts, ...) \
  {Command::command, #command, acts, {{__VA_ARGS__}}},
    TENANTS_COMMANDS(TENANTS_COMMAND_ROW)
#undef TENANTS_COMMAND_ROW
};

inline constexpr std::size_t kCommandCount = std::size(kRows);

}  // namespace command_table

constexpr const command_table::Row& RowOf(Command c) {
  return command_table::kRows[static_cast<std::size_t>(c)];
}

// Whether the code's action is one of the pass's commands.
constexpr bool EndsPass(Command c) { return RowOf(c).acts == command_table::kEnds; }

// One code and what it does, as the main loop looks it up.
struct EventRow {
  int code;
  const char* name;
  const char* keys;
  Command does;
};

namespace command_table {

constexpr std::size_t CountCodes(bool whole) {
  std::size_t n = 0;
  for (const Row& row : kRows)
    for (const Code& c : row.codes)
      if (c.name != nullptr && c.whole == whole) ++n;
  return n;
}

template <bool kWhole>
constexpr std::array<EventRow, CountCodes(kWhole)> Flatten() {
  std::array<EventRow, CountCodes(kWhole)> out{};
  std::size_t n = 0;
  for (const Row& row : kRows)
    for (const Code& c : row.codes)
      if (c.name != nullptr && c.whole == kWhole) out[n++] = {c.code, c.name, c.keys, row.command};
  return out;
}

}  // namespace command_table

// The codes as the main loop reads them (EventOf a key, or a chosen item's code), and the
// keys taken by their whole code, in table order.
inline constexpr auto kEvents = command_table::Flatten<false>();
inline constexpr auto kWholeKeys = command_table::Flatten<true>();

namespace command_table {

// Every pass looks its event up, an idle pass too, so the codes (0 to 255: a key's code or an
// item's) index their rows directly.
constexpr std::array<std::int8_t, 256> BuildIndex() {
  std::array<std::int8_t, 256> index{};
  for (std::int8_t& i : index) i = -1;
  for (std::size_t r = 0; r < std::size(kEvents); ++r)
    index[static_cast<std::size_t>(kEvents[r].code)] = static_cast<std::int8_t>(r);
  return index;
}
inline constexpr std::array<std::int8_t, 256> kIndex = BuildIndex();

}  // namespace command_table

// The row of an event code, null for a code that does nothing.
constexpr const EventRow* FindEvent(int code) {
  if (code < 0 || code > 255) return nullptr;
  const int row = command_table::kIndex[static_cast<std::size_t>(code)];
  return row < 0 ? nullptr : &kEvents[static_cast<std::size_t>(row)];
}
// The row of a key taken by its whole code, null for any other key (0 included).
constexpr const EventRow* FindWholeKey(std::uint16_t key) {
  for (const EventRow& row : kWholeKeys)
    if (row.code == key) return &row;
  return nullptr;
}

namespace command_table {

// The items of a menu, and the one at a place (a code without a name when none is).
constexpr std::size_t ItemCount(Menu m) {
  std::size_t n = 0;
  for (const Row& row : kRows)
    for (const Code& c : row.codes)
      if (c.name != nullptr && c.label != nullptr && c.menu == m) ++n;
  return n;
}
constexpr Code ItemAt(Menu m, int place) {
  for (const Row& row : kRows)
    for (const Code& c : row.codes)
      if (c.name != nullptr && c.label != nullptr && c.menu == m && c.place == place) return c;
  return {};
}

constexpr std::size_t Length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Rows in the enum's order; an event code from 0 to 255 and a whole key folding to no event,
// each code in one row; a menu's items at the places 0 to n-1, one each, labels of one length
// that an item's 25 bytes hold.
constexpr bool RowsInEnumOrder() {
  for (std::size_t i = 0; i < kCommandCount; ++i)
    if (static_cast<std::size_t>(kRows[i].command) != i) return false;
  return true;
}
template <typename Rows>
constexpr bool Unique(const Rows& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = i + 1; j < rows.size(); ++j)
      if (rows[i].code == rows[j].code) return false;
  return true;
}
constexpr bool CodesInRange() {
  for (const EventRow& row : kEvents)
    if (row.code < 0 || row.code > 255) return false;
  for (const EventRow& row : kWholeKeys)
    if (FindEvent(EventOf(static_cast<std::uint16_t>(row.code))) != nullptr) return false;
  return true;
}
constexpr bool ItemsWhole(Menu m) {
  for (std::size_t p = 0; p < ItemCount(m); ++p) {
    const Code item = ItemAt(m, static_cast<int>(p));
    if (item.name == nullptr || item.whole) return false;
    if (Length(item.label) != Length(ItemAt(m, 0).label) || Length(item.label) >= 25)
      return false;
  }
  return true;
}
static_assert(RowsInEnumOrder());
static_assert(Unique(kEvents) && Unique(kWholeKeys) && CodesInRange());
static_assert(ItemsWhole(kFile) && ItemsWhole(kMan) && ItemsWhole(kHelp));
static_assert(ItemCount(kNoMenu) == 0 && ItemCount(kFile) > 0 && ItemCount(kMan) > 0 &&
              ItemCount(kHelp) > 0);

}  // namespace command_table
