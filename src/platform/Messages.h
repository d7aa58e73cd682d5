// The program's own reports in the user's language. English is the source:
// every report is written in English in the code, marked with Tr() (or N_()
// where it only names a message for a later Tr()), and a layer that knows
// the user's language installs a translator for the whole program at start
// (gettext's catalogues on Linux, the string tables of the program's
// resources on Windows). Without one, and for any text that its catalogue
// lacks, the English text stands.
//
// The wizard's own texts are French in every language and are not marked.
//
// A message's variable parts are placeholders {1}, {2}, ... that a
// translation may put in any order; the quoted names of the link file
// (RES_ORIGINE, APPLICATION_NAME, file names) stay as they are.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Marks a message for the catalogues where it is only named, to be
// translated later by Tr().
#define N_(english) english

namespace liaison {

// Gives the text of `english` in the user's language, or null to keep the
// English text. Its result stays valid for the rest of the run.
using Translator = const char* (*)(const char* english);

// Installs `translator` for the whole program (null: English). Called once at
// start, before any report is made.
void SetTranslator(Translator translator);

// `english` in the user's language.
std::string Tr(const char* english);

// `english` in the user's language, with {1}, {2}, ... replaced by `args` in
// order. A placeholder without an argument, or a "{" that starts none, is
// kept as it is.
std::string Tr(const char* english, std::initializer_list<std::string_view> args);

// Replaces the placeholders of `text` as Tr() does, without translating.
std::string FillIn(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace liaison
