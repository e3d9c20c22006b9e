// A menu header that needs the windows, as it may.
#pragma once
#include "program/2_windows/window.h"
