#include "platform/posix/Catalogue.h"

#include <libintl.h>
#include <sys/stat.h>

#include <clocale>
#include <string_view>

#include "platform/Messages.h"

#ifndef LIAISON_LOCALE_DIR
#define LIAISON_LOCALE_DIR "/usr/share/locale"
#endif
// The languages that the program has catalogues for, separated by blanks.
#ifndef LIAISON_LANGUAGES
#define LIAISON_LANGUAGES "fr"
#endif

namespace liaison {
namespace {

constexpr const char* kDomain = "liaison";

const char* Translate(const char* english) {
  return dgettext(kDomain, english);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether `folder` holds a catalogue of one of the program's languages.
bool HoldsCatalogue(const std::string& folder) {
  std::string_view languages = LIAISON_LANGUAGES;
  while (!languages.empty()) {
    const auto blank = languages.find(' ');
    const std::string_view language = languages.substr(0, blank);
    if (!language.empty() &&
        IsFile(folder + "/" + std::string(language) + "/LC_MESSAGES/" + kDomain + ".mo")) {
      return true;
    }
    if (blank == std::string_view::npos) break;
    languages.remove_prefix(blank + 1);
  }
  return false;
}

}  // namespace

std::vector<std::string> CatalogueFolders(const std::string& program_folder) {
  const std::string base = program_folder == "/" ? std::string() : program_folder;
  return {base + "/locale", base + "/../share/locale", base + "/../../share/locale",
          LIAISON_LOCALE_DIR};
}

void UseUserLanguage(const std::vector<std::string>& folders) {
  if (std::setlocale(LC_MESSAGES, "") == nullptr) return;  // a locale the system lacks: "C"
  // The program's texts are UTF-8 whatever the character type's locale
  // (left at "C") says; so are the system's reasons that they quote.
  bind_textdomain_codeset(kDomain, "UTF-8");
  bind_textdomain_codeset("libc", "UTF-8");
  for (const std::string& folder : folders) {
    if (!HoldsCatalogue(folder)) continue;
    // The catalogue's header, which every catalogue has, is the empty text's
    // translation: without one the user's language is not among the
    // program's.
    const char* header = bindtextdomain(kDomain, folder.c_str()) != nullptr ? Translate("") : "";
    if (header == nullptr || *header == '\0') break;
    SetTranslator(&Translate);
    return;
  }
  // English reports quote the system's reasons in English too.
  std::setlocale(LC_MESSAGES, "C");
}

}  // namespace liaison
