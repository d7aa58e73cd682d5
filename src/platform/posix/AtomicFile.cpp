#include "platform/posix/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace liaison {
namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports whether the close succeeded.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Reason(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// The file that a write to `path` replaces: the target of a symbolic link.
std::string ResolveLink(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;  // a dangling link: written over
  std::string target = resolved;
  std::free(resolved);
  return target;
}

// Walks the links from `path` to the file that they name and tells whether
// one of them lies in a folder that others can write to and belongs neither
// to us nor to that folder's owner.
bool HasUnsafeLink(const std::string& path, std::string& problem) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {  // as many as the kernel follows
    struct stat link {};
    if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    const std::string folder = FolderOf(current);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return false;
    if ((dir.st_mode & S_IWOTH) != 0 && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) {
      problem = current + " is a symbolic link of another user (uid " +
                std::to_string(link.st_uid) + ") in " + folder +
                ", a folder that anyone can write to";
      return true;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return false;
    const std::string next(target, static_cast<std::size_t>(n));
    current = next.front() == '/' ? next : folder + "/" + next;
  }
  return false;
}

// Creates the folders above `file` that are missing, each with exactly
// `mode`. Failures show up when the file itself is written.
void MakeFolders(const std::string& file, mode_t mode) {
  for (std::size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    const std::string folder = file.substr(0, slash);
    if (::mkdir(folder.c_str(), mode) == 0) {
      ::chmod(folder.c_str(), mode);  // the umask took its share
    } else if (errno != EEXIST) {
      return;
    }
  }
}

// The exclusive lock of one file's changes: the lock file `path`.lock, which
// exists while a change runs. A change that waited on a lock file that its
// holder then removed tries again with the new one, so two changes never hold
// different files. The kernel drops the lock of a process that ends, however
// it ends; the file it leaves is taken over by the next change.
class ChangeLock {
 public:
  ChangeLock() = default;
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;
  ~ChangeLock() {
    if (fd_.get() >= 0) ::unlink(path_.c_str());  // before the lock goes with the close
  }

  // `data`: the file's state, when it exists; `new_mode`: the mode of a new
  // file, when it is fixed. Only those who may write the data get a lock file
  // that they can open: its mode gives read and write to each class of users
  // that may write the data.
  bool Acquire(const std::string& path, const struct stat* data, std::optional<mode_t> new_mode,
               std::string& problem) {
    path_ = path;
    if (data != nullptr) new_mode = data->st_mode;
    // Without a fixed mode the umask shapes the lock file as it shapes the file.
    const mode_t mode =
        !new_mode ? 0666
                  : 0600 | ((*new_mode & S_IWGRP) ? 0060 : 0) | ((*new_mode & S_IWOTH) ? 0006 : 0);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0 && new_mode) {
        if (data != nullptr) {
          // Best effort: the data's owner and group may open it as we can.
          const bool given = ::fchown(fd, data->st_uid, data->st_gid) == 0 ||
                             ::fchown(fd, static_cast<uid_t>(-1), data->st_gid) == 0;
          (void)given;
        }
        ::fchmod(fd, mode);
      } else if (fd < 0 && errno == EEXIST) {
        fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        // One that another user's killed change left: reading is enough to
        // lock it.
        if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) continue;  // its holder just removed it
      }
      if (fd < 0) {
        problem = Reason(path, errno);
        return false;
      }
      fd_.reset(fd);
      while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
          problem = Reason(path, errno);
          fd_.reset(-1);
          return false;
        }
      }
      struct stat held {};
      struct stat named {};
      if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        return true;
      }
      fd_.reset(-1);  // removed or replaced while we waited
    }
    problem = path + ": no stable lock file";
    return false;
  }

 private:
  std::string path_;
  Descriptor fd_;
};

// Temporary files of `name` in `folder` get the names `name`.tmp, then
// digits and dashes. Only a change that holds the lock names one, so any
// found by the lock's holder was left by a change that was killed.
bool IsTemporaryOf(std::string_view entry, std::string_view name) {
  const std::string prefix = std::string(name) + ".tmp";
  if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix) return false;
  for (const char c : entry.substr(prefix.size())) {
    if ((c < '0' || c > '9') && c != '-') return false;
  }
  return true;
}

void RemoveLeftovers(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsTemporaryOf(entry->d_name, name)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

std::string TemporaryName(const std::string& target) {
  static unsigned long counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
         std::to_string(now.tv_nsec);
}

// Gives the new file `fd` the old file's owner and mode, or the mode asked
// for a new file.
bool SetOwnerAndMode(int fd, const struct stat* old, const FileRules& rules) {
  if (old != nullptr) {
    // Keeping the owner needs privileges; without them the new file is ours.
    const bool owner_kept = ::fchown(fd, old->st_uid, old->st_gid) == 0;
    (void)owner_kept;
    return ::fchmod(fd, old->st_mode & 07777) == 0;
  }
  return !rules.new_file_mode || ::fchmod(fd, *rules.new_file_mode) == 0;
}

// Writes `bytes` to a new file in `folder` and renames it to `target`. The
// new file has no name until it is whole, where the file system allows it,
// so that a change killed on the way leaves nothing behind.
bool Replace(const std::string& target, std::string_view bytes, const struct stat* old,
             const FileRules& rules, std::string& problem) {
  const std::string folder = FolderOf(target);
  // A file created for the umask to shape is created so at once; any other
  // is ours alone until its mode is set.
  const mode_t create_mode = (old == nullptr && !rules.new_file_mode) ? 0666 : 0600;
  Descriptor fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode));
  std::string temp;
  bool ok = fd.get() >= 0 && SetOwnerAndMode(fd.get(), old, rules) && WriteAll(fd.get(), bytes) &&
            ::fdatasync(fd.get()) == 0;
  if (ok) {
    // The whole file gets a temporary name, then the target's.
    ok = false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    for (int attempt = 0; attempt < 100 && !ok; ++attempt) {
      temp = TemporaryName(target);
      ok = ::linkat(fd.get(), "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0 ||
           ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!ok && errno != EEXIST) break;
    }
  }
  if (!ok) {
    // No unnamed files here (or they cannot be named): a named one, which a
    // later change removes when this one is killed.
    fd.reset(-1);
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
      temp = TemporaryName(target);
      fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
      if (fd.get() < 0 && errno != EEXIST) break;
    }
    if (fd.get() < 0) {
      problem = Reason(folder, errno);
      return false;
    }
    // The new text is on disk before it takes the old one's name, so a crash
    // leaves the old file or the new one, never an empty one.
    ok = SetOwnerAndMode(fd.get(), old, rules) && WriteAll(fd.get(), bytes) &&
         ::fdatasync(fd.get()) == 0;
  }
  int error = errno;
  ok = fd.Close() && ok;
  if (ok) {
    ok = ::rename(temp.c_str(), target.c_str()) == 0;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    problem = Reason(target, error);
    return false;
  }
  // The folder is not synced: the launcher ends right after, and whichever of
  // the two names a crash keeps points at a whole file.
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  // Non-blocking, so that a FIFO in place of the file cannot hang the open.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) return false;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return false;
    }
    if (out.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {  // grew while read
      out.clear();
      return false;
    }
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

ChangeResult ChangeFile(const std::string& path, const FileRules& rules, const FileEdit& edit) {
  ChangeResult result;
  if (path.empty() || path.back() == '/') {
    result.problem = "no file name: \"" + path + "\"";
    return result;
  }
  if (HasUnsafeLink(path, result.problem)) {
    result.outcome = FileChange::kUnsafeLink;
    return result;
  }
  const std::string target = ResolveLink(path);
  if (rules.new_folder_mode) MakeFolders(target, *rules.new_folder_mode);

  // Those who may not write the file take no lock.
  struct stat old {};
  bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    result.problem = Reason(target, errno);
    return result;
  }
  if (exists && !S_ISREG(old.st_mode)) {
    result.problem = target + ": not a regular file";
    return result;
  }
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    result.problem = Reason(target, errno);
    return result;
  }

  ChangeLock lock;
  if (!lock.Acquire(target + ".lock", exists ? &old : nullptr, rules.new_file_mode,
                    result.problem)) {
    return result;
  }

  // Under the lock: the file as the last change left it.
  std::string text;
  exists = ReadWholeFile(target, text);
  if (!exists) {
    if (::stat(target.c_str(), &old) == 0) {
      result.problem = target + (static_cast<unsigned long long>(old.st_size) > kMaxFileBytes
                                     ? ": too large to read"
                                     : ": cannot be read");
      return result;
    }
    if (errno != ENOENT) {
      result.problem = Reason(target, errno);
      return result;
    }
  } else if (::stat(target.c_str(), &old) != 0) {
    result.problem = Reason(target, errno);
    return result;
  }
  const std::optional<std::string> updated = edit(exists ? &text : nullptr);
  if (!updated) {
    result.outcome = FileChange::kDone;
    return result;
  }
  RemoveLeftovers(FolderOf(target), NameOf(target));
  if (!Replace(target, *updated, exists ? &old : nullptr, rules, result.problem)) return result;
  result.outcome = FileChange::kDone;
  result.problem.clear();
  return result;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  return ChangeFile(path, {}, [&](const std::string*) { return std::string(bytes); }).outcome ==
         FileChange::kDone;
}

}  // namespace liaison
