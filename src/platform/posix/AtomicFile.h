// Whole-file reading and changing for the small text files of the POSIX
// layer (INI files, the registry store).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace liaison {

// Files larger than this are not read: they count as unreadable.
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;  // 64 MiB

// How long a change waits for a lock that one other change keeps holding.
// A change holds it for milliseconds (a few hundred for the largest file);
// one that keeps it for seconds is stopped or stuck, or the lock file was
// taken by something that is no change at all (`flock FILE sleep 3600`).
// The launcher runs before its user sees anything, so it must not hang on
// such a holder: it gives up, says who holds the lock, and writes nothing.
// Each new holder starts the wait again, so a queue of quick changes never
// runs into the bound.
inline constexpr std::chrono::milliseconds kLockWait{5000};

// Reads the regular file at `path` into `out`. Returns false, with `out`
// empty, when the file is missing, is not a regular file, cannot be read or is
// larger than kMaxFileBytes.
bool ReadWholeFile(const std::string& path, std::string& out);

// Why a read of a whole file failed, found by the one attempt that failed.
enum class ReadFailure {
  kNone,        // it was read
  kMissing,     // no file of that name
  kTooLarge,    // larger than kMaxFileBytes
  kUnreadable,  // anything else: not a regular file, no right to read, an error
};

// As ReadWholeFile, telling why it failed: a file that appears or goes
// while it is read is never taken for one that cannot be read. `error` gets
// the system's reason of kUnreadable when there is one (0 otherwise).
ReadFailure ReadWholeFileWhy(const std::string& path, std::string& out, int& error);

// How a change treats what it creates.
struct FileRules {
  // The exact mode of a file that the change creates, whatever the umask;
  // without it a new file gets 0666 less the umask. An existing file keeps
  // its mode (and owner, where allowed).
  std::optional<mode_t> new_file_mode;
  // Folders above the file that are missing are created with exactly this
  // mode; without it they are not created.
  std::optional<mode_t> new_folder_mode;
};

enum class FileChange {
  kDone,        // the file holds the edit's text (or the edit left it alone)
  kRefused,     // the file could not be read or replaced: it is as it was
  kUnsafeLink,  // a symbolic link that another user planted: nothing written
  kLocked,      // the lock stayed with another process (or its file could not
                // be opened): nothing written
};

struct ChangeResult {
  FileChange outcome = FileChange::kRefused;
  // Why it was refused or unsafe, in words for a user ("" when done).
  std::string problem;
};

// The edit of a change: the file's current text (nullptr when there is no
// file yet) in, the new text out, or nothing to leave the file as it is.
using FileEdit = std::function<std::optional<std::string>(const std::string* old)>;

// Changes the file at `path` (or creates it): under an exclusive lock on a
// lock file beside it (`path`.lock, there only while a change runs; waited
// for at most kLockWait per holder, then kLocked, naming the holder), reads
// the whole file, applies `edit`, writes the result to a new file in the same
// folder, flushes it to disk and renames it over the old one, so that a
// reader sees either the old or the new text and no two changes lose each
// other's edits. A file that exists but cannot be read (or is too large) is
// refused and left as it is. Temporary files that a killed change left are
// removed by the next one.
//
// A symbolic link is followed, unless it is unsafe: a link in a folder that
// others can write to, owned by neither the effective user nor the folder's
// owner, may have been planted to make a privileged program write elsewhere
// (the rule of the kernel's protected_symlinks, applied to any folder that
// others can write to). Such a change gives kUnsafeLink and writes nothing.
// The path is walked one name at a time through descriptors, without
// following any link that was not checked, and the file is read, written
// and renamed in the folder held open by that walk: a link swapped in after
// the check is never followed, and is checked in its turn by a new walk.
ChangeResult ChangeFile(const std::string& path, const FileRules& rules, const FileEdit& edit);

// Replaces the file at `path` (or creates it) with `bytes`, as ChangeFile
// does. Returns false, leaving the old file as it was, when the folder cannot
// be written, when the old file is not a regular file, is not writable or
// cannot be read, when a link is unsafe, or on any write error.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// For tests: when set, called by ChangeFile with its path each time the path
// has been walked and checked, before the lock is taken and the file read
// and replaced. Null in the program.
using PathCheckedHook = void (*)(const std::string& path);
extern PathCheckedHook path_checked_hook;

}  // namespace liaison
