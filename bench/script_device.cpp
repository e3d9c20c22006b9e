// The script device: a key list in memory behind the console's idle hook.
#include "script_device.h"

#include <deque>

#include "console/console.h"
#include "base/cp866.h"
#include "console/keycodes.h"
#include "program/4_commands/program.h"

namespace bench {

namespace {

std::deque<std::uint16_t> pending;
bool idleGiven = false;
bool stopWhenDone = false;
long emptyLooks = 0;

void idle(bool wait) {
  if (stopWhenDone && pending.empty()) throw ScriptEnded("the script ran out");
  if (!wait && !idleGiven) {
    idleGiven = true;
    if (!pending.empty() || ++emptyLooks <= 100000) return;
    throw ScriptEnded("the program keeps polling after the end of the script");
  }
  idleGiven = false;
  if (pending.empty()) {
    if (wait) throw ScriptEnded("the program waits for a key after the end of the script");
    return;
  }
  console::pushKey(pending.front());
  pending.pop_front();
}

}  // namespace

void UseKeys(std::vector<std::uint16_t> keys, bool stopAtEnd) {
  pending.assign(keys.begin(), keys.end());
  stopWhenDone = stopAtEnd;
  idleGiven = false;
  emptyLooks = 0;
  console::clearKeys();
  console::setIdleHook(idle);
}

void AppendTyped(std::vector<std::uint16_t>& keys, const std::string& utf8) {
  for (char c : cp866::fromUtf8(utf8)) keys.push_back(keys::Char(static_cast<unsigned char>(c)));
}

Program& MeasuredProgram() {
  static Program p;
  return p;
}

void FreshProgram() {
  NewProgram(program);
  console::reset();
  UseKeys({});
}

}  // namespace bench
