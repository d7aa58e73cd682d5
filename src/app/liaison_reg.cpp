// liaison-reg, the command that sets and reads the Linux program's
// machine-wide store (see platform/posix/RegCommand.h).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/posix/Catalogue.h"
#include "platform/posix/Program.h"
#include "platform/posix/RegCommand.h"
#include "platform/posix/RegistryStore.h"

int main(int argc, char** argv) {
  try {
    liaison::UseUserLanguage(liaison::CatalogueFolders(liaison::PosixProgram().Folder()));
  } catch (const std::exception&) {
    // The program's own folder is unknown: English.
  }
  const std::vector<std::string> words(argv + 1, argv + argc);
  // The version is the project's (CMakeLists.txt): alone for --version, and
  // as the first line of the usage.
  if (words.size() == 1 && words[0] == "--version") {
    std::cout << "liaison-reg (Liaison) " << LIAISON_VERSION_TEXT << '\n';
    return 0;
  }
  if (words.size() == 1 && (words[0] == "/?" || words[0] == "-?" || words[0] == "--help")) {
    std::cout << "Liaison " << LIAISON_VERSION_TEXT << "\n\n";
  }
  liaison::RegeditStore store(liaison::DefaultRegistryPath());
  return liaison::RunRegCommand(words, store, std::cin, std::cout, std::cerr);
}
