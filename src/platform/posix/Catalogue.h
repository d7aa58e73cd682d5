// The user's language for the program's reports on Linux: gettext's
// catalogues of the text domain "liaison", chosen by LC_ALL, LC_MESSAGES and
// LANG (and LANGUAGE, which gettext reads itself).
#pragma once

#include <string>
#include <vector>

namespace liaison {

// The folders where the catalogues may be, each laid out as
// FOLDER/LANGUAGE/LC_MESSAGES/liaison.mo, for a program in `program_folder`:
// its own folder's "locale" (the build tree), the "share/locale" of the
// prefix that the program is installed under (/usr/sbin and /usr/lib/liaison
// alike), and the folder that the build was configured to install them to.
std::vector<std::string> CatalogueFolders(const std::string& program_folder);

// Makes the program's reports, and the system's reasons that they quote
// (strerror), follow the user's language: sets LC_MESSAGES alone from the
// environment (numbers and character classes keep the "C" rules that the
// link file's reading relies on) and installs the translator of the first of
// `folders` that holds a catalogue of the program's. A locale that the
// system lacks, or no catalogue anywhere, leaves the reports in English.
void UseUserLanguage(const std::vector<std::string>& folders);

}  // namespace liaison
