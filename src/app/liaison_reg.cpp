// liaison-reg, the command that sets and reads the Linux program's
// machine-wide store (see platform/posix/RegCommand.h).
#include <iostream>
#include <string>
#include <vector>

#include "platform/posix/RegCommand.h"
#include "platform/posix/RegistryStore.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  liaison::RegeditStore store(liaison::DefaultRegistryPath());
  return liaison::RunRegCommand(words, store, std::cin, std::cout, std::cerr);
}
