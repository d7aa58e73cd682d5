/*
 * Asks sway for its outputs over the Unix socket that SWAYSOCK names. It connects without
 * blocking, sends a header with an empty payload and the outputs request, then reads back a header
 * of the same shape. The answer's magic, type and size are checked before the body is read and
 * handed to ReadSwayOutputs. One deadline taken from `timeout_ms` bounds the connect, the send and
 * every receive together, each wait going through WaitFor. Socket closes the descriptor on every
 * return path.
 */
#include "platform/wlroots/SwayIpc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/Messages.h"

namespace liaison {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kGetOutputs = 3;
// The magic, then two 32-bit values in the machine's byte order (payload length, then message
// type): 6 + 8 = 14 bytes.
constexpr std::size_t kHeader = sizeof kMagic + 8;
// An account of outputs is a few kilobytes; more is not an answer.
constexpr std::uint32_t kLargestAnswer = 4u << 20;

using Clock = std::chrono::steady_clock;

// Owns the descriptor and closes it on scope exit; a negative one, from a failed socket(), is not
// closed. Copies are deleted so that only one close happens.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits for `events` on `fd` until `deadline`. False when the time ran out
// or the wait failed.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  // The time left is taken again on each pass, so a wait restarted after EINTR gets only the rest:
  // with 300 ms left and an interruption at 100 ms, the next poll gets about 200.
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    // Zero ready descriptors means the time ran out.
    if (ready == 0 || errno != EINTR) return false;
  }
}

// The socket does not block, so a partial send advances the buffer and EAGAIN waits for room.
// MSG_NOSIGNAL makes a closed peer give an error return (false) rather than SIGPIPE.
bool SendAll(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads exactly `size` bytes under the same rules as SendAll.
bool ReceiveAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const ssize_t got = recv(fd, data, size, 0);
    if (got > 0) {
      data += got;
      size -= static_cast<std::size_t>(got);
    } else if (got == 0) {
      return false;  // the other end closed
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::vector<SwayOutput>> AskSwayOutputs(int timeout_ms, std::string& why) {
  why.clear();
  const char* path = std::getenv("SWAYSOCK");
  if (path == nullptr || *path == '\0') return std::nullopt;
  const std::string named = Tr("sway's control socket \"{1}\"", {path});
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL, hence `>=`.
  if (std::strlen(path) >= sizeof address.sun_path) {
    why = Tr("{1}: the path is too long", {named});
    return std::nullopt;
  }
  std::strcpy(address.sun_path, path);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);

  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd() < 0) {
    why = named + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // A non-blocking connect may report EINPROGRESS or EAGAIN; the socket then turns writable once
  // it settles, and SO_ERROR holds the result.
  if (connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) {
      why = named + ": " + std::strerror(errno);
      return std::nullopt;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (!WaitFor(socket.fd(), POLLOUT, deadline) ||
        getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      why = Tr("{1} does not answer", {named});
      return std::nullopt;
    }
  }

  char header[kHeader];
  std::memcpy(header, kMagic, sizeof kMagic);
  const std::uint32_t empty = 0;
  std::memcpy(header + sizeof kMagic, &empty, 4);
  std::memcpy(header + sizeof kMagic + 4, &kGetOutputs, 4);
  if (!SendAll(socket.fd(), header, sizeof header, deadline) ||
      !ReceiveAll(socket.fd(), header, sizeof header, deadline)) {
    why = Tr("{1} does not answer", {named});
    return std::nullopt;
  }
  std::uint32_t size = 0;
  std::uint32_t type = 0;
  std::memcpy(&size, header + sizeof kMagic, 4);
  std::memcpy(&type, header + sizeof kMagic + 4, 4);
  // kLargestAnswer is 4 << 20 = 4194304 bytes, the cap on the string allocated below.
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || type != kGetOutputs ||
      size > kLargestAnswer) {
    why = Tr("{1} gave an answer of another kind", {named});
    return std::nullopt;
  }
  // An answer of size 0 leaves an empty string: ReceiveAll returns true at once, and
  // ReadSwayOutputs judges it.
  std::string answer(size, '\0');
  if (!ReceiveAll(socket.fd(), answer.data(), answer.size(), deadline)) {
    why = Tr("{1} does not answer", {named});
    return std::nullopt;
  }
  auto outputs = ReadSwayOutputs(answer);
  if (!outputs) why = Tr("{1} gave an account of its outputs that does not read", {named});
  return outputs;
}

}  // namespace liaison
