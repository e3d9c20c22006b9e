// A companion header of its own.
#pragma once
