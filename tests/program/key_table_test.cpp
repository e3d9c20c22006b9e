// The key table against the keys themselves and against what tells the user about them: the
// menus' labels, the status line's clicks, --help, README and tenants(1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program/5_loop/command_line.h"
#include "program/4_commands/commands.h"
#include "console/console.h"
#include "console/input.h"
#include "harness.h"
#include "program/4_commands/input_keys.h"
#include "program/1_screen/io.h"
#include "program/3_lists/menu.h"
#include "program/1_screen/waiting.h"
#include "program/2_windows/window.h"

using namespace harness;

namespace {

// Every key the terminal device can give, by the name the documents use for it.
std::map<std::string, std::uint16_t> KeyNames() {
  std::map<std::string, std::uint16_t> k;
  for (int c = 0x21; c < 0x7F; ++c)
    k[std::string(1, static_cast<char>(c))] = keys::Char(static_cast<unsigned char>(c));
  k["space"] = keys::Char(' ');
  for (char l = 'A'; l <= 'Z'; ++l) {
    k[std::string("Ctrl-") + l] = keys::Ctrl(l);
    k[std::string("Alt-") + l] = keys::Alt(l);
  }
  for (char d = '0'; d <= '9'; ++d) k[std::string("Alt-") + d] = keys::AltDigit(d);
  // the other control bytes, as the key decoder gives them
  k["Ctrl-@"] = 0x0300;
  k["Ctrl-\\"] = 0x2B1C;
  k["Ctrl-]"] = 0x1B1D;
  k["Ctrl-^"] = 0x071E;
  k["Ctrl-_"] = 0x0C1F;
  for (int n = 1; n <= 10; ++n) {
    const std::string f = "F" + std::to_string(n);
    k[f] = keys::F(n);
    k["Shift-" + f] = keys::ShiftF(n);
    k["Ctrl-" + f] = keys::CtrlF(n);
    k["Alt-" + f] = keys::AltF(n);
  }
  k["F11"] = keys::kF11;
  k["F12"] = keys::kF12;
  const std::pair<const char*, std::uint16_t> named[] = {
      {"Esc", keys::kEsc},       {"Enter", keys::kEnter},         {"Backspace", keys::kBackspace},
      {"Tab", keys::kTab},       {"Shift-Tab", keys::kShiftTab},  {"Up", keys::kUp},
      {"Down", keys::kDown},     {"Left", keys::kLeft},           {"Right", keys::kRight},
      {"Home", keys::kHome},     {"End", keys::kEnd},             {"PgUp", keys::kPgUp},
      {"PgDn", keys::kPgDn},     {"Ctrl-Home", keys::kCtrlHome},  {"Ctrl-End", keys::kCtrlEnd},
      {"Insert", keys::kInsert}, {"Delete", keys::kDelete},        {"Alt-Backspace", keys::kAltBackspace}};
  for (const auto& [name, code] : named) k[name] = code;
  return k;
}

const std::map<std::string, std::uint16_t> kKeys = KeyNames();

bool IsMenuPath(const std::string& name) { return name.find('/') != std::string::npos; }

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(by, from)) != std::string::npos; from = at + by.size())
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

std::string Trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The row's name and the other keys it lists.
std::vector<std::string> Names(const EventRow& row) {
  std::vector<std::string> names = {row.name};
  if (*row.keys != '\0')
    for (const std::string& key : Split(row.keys, ", ")) names.push_back(key);
  return names;
}

std::string Joined(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Every key of a command, the rows of both tables together, in table order.
std::vector<std::string> CommandKeys(Command c) {
  std::vector<std::string> names;
  for (const EventRow& row : kEvents)
    if (row.does == c)
      for (const std::string& n : Names(row)) names.push_back(n);
  for (const EventRow& row : kWholeKeys)
    if (row.does == c)
      for (const std::string& n : Names(row)) names.push_back(n);
  return names;
}

std::vector<Command> Commands() {
  std::vector<Command> all;
  auto add = [&](Command c) {
    for (Command seen : all)
      if (seen == c) return;
    all.push_back(c);
  };
  for (const EventRow& row : kEvents) add(row.does);
  for (const EventRow& row : kWholeKeys) add(row.does);
  return all;
}

bool IsTableKey(const std::string& name) {
  for (const EventRow& row : kEvents)
    for (const std::string& n : Names(row))
      if (n == name) return true;
  for (const EventRow& row : kWholeKeys)
    if (row.name == name) return true;
  return false;
}

// A row lists exactly the keys whose code is its code: the DOS twins of a key cannot be left
// out, nor a key be listed that gives another code.
TEST(KeyTable, EachRowListsExactlyTheKeysThatGiveItsCode) {
  for (const EventRow& row : kEvents) {
    SCOPED_TRACE(row.name);
    std::set<std::string> listed, giving;
    for (const std::string& n : Names(row)) {
      if (IsMenuPath(n)) continue;  // checked against the menus below
      EXPECT_EQ(kKeys.count(n), 1u) << n << ": no such key";
      listed.insert(n);
    }
    for (const auto& [name, code] : kKeys)
      if (EventOf(code) == row.code) giving.insert(name);
    EXPECT_EQ(Joined(listed), Joined(giving));
  }
  for (const EventRow& row : kWholeKeys) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(kKeys.count(row.name), 1u);
    EXPECT_EQ(kKeys.at(row.name), row.code);
    EXPECT_STREQ(row.keys, "") << "a key taken whole has no twins";
  }
}

// Each item's code has its row, named by the menu and the item as the label shows it; the key
// the label names at its right does what the item does.
TEST(KeyTable, MenuItemsAndTheKeysTheirLabelsNameDoWhatTheTableSays) {
  FreshProgram();
  CreateMenu(menus);
  ASSERT_NE(menus.fmenu, nullptr);
  std::set<int> itemCodes;
  for (const CMenu* m = menus.fmenu; m != nullptr; m = m->next) {
    std::string menuName = m->menuname;
    menuName.erase(std::remove(menuName.begin(), menuName.end(), '~'), menuName.end());
    for (const Items* item = m->fitem; item != nullptr; item = item->next) {
      std::string label = item->iName;
      label.erase(std::remove(label.begin(), label.end(), '~'), label.end());
      label = Trim(label);
      const std::size_t gap = label.find("  ");
      const std::string name = Trim(menuName) + "/" + label.substr(0, gap);
      std::string shortcut = gap == std::string::npos ? "" : Trim(label.substr(gap));
      SCOPED_TRACE(name);
      itemCodes.insert(item->message);
      const EventRow* row = FindEvent(item->message);
      ASSERT_NE(row, nullptr) << "the item's code does nothing";
      EXPECT_STREQ(row->name, name.c_str());
      EXPECT_TRUE(EndsPass(row->does));
      if (shortcut.empty()) continue;
      if (shortcut == "Ins") shortcut = "Insert";
      if (shortcut == "Del") shortcut = "Delete";
      ASSERT_EQ(kKeys.count(shortcut), 1u) << shortcut;
      const EventRow* key = FindEvent(EventOf(kKeys.at(shortcut)));
      ASSERT_NE(key, nullptr) << shortcut << " does nothing";
      EXPECT_EQ(CommandKeys(key->does).front(), CommandKeys(row->does).front())
          << shortcut << " does what the first of these keys does";
    }
  }
  for (const EventRow& row : kEvents)
    if (IsMenuPath(row.name)) {
      EXPECT_EQ(itemCodes.count(row.code), 1u) << row.name << ": no such item";
    }
  DeleteMenu(menus);
}

// A click on a key's name on the status line gives that key, and that key runs a command
// under that name in the table.
TEST(KeyTable, StatusLineClicksGiveKeysThatRunCommands) {
  FreshProgram();
  UseInputKeys(program);
  const WaitingFor desktop(waits, Waiting::Desktop);
  int col = 1;
  const std::vector<std::string> items = Split(StatusText(), "  ");
  ASSERT_GE(items.size(), 8u);
  for (const std::string& item : items) {
    const std::string keyName = item.substr(1, item.find('~', 1) - 1);
    SCOPED_TRACE(item);
    const int width = static_cast<int>(item.size()) - 2;
    console::InputEvent click{};
    click.kind = console::InputEvent::Kind::Mouse;
    click.mouse = {console::MouseReport::Action::Press, 0, false, false, false, col + width / 2, 25};
    console::pushInput(click);
    std::uint16_t key = 0;
    getKey(key);
    ASSERT_EQ(kKeys.count(keyName), 1u);
    EXPECT_EQ(key, kKeys.at(keyName));
    const EventRow* row = FindEvent(EventOf(key));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(EndsPass(row->does));
    EXPECT_TRUE(Has(Names(*row), keyName)) << row->name;
    col += width + 2;
  }
}

// The keys --help names are keys of the table; every command with a key of its own beyond
// the characters, the Ctrl- and Alt-letters and the menus is there.
TEST(KeyTable, HelpNamesTableKeysAndEveryCommandWithAFunctionOrCursorKey) {
  std::ostringstream out, err;
  const char* argv[] = {"tenants", "--help"};
  ParseCommandLine(2, argv, out, err);
  const std::string help = out.str();
  const std::size_t from = help.find("Keys: ");
  ASSERT_NE(from, std::string::npos) << help;
  std::string paragraph = help.substr(from + 6, help.find("\n\n", from) - from - 6);
  std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
  std::set<std::string> named;
  for (const std::string& item : Split(paragraph, ", "))
    for (const std::string& key : Split(item.substr(0, item.find(' ')), "/")) {
      EXPECT_TRUE(IsTableKey(key)) << key << " in --help is no key of the table";
      named.insert(key);
    }
  for (Command c : Commands()) {
    bool own = false, shown = false;
    for (const std::string& key : CommandKeys(c)) {
      const auto k = kKeys.find(key);
      const bool letter = (key.rfind("Alt-", 0) == 0 && key.size() == 5) ||
                          (key.rfind("Ctrl-", 0) == 0 && key.size() == 6);
      if (k != kKeys.end() && (k->second & 0xFF) == 0 && !letter) own = true;
      shown = shown || named.count(key) > 0;
    }
    if (own) {
      EXPECT_TRUE(shown) << CommandKeys(c).front() << "'s command is missing from --help";
    }
  }
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(std::string(TENANTS_SOURCE_DIR) + "/" + path);
  EXPECT_TRUE(in) << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct DocRow {
  std::string line;
  std::vector<std::string> keys;  // as the document writes them
};

// README's key table: the first cell of each row, split at its commas, slashes between
// blanks and parentheses ("Up / Down (`H` / `P`)").
std::vector<DocRow> ReadmeRows() {
  std::vector<DocRow> rows;
  bool in = false;
  for (const std::string& line : Lines("README.md")) {
    if (line == "| key | does |") {
      in = true;
      continue;
    }
    if (!in || line.rfind("|---", 0) == 0) continue;
    if (line.rfind("| ", 0) != 0) break;
    std::string cell = line.substr(2, line.find(" | ") - 2);
    for (const char* separator : {" / ", "(", ")"})
      for (std::size_t at; (at = cell.find(separator)) != std::string::npos;)
        cell.replace(at, std::strlen(separator), ",");
    DocRow row{line, {}};
    for (std::string key : Split(cell, ",")) {
      key = Trim(key);
      if (key.rfind("also ", 0) == 0) key = key.substr(5);
      if (key.size() == 3 && key.front() == '`' && key.back() == '`') key = key.substr(1, 1);
      if (!key.empty()) row.keys.push_back(key);
    }
    rows.push_back(row);
  }
  EXPECT_GT(rows.size(), 10u) << "README's key table";
  return rows;
}

// The manual's keys: the .It lines of its Keys section, mdoc's escapes undone.
std::vector<DocRow> ManualRows() {
  std::vector<DocRow> rows;
  bool in = false;
  for (const std::string& line : Lines("man/tenants.1")) {
    if (line.rfind(".Ss", 0) == 0) in = line == ".Ss Keys";
    if (!in || line.rfind(".It ", 0) != 0) continue;
    std::string items = line.substr(4);
    for (const char* escape : {"\\&", "\\"})
      for (std::size_t at; (at = items.find(escape)) != std::string::npos;)
        items.erase(at, std::strlen(escape));
    rows.push_back({line, Split(items, " , ")});
  }
  EXPECT_GT(rows.size(), 10u) << "the manual's Keys section";
  return rows;
}

// Each command's keys stand in one row of the document, which no other row names, and every
// key the document names is a key of the table.
void ExpectKeysOfEachCommandInOneRow(const std::vector<DocRow>& rows) {
  for (Command c : Commands()) {
    const std::vector<std::string> keys = CommandKeys(c);
    SCOPED_TRACE(keys.front());
    std::vector<const DocRow*> naming;
    for (const DocRow& row : rows)
      for (const std::string& key : keys)
        if (Has(row.keys, key)) {
          naming.push_back(&row);
          break;
        }
    ASSERT_EQ(naming.size(), 1u) << "rows naming the command's keys";
    for (const std::string& key : keys)
      EXPECT_TRUE(Has(naming[0]->keys, key)) << key << " missing from: " << naming[0]->line;
  }
  for (const DocRow& row : rows)
    for (const std::string& key : row.keys)
      if (kKeys.count(key) > 0 || IsMenuPath(key)) {
        EXPECT_TRUE(IsTableKey(key)) << key << " in: " << row.line;
      }
}

TEST(KeyTable, ReadmeListsEachCommandsKeysInItsRow) { ExpectKeysOfEachCommandInOneRow(ReadmeRows()); }

TEST(KeyTable, ManualListsEachCommandsKeysInItsItem) {
  const std::vector<DocRow> rows = ManualRows();
  ExpectKeysOfEachCommandInOneRow(rows);
  for (const DocRow& row : rows)
    for (const std::string& key : row.keys) EXPECT_TRUE(IsTableKey(key)) << key << " in: " << row.line;
}

}  // namespace
