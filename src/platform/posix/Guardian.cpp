#include "platform/posix/Guardian.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/Messages.h"

namespace liaison {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Seconds that a request to end may wait for the wizard to take it.
constexpr unsigned kTakeWithin = 3;

volatile sig_atomic_t g_requested = 0;

// The report of an end that the wizard did not take, in the user's language:
// made before the handlers that write it are set, as they may not translate.
std::string g_end_report;

[[noreturn]] void EndAtOnce() {
  (void)!write(STDERR_FILENO, g_end_report.data(), g_end_report.size());
  _exit(1);
}

extern "C" void OnEndRequest(int signal) {
  if (g_requested != 0) EndAtOnce();
  g_requested = signal;
  alarm(kTakeWithin);
}

extern "C" void OnNotTaken(int) {
  EndAtOnce();
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return nullptr;
  }
}

}  // namespace

void PosixGuardian::Watch(const std::string& saved) {
  Release();
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  // Everything the child needs is made before the fork: between the fork and
  // the exec it calls only functions that are safe there.
  const char* const arguments[] = {"liaison", kGuardianArgument, saved.c_str(), nullptr};
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return;
  }
  if (child == 0) {
    // The guardian is the child's child, in a session of its own: the
    // program waits for nothing, and a signal to the program's process group
    // or terminal does not reach the guardian.
    if (fork() != 0) _exit(0);
    setsid();
    if (ends[0] == STDIN_FILENO) {
      fcntl(STDIN_FILENO, F_SETFD, 0);
    } else if (dup2(ends[0], STDIN_FILENO) < 0) {
      _exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv("/proc/self/exe", const_cast<char* const*>(arguments));
    _exit(127);
  }
  close(ends[0]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  channel_ = ends[1];
  Catch();
}

void PosixGuardian::Settle() {
  Release();
  if (!catching_) return;
  alarm(0);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  signal(SIGALRM, SIG_DFL);
  catching_ = false;
  const int requested = g_requested;
  g_requested = 0;
  // A request that came too late for the wizard still ends the program, as
  // it would have without the watch.
  if (requested != 0 && !taken_) raise(requested);
}

std::string PosixGuardian::EndRequested() {
  if (!catching_ || g_requested == 0 || taken_) return {};
  taken_ = true;
  alarm(0);
  const char* name = SignalName(g_requested);
  return name != nullptr ? std::string(name) : Tr("a signal");
}

void PosixGuardian::Catch() {
  if (g_end_report.empty()) {
    g_end_report =
        "liaison: " + Tr("ended during the countdown; the display mode is being put back") + "\n";
  }
  g_requested = 0;
  taken_ = false;
  struct sigaction action = {};
  action.sa_handler = OnEndRequest;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous_[i]);
  signal(SIGALRM, OnNotTaken);
  catching_ = true;
}

void PosixGuardian::Release() {
  if (channel_ < 0) return;
  (void)!send(channel_, kSettledWord.data(), kSettledWord.size(), MSG_NOSIGNAL);
  close(channel_);
  channel_ = -1;
}

bool WaitForTheProgram(std::string& received, std::string& problem) {
  struct stat status;
  if (fstat(STDIN_FILENO, &status) != 0 || !S_ISSOCK(status.st_mode)) {
    problem = Tr("{1} is for the program's own use", {kGuardianArgument});
    return false;
  }
  close_range(3, ~0U, 0);
  // The program's end of the terminal is no business of the guardian's.
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  char buffer[64];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      if (received.size() < 256) received.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  return true;
}

}  // namespace liaison
