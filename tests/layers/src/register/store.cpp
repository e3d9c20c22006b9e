// The store.
#include "register/store.h"
#include "register/store_private.h"
