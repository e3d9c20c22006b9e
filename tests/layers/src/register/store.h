// A module with a private header: the two are one module, not a circle.
#pragma once
