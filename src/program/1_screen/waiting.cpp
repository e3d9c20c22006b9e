// The marks of the waits under way.
#include "program/1_screen/waiting.h"

namespace {

std::vector<Mark> marks;  // innermost last
unsigned serials = 0;

}  // namespace

WaitingFor::WaitingFor(Waiting what) { marks.push_back({what, ++serials}); }
WaitingFor::~WaitingFor() { marks.pop_back(); }

const std::vector<Mark>& WaitMarks() { return marks; }
