// Reports the signals that it was started with, ignored and blocked: the
// "SigIgn" and "SigBlk" lines of its /proc/self/status, written whole to the
// file that LIAISON_SIGNAL_REPORT names.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main() {
  const char* report = std::getenv("LIAISON_SIGNAL_REPORT");
  if (report == nullptr) return 2;
  std::ifstream status("/proc/self/status");
  std::string lines;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigIgn:", 0) == 0 || line.rfind("SigBlk:", 0) == 0) lines += line + "\n";
  }
  const std::string partial = std::string(report) + ".partial";
  {
    std::ofstream out(partial);
    out << lines;
    if (!out.flush()) return 3;
  }
  return std::rename(partial.c_str(), report) == 0 ? 0 : 4;
}
