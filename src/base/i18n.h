// i18n.h: the programs' own messages in the reader's language, through gettext and one text
// domain; the register's screen texts never go through it.
#pragma once

#include <libintl.h>

#include <initializer_list>
#include <string>
#include <string_view>

// A message looked up in the catalog of the locale's language (the English text itself in the
// C locale or where no catalog is found), in the locale's character set.
#define _(text) gettext(text)
// A message marked for the catalog where it is defined and looked up with _ where it is used.
#define N_(text) text

namespace i18n {

constexpr const char* kDomain = "tenants";

// Binds the programs' text domain to its catalogs: the folder named by TENANTS_LOCALEDIR when
// set, else the locale/ folder of the build tree the program runs from (beside it or one or
// two folders up) when only the user or root can write it, else the one the programs are
// installed with. Called once setlocale has chosen the locale.
void StartMessages();

// `format` with each %s replaced by the next of `args` and each %N$s by the Nth, so that a
// translation may reorder them; %% is a %. Nothing else in it is taken as a conversion, so no
// catalog can make it read what it is not given.
std::string Format(const char* format, std::initializer_list<std::string> args);

// A message held as a view, as the tables of the register library hold their names (marked
// with N_ there), looked up like _ does.
std::string Text(std::string_view message);

// A text of the locale's character set in lower case, character by character as the
// locale's own rules have it, for a name within a sentence.
std::string Lower(const std::string& localeText);

// A message's text (in the locale's character set) in UTF-8, for headings that stand among
// texts printed in UTF-8.
std::string Utf8(const std::string& localeText);

// The terminal cells a text of the locale's character set takes: one a character.
std::size_t Cells(const std::string& localeText);

}  // namespace i18n
