// The user's language for the program's reports on Windows: the string
// tables of the program's resources (made from the gettext catalogues by
// po/po2rc.py), one per language, chosen by the user's UI language.
#pragma once

#include <cstdint>

namespace liaison::win32 {

// Chooses the table of the user's UI language (English when the program has
// none in that language) and installs its translator for the whole program.
void UseUserLanguage();

// The language of the table in use, for the system's own texts
// (FormatMessage) that the reports quote; 0 before UseUserLanguage().
std::uint16_t ReportLanguage();

}  // namespace liaison::win32
