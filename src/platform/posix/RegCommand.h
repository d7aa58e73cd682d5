// liaison-reg: sets, reads and deletes values of the Linux program's
// machine-wide store from the command line, in the words of the Windows
// `reg` command:
//
//   liaison-reg add "HKLM\SOFTWARE\Movelka" /v PasAff /d OK /f
//   liaison-reg query "HKLM\SOFTWARE\Movelka" [/v NAME | /ve]
//   liaison-reg delete "HKLM\SOFTWARE\Movelka" /v NAME /f
//
// It changes the store as the launcher does (the same lock, names compared
// without regard to case, other lines kept byte for byte), but where the
// launcher fails silently it says why and ends with a non-zero status.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/posix/RegistryStore.h"

namespace liaison {

// Runs the command given by `words` (the arguments after the program's name)
// on `store`. Questions (overwrite? delete?) are asked on `out` and answered
// on `in`. Returns the exit status: 0 when done, 1 otherwise.
int RunRegCommand(const std::vector<std::string>& words, RegeditStore& store, std::istream& in,
                  std::ostream& out, std::ostream& err);

}  // namespace liaison
