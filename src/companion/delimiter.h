// delimiter.h: the --delimiter option of export and import: one ASCII character that
// cannot be part of CSV quoting or line ends.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "base/i18n.h"

inline const CLI::Validator kDelimiterCheck(
    [](std::string& d) {
      const bool ok = d.size() == 1 && static_cast<unsigned char>(d[0]) < 0x80 && d != "\"" &&
                      d != "\r" && d != "\n";
      return ok ? std::string() : std::string(_("one ASCII character other than \" and a line end"));
    },
    "CHAR");
