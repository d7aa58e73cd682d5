// Runs a piece of a test as an ordinary user.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace liaison::testing {

// Switches this process to the user nobody for good; false when refused.
inline bool BecomeOrdinaryUser() {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
         ::setresuid(65534, 65534, 65534) == 0 && ::geteuid() != 0;
}

// Starts `work` as the user nobody in a process of its own, which ends when
// `work` returns; the process's id, or -1 when it cannot be started.
inline pid_t StartAsOrdinaryUser(const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!BecomeOrdinaryUser()) ::_exit(3);
    work();
    ::_exit(0);
  }
  return child;
}

// Runs `probe` as the user nobody when the tests run as root (as they are,
// otherwise) and returns what it reports; nothing when the switch is refused.
inline std::optional<std::string> AsOrdinaryUser(const std::function<std::string()>& probe) {
  if (::geteuid() != 0) return probe();
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (!BecomeOrdinaryUser()) ::_exit(3);
    const std::string report = probe();
    const bool written =
        ::write(pipe_ends[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(pipe_ends[1]);
  std::string report;
  char chunk[256];
  ssize_t got = 0;
  while ((got = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0) report.append(chunk, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the probe failed";
  return report;
}

}  // namespace liaison::testing
