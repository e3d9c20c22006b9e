// The marks of the waits under way.
#include "program/1_screen/waiting.h"

WaitingFor::WaitingFor(Waits& waits, Waiting what) : waits_(waits) {
  waits_.marks.push_back({what, ++waits_.serials});
}
WaitingFor::~WaitingFor() { waits_.marks.pop_back(); }
