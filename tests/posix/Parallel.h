// Runs pieces of a test in processes of their own, all at once.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace liaison::testing {

// Runs `work(i)` for i = 0 .. count-1, each in a process of its own, all let
// go at the same moment. Returns how many processes did not end with status 0.
inline int InParallel(int count, const std::function<int(int)>& work) {
  int gate[2];
  if (::pipe(gate) != 0) return count;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(gate[1]);
      char byte = 0;
      const bool opened = ::read(gate[0], &byte, 1) == 0;  // the gate closes: go
      ::_exit(opened ? work(i) : 90);
    }
    if (child > 0) children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  int failed = count - static_cast<int>(children.size());
  for (const pid_t child : children) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  return failed;
}

}  // namespace liaison::testing
