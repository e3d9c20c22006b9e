// The windows.
#pragma once
