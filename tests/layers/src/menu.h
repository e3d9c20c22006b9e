// A menu header that needs the windows.
#pragma once
#include "window.h"
