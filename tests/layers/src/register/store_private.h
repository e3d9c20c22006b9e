// What the store's files share.
#pragma once
#include "register/store.h"
