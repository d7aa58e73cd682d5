#include "platform/posix/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/Messages.h"

namespace liaison {

PathCheckedHook path_checked_hook = nullptr;

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }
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
  int release() { return std::exchange(fd_, -1); }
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

std::string Reason(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// `folder`/`name` in words ("" for the current folder).
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The names of a path, in order; a "." that names nothing is dropped.
std::deque<std::string> NamesOf(std::string_view path) {
  std::deque<std::string> names;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return names;
}

// Reads the regular file open as `fd` into `out`.
ReadFailure ReadOpened(int fd, std::string& out, int& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = errno;
    return ReadFailure::kUnreadable;
  }
  if (!S_ISREG(st.st_mode)) return ReadFailure::kUnreadable;
  if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) return ReadFailure::kTooLarge;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      out.clear();
      return ReadFailure::kUnreadable;
    }
    if (out.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {  // grew while read
      out.clear();
      return ReadFailure::kTooLarge;
    }
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return ReadFailure::kNone;
}

// --- The walk to the file ------------------------------------------------------------

// Where a change writes: a folder held open, and the file's name in it.
struct Place {
  Descriptor folder;
  std::string name;
  std::string shown;  // the file's path, in words
};

enum class Walk { kOk, kUnsafeLink, kFailed };

// As many links as the kernel follows on one path.
constexpr int kMaxLinks = 40;

// Walks `path` one name at a time, each opened without following a link, so
// that what is checked is what is used. A link met on the way is checked on
// the descriptor that holds it: one in a folder that others can write to,
// owned by neither us nor that folder's owner, stops the walk (kUnsafeLink);
// any other is read through that same descriptor and its target walked in
// turn. Missing folders above the file are created with `folder_mode` when
// it is given. A link that names the file and leads to nothing is itself the
// place: the write replaces it.
Walk WalkTo(const std::string& path, std::optional<mode_t> folder_mode, Place& place,
            std::string& problem) {
  std::deque<std::string> names = NamesOf(path);
  const bool absolute = path.front() == '/';
  Descriptor folder(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    problem = Reason(absolute ? "/" : ".", errno);
    return Walk::kFailed;
  }
  if (names.empty()) {
    problem = Tr("no file name: \"{1}\"", {path});
    return Walk::kFailed;
  }
  std::string folder_text = absolute ? "/" : "";
  bool followed = false;  // once a link is followed, `path` no longer says where
  int links = 0;
  int made = 0;
  // The link that names the file, while its targets are walked.
  std::optional<Place> file_link;
  const auto shown = [&](const std::string& name) {
    return followed ? Join(folder_text, name) : path;
  };
  const auto folder_shown = [&] { return folder_text.empty() ? std::string(".") : folder_text; };

  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    const bool last = names.empty();
    Descriptor held(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (held.get() < 0) {
      const int error = errno;
      if (file_link && (error == ENOENT || error == ENOTDIR)) {
        place = std::move(*file_link);  // a link to nothing: replaced
        return Walk::kOk;
      }
      if (last && error == ENOENT) {  // a new file
        place.folder = std::move(folder);
        place.name = name;
        place.shown = shown(name);
        return Walk::kOk;
      }
      if (error == ENOENT && folder_mode && name != ".." && made++ < kMaxLinks) {
        if (::mkdirat(folder.get(), name.c_str(), *folder_mode) == 0) {
          // The umask took its share.
          Descriptor fresh(::openat(folder.get(), name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
          struct stat fresh_st {};
          if (fresh.get() >= 0 && ::fstat(fresh.get(), &fresh_st) == 0 &&
              fresh_st.st_uid == ::geteuid()) {
            ::fchmod(fresh.get(), *folder_mode);
          }
        } else if (errno != EEXIST) {
          problem = Reason(Join(folder_text, name), errno);
          return Walk::kFailed;
        }
        names.push_front(name);  // opened as any other, on the next turn
        continue;
      }
      problem = Reason(followed ? Join(folder_text, name) : path, error);
      return Walk::kFailed;
    }
    struct stat st {};
    if (::fstat(held.get(), &st) != 0) {
      problem = Reason(shown(name), errno);
      return Walk::kFailed;
    }

    if (S_ISLNK(st.st_mode)) {
      const std::string link_text = last && !followed ? path : Join(folder_text, name);
      struct stat dir {};
      if (::fstat(folder.get(), &dir) != 0) {
        problem = Reason(folder_shown(), errno);
        return Walk::kFailed;
      }
      if ((dir.st_mode & S_IWOTH) != 0 && st.st_uid != ::geteuid() && st.st_uid != dir.st_uid) {
        problem =
            Tr("{1} is a symbolic link of another user (uid {2}) in {3}, a folder that "
               "anyone can write to",
               {link_text, std::to_string(st.st_uid), folder_shown()});
        return Walk::kUnsafeLink;
      }
      if (++links > kMaxLinks) {
        problem = Reason(link_text, ELOOP);
        return Walk::kFailed;
      }
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(held.get(), "", target, sizeof target);
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) {
        problem = Reason(link_text, n < 0 ? errno : ENAMETOOLONG);
        return Walk::kFailed;
      }
      if (last && !file_link) {
        file_link.emplace();
        file_link->folder.reset(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
        file_link->name = name;
        file_link->shown = link_text;
        if (file_link->folder.get() < 0) {
          problem = Reason(link_text, errno);
          return Walk::kFailed;
        }
      }
      const std::string_view text(target, static_cast<std::size_t>(n));
      std::deque<std::string> more = NamesOf(text);
      if (last && (more.empty() || text.back() == '/')) {
        // A link that names the file but ends in a folder: the walk ends at
        // that folder, which the change then refuses.
        more.emplace_back(".");
      }
      names.insert(names.begin(), more.begin(), more.end());
      followed = true;
      if (text.front() == '/') {
        folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        folder_text = "/";
        if (folder.get() < 0) {
          problem = Reason("/", errno);
          return Walk::kFailed;
        }
      }
      continue;
    }

    if (last) {
      place.folder = std::move(folder);
      place.name = name;
      place.shown = shown(name);
      return Walk::kOk;
    }
    if (!S_ISDIR(st.st_mode)) {
      problem = Reason(followed ? Join(folder_text, name) : path, ENOTDIR);
      return Walk::kFailed;
    }
    folder = std::move(held);
    folder_text = Join(folder_text, name);
  }
  problem = Tr("no file name: \"{1}\"", {path});
  return Walk::kFailed;
}

// --- The lock -------------------------------------------------------------------------

// Who holds the lock on the file open as `fd`, from the kernel's table of
// locks: "process 1234 (name)", or "another process" when it cannot be told.
std::string LockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Tr("another process");
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:", static_cast<unsigned>(major(st.st_dev)),
                static_cast<unsigned>(minor(st.st_dev)));
  const std::string inode = ":" + std::to_string(st.st_ino);
  std::ifstream locks("/proc/locks");
  std::string line;
  long holder = 0;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF"; a waiter's line
    // has "->" after the number.
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, file;
    words >> number >> kind;
    if (kind == "->") continue;
    words >> mode >> access >> pid >> file;
    if (file.size() <= inode.size() ||
        file.compare(file.size() - inode.size(), inode.size(), inode) != 0) {
      continue;
    }
    const long id = std::atol(pid.c_str());
    if (id <= 0) continue;
    holder = id;
    if (file.compare(0, std::strlen(device), device) == 0) break;  // the same device too
  }
  if (holder <= 0) return Tr("another process");
  std::ifstream comm("/proc/" + std::to_string(holder) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? Tr("process {1}", {std::to_string(holder)})
                      : Tr("process {1} ({2})", {std::to_string(holder), name});
}

enum class Locking { kHeld, kRefused, kLocked };

// The exclusive lock of one file's changes: the lock file `name`.lock in the
// file's folder, which exists while a change runs. A change that waited on a
// lock file that its holder then removed tries again with the new one, so
// two changes never hold different files. The kernel drops the lock of a
// process that ends, however it ends; the file it leaves is taken over by
// the next change. A holder that keeps it for kLockWait is given up on.
class ChangeLock {
 public:
  ChangeLock() = default;
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;
  ~ChangeLock() {
    // Before the lock goes with the close.
    if (fd_.get() >= 0) ::unlinkat(folder_, name_.c_str(), 0);
  }

  // `data`: the file's state, when it exists; `new_mode`: the mode of a new
  // file, when it is fixed. Only those who may write the data get a lock file
  // that they can open: its mode gives read and write to each class of users
  // that may write the data.
  Locking Acquire(int folder, const std::string& name, const std::string& shown,
                  const struct stat* data, std::optional<mode_t> new_mode, std::string& problem) {
    folder_ = folder;
    name_ = name;
    if (data != nullptr) new_mode = data->st_mode;
    // Without a fixed mode the umask shapes the lock file as it shapes the file.
    const mode_t mode =
        !new_mode ? 0666
                  : 0600 | ((*new_mode & S_IWGRP) ? 0060 : 0) | ((*new_mode & S_IWOTH) ? 0006 : 0);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      bool existed = false;
      int fd =
          ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0 && new_mode) {
        if (data != nullptr) {
          // Best effort: the data's owner and group may open it as we can.
          const bool given = ::fchown(fd, data->st_uid, data->st_gid) == 0 ||
                             ::fchown(fd, static_cast<uid_t>(-1), data->st_gid) == 0;
          (void)given;
        }
        ::fchmod(fd, mode);
      } else if (fd < 0 && errno == EEXIST) {
        existed = true;
        fd = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        // One that another user's killed change left: reading is enough to
        // lock it.
        if (fd < 0 && errno == EACCES) {
          fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0 && errno == ENOENT) continue;  // its holder just removed it
      }
      if (fd < 0) {
        const int error = errno;
        if (!existed) {
          problem = Reason(shown, error);  // the folder refuses new files
          return Locking::kRefused;
        }
        // Another user's lock file that we may not open: we cannot tell
        // whether a change of theirs runs, so we wait for none and write
        // nothing.
        struct stat other {};
        const bool known = ::fstatat(folder, name.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0;
        problem = known ? Tr("{1} cannot be opened ({2}): it is the lock file of user {3}, "
                             "whose change may be running",
                             {shown, std::strerror(error), std::to_string(other.st_uid)})
                        : Tr("{1} cannot be opened ({2})", {shown, std::strerror(error)});
        return Locking::kLocked;
      }
      fd_.reset(fd);
      const Locking got = Wait(shown, problem);
      if (got != Locking::kHeld) {
        fd_.reset(-1);
        return got;
      }
      struct stat held {};
      struct stat named {};
      if (::fstat(fd, &held) == 0 &&
          ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        return Locking::kHeld;
      }
      fd_.reset(-1);  // removed or replaced while we waited
    }
    problem = Tr("{1}: no stable lock file", {shown});
    return Locking::kRefused;
  }

 private:
  // Takes the lock on the open lock file, waiting at most kLockWait. The
  // kernel's lock has no time limit, so the wait asks again and again,
  // at first often (a change takes milliseconds), then less often.
  Locking Wait(const std::string& shown, std::string& problem) {
    const auto start = std::chrono::steady_clock::now();
    auto pause = std::chrono::microseconds(200);
    for (;;) {
      if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return Locking::kHeld;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        problem = Reason(shown, errno);
        return Locking::kRefused;
      }
      // A holder that removed the lock file is done: its successor is waited
      // for afresh, with the new file.
      struct stat held {};
      struct stat named {};
      if (::fstat(fd_.get(), &held) != 0 ||
          ::fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        return Locking::kHeld;  // seen as replaced by the caller, which tries again
      }
      if (std::chrono::steady_clock::now() - start >= kLockWait) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kLockWait).count();
        problem = Tr("{1} is held by {2}, which has not let it go for {3} seconds",
                     {shown, LockHolder(fd_.get()), std::to_string(seconds)});
        return Locking::kLocked;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
  }

  int folder_ = -1;
  std::string name_;
  Descriptor fd_;
};

// --- The new file ---------------------------------------------------------------------

// Temporary files of `name` get the names `name`.tmp, then digits and
// dashes. Only a change that holds the lock names one, so any found by the
// lock's holder was left by a change that was killed.
bool IsTemporaryOf(std::string_view entry, std::string_view name) {
  const std::string prefix = std::string(name) + ".tmp";
  if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix) return false;
  for (const char c : entry.substr(prefix.size())) {
    if ((c < '0' || c > '9') && c != '-') return false;
  }
  return true;
}

void RemoveLeftovers(int folder, const std::string& name) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (IsTemporaryOf(entry->d_name, name)) ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(dir);
}

std::string TemporaryName(const std::string& name) {
  static unsigned long counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return name + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
         std::to_string(now.tv_nsec);
}

// Gives the new file `fd`, once written, the old file's owner and mode, or
// the mode asked for a new file. The mode comes last: a write by a process
// without privileges drops the set-user-ID and set-group-ID bits, and so
// does a change of owner.
bool SetOwnerAndMode(int fd, const struct stat* old, const FileRules& rules) {
  if (old != nullptr) {
    // Keeping the owner needs privileges; without them the new file is ours.
    const bool owner_kept = ::fchown(fd, old->st_uid, old->st_gid) == 0;
    (void)owner_kept;
    return ::fchmod(fd, old->st_mode & 07777) == 0;
  }
  return !rules.new_file_mode || ::fchmod(fd, *rules.new_file_mode) == 0;
}

// Writes `bytes` to a new file in `place`'s folder and renames it to its
// name there. The new file has no name until it is whole, where the file
// system allows it, so that a change killed on the way leaves nothing behind.
bool Replace(const Place& place, std::string_view bytes, const struct stat* old,
             const FileRules& rules, std::string& problem) {
  const int folder = place.folder.get();
  // A file created for the umask to shape is created so at once; any other
  // is ours alone until its mode is set.
  const mode_t create_mode = (old == nullptr && !rules.new_file_mode) ? 0666 : 0600;
  Descriptor fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode));
  std::string temp;
  bool ok = fd.get() >= 0 && WriteAll(fd.get(), bytes) && SetOwnerAndMode(fd.get(), old, rules) &&
            ::fdatasync(fd.get()) == 0;
  if (ok) {
    // The whole file gets a temporary name, then the target's.
    ok = false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    for (int attempt = 0; attempt < 100 && !ok; ++attempt) {
      temp = TemporaryName(place.name);
      ok = ::linkat(fd.get(), "", folder, temp.c_str(), AT_EMPTY_PATH) == 0 ||
           ::linkat(AT_FDCWD, self.c_str(), folder, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!ok && errno != EEXIST) break;
    }
  }
  if (!ok) {
    // No unnamed files here (or they cannot be named): a named one, which a
    // later change removes when this one is killed.
    fd.reset(-1);
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
      temp = TemporaryName(place.name);
      fd.reset(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        create_mode));
      if (fd.get() < 0 && errno != EEXIST) break;
    }
    if (fd.get() < 0) {
      problem = Reason(place.shown, errno);
      return false;
    }
    // The new text is on disk before it takes the old one's name, so a crash
    // leaves the old file or the new one, never an empty one.
    ok = WriteAll(fd.get(), bytes) && SetOwnerAndMode(fd.get(), old, rules) &&
         ::fdatasync(fd.get()) == 0;
  }
  int error = errno;
  ok = fd.Close() && ok;
  if (ok) {
    ok = ::renameat(folder, temp.c_str(), folder, place.name.c_str()) == 0;
    error = errno;
  }
  if (!ok) {
    ::unlinkat(folder, temp.c_str(), 0);
    problem = Reason(place.shown, error);
    return false;
  }
  // The folder is not synced: the launcher ends right after, and whichever of
  // the two names a crash keeps points at a whole file.
  return true;
}

// How often a change walks its path again because the file's name turned
// into a link after it was checked. Only a name that someone keeps swapping
// turns so often: that change is given up, having written nothing.
constexpr int kWalks = 100;

}  // namespace

ReadFailure ReadWholeFileWhy(const std::string& path, std::string& out, int& error) {
  out.clear();
  error = 0;
  // Non-blocking, so that a FIFO in place of the file cannot hang the open.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return ReadFailure::kMissing;
    error = errno;
    return ReadFailure::kUnreadable;
  }
  return ReadOpened(fd.get(), out, error);
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  int error = 0;
  return ReadWholeFileWhy(path, out, error) == ReadFailure::kNone;
}

ChangeResult ChangeFile(const std::string& path, const FileRules& rules, const FileEdit& edit) {
  ChangeResult result;
  if (path.empty() || path.back() == '/') {
    result.problem = Tr("no file name: \"{1}\"", {path});
    return result;
  }
  for (int walk = 0; walk < kWalks; ++walk) {
    result.problem.clear();
    Place place;
    switch (WalkTo(path, rules.new_folder_mode, place, result.problem)) {
      case Walk::kUnsafeLink:
        result.outcome = FileChange::kUnsafeLink;
        return result;
      case Walk::kFailed:
        return result;
      case Walk::kOk:
        break;
    }
    if (path_checked_hook != nullptr) path_checked_hook(path);
    const int folder = place.folder.get();
    const char* name = place.name.c_str();

    // Those who may not write the file take no lock.
    struct stat old {};
    bool exists = ::fstatat(folder, name, &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) {
      result.problem = Reason(place.shown, errno);
      return result;
    }
    if (exists && S_ISLNK(old.st_mode)) continue;  // a link since the walk: checked anew
    if (exists && !S_ISREG(old.st_mode)) {
      result.problem = Tr("{1}: not a regular file", {place.shown});
      return result;
    }
    if (exists && ::faccessat(folder, name, W_OK, 0) != 0) {
      result.problem = Reason(place.shown, errno);
      return result;
    }

    ChangeLock lock;
    switch (lock.Acquire(folder, place.name + ".lock", place.shown + ".lock",
                         exists ? &old : nullptr, rules.new_file_mode, result.problem)) {
      case Locking::kLocked:
        result.outcome = FileChange::kLocked;
        return result;
      case Locking::kRefused:
        return result;
      case Locking::kHeld:
        break;
    }

    // Under the lock: the file as the last change left it, read from the
    // very file that is replaced.
    std::string text;
    Descriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 && errno == ELOOP) continue;  // a link since the walk: checked anew
    exists = file.get() >= 0;
    if (!exists && errno != ENOENT) {
      result.problem = Tr("{1}: cannot be read", {place.shown});
      return result;
    }
    if (exists) {
      int error = 0;
      const ReadFailure failure = ReadOpened(file.get(), text, error);
      if (failure != ReadFailure::kNone || ::fstat(file.get(), &old) != 0) {
        result.problem = failure == ReadFailure::kTooLarge
                             ? Tr("{1}: too large to read", {place.shown})
                             : Tr("{1}: cannot be read", {place.shown});
        return result;
      }
    }
    const std::optional<std::string> updated = edit(exists ? &text : nullptr);
    if (!updated) {
      result.outcome = FileChange::kDone;
      return result;
    }
    RemoveLeftovers(folder, place.name);
    if (!Replace(place, *updated, exists ? &old : nullptr, rules, result.problem)) return result;
    result.outcome = FileChange::kDone;
    result.problem.clear();
    return result;
  }
  result.problem = Tr("{1}: it kept turning into a symbolic link while it was changed", {path});
  return result;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  return ChangeFile(path, {}, [&](const std::string*) { return std::string(bytes); }).outcome ==
         FileChange::kDone;
}

}  // namespace liaison
