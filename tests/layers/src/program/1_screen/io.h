// The screen helpers.
#pragma once
