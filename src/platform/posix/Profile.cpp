#include "platform/posix/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/Error.h"
#include "platform/Messages.h"
#include "platform/ini/ProfileText.h"
#include "platform/posix/AtomicFile.h"

namespace liaison {

PosixProfile::PosixProfile(std::string system_profile)
    : system_profile_(std::move(system_profile)) {}

std::string PosixProfile::Resolve(const std::string& path) const {
  if (path.find('/') != std::string::npos) return path;
  const auto slash = system_profile_.rfind('/');
  return (slash == std::string::npos ? std::string() : system_profile_.substr(0, slash + 1)) + path;
}

std::uint32_t PosixProfile::GetPrivateProfileString(std::string_view section,
                                                    std::optional<std::string_view> key,
                                                    std::string_view def, char* buffer,
                                                    std::uint32_t size, const std::string& path) {
  std::string text;
  const bool readable = !path.empty() && ReadWholeFile(Resolve(path), text);
  return profile_text::Read(readable ? std::optional<std::string_view>(text) : std::nullopt,
                            section, key, def, buffer, size);
}

std::uint32_t PosixProfile::GetProfileString(std::string_view section,
                                             std::optional<std::string_view> key,
                                             std::string_view def, char* buffer,
                                             std::uint32_t size) {
  return GetPrivateProfileString(section, key, def, buffer, size, system_profile_);
}

std::int32_t PosixProfile::WritePrivateProfileString(std::string_view section, std::string_view key,
                                                     std::string_view value,
                                                     const std::string& path) {
  if (path.empty()) return 0;
  const std::string file = Resolve(path);
  // A write that changes nothing needs neither the lock nor the right to write.
  std::string text;
  if (ReadWholeFile(file, text) && profile_text::Write(text, section, key, value) == text) return 1;

  // Only a missing file may be created; one that exists but cannot be read
  // (or is too large) is left alone.
  const ChangeResult result =
      ChangeFile(file, {}, [&](const std::string* old) -> std::optional<std::string> {
        std::string updated = profile_text::Write(
            old ? std::optional<std::string_view>(*old) : std::nullopt, section, key, value);
        if (old && updated == *old) return std::nullopt;
        return updated;
      });
  if (result.outcome == FileChange::kUnsafeLink) {
    // Not a failed write but a possible attack: the one write failure that is
    // reported.
    throw Error(Error::Kind::kFile,
                Tr("Nothing was written to {1}: {2}, which may have been put there to make this "
                   "program write to another file. Replace the link with the file itself, then "
                   "start the program again.",
                   {file, result.problem}));
  }
  if (result.outcome == FileChange::kLocked) {
    // Another process keeps the lock: failing silently would lose the value
    // without a word, and waiting longer would hang the start.
    throw Error(Error::Kind::kFile,
                Tr("Nothing was written to {1}: {2}. End that process or let it finish, then "
                   "start the program again.",
                   {file, result.problem}));
  }
  return result.outcome == FileChange::kDone ? 1 : 0;
}

std::string PosixProfile::ReadProblem(const std::string& path) {
  if (path.empty()) return {};
  const std::string file = Resolve(path);
  // As the reads open it: a FIFO must not hang the open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  const int error = errno;
  ::close(fd);
  if (!known) return std::strerror(error);
  if (S_ISDIR(st.st_mode)) return Tr("it is a folder, not a file");
  if (S_ISFIFO(st.st_mode)) return Tr("it is a named pipe (FIFO), not a file");
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return Tr("it is a device, not a file");
  if (S_ISSOCK(st.st_mode)) return Tr("it is a socket, not a file");
  if (!S_ISREG(st.st_mode)) return Tr("it is not a file");
  if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
    return Tr("it is larger than {1} MiB", {std::to_string(kMaxFileBytes >> 20)});
  }
  return {};
}

}  // namespace liaison
