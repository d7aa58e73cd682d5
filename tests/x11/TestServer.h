// The project's test X servers, for the tests of the X11 layer: which one a
// test talks to, and the commands that set or read it from outside.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace liaison {

// Points DISPLAY at the test server that CTest's fixture started and named in
// `display_file`, or at one started by hand with
// `eval "$(scripts/lib/xserver.sh start)"`. Never a desktop's own display,
// whose modes the tests would change. Empty when it did, else why not.
inline std::string UseTestServer(const char* display_file) {
  std::ifstream file(display_file);
  std::string name;
  if (file >> name) {
    setenv("DISPLAY", name.c_str(), 1);
    return "";
  }
  if (std::getenv("LIAISON_XSERVER_DIR") != nullptr && std::getenv("DISPLAY") != nullptr) {
    return "";
  }
  return "no test X server: run the tests with ctest -L x11, or start one with "
         "eval \"$(scripts/lib/xserver.sh start)\"";
}

// A shell command's output, its error output included.
inline std::string Run(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int result = pclose(pipe);
  if (status != nullptr) *status = result;
  return output;
}

}  // namespace liaison
