// The machine-wide registry of the Linux program: one text file in the regedit
// "REGEDIT4" export format, for example
//
//     REGEDIT4
//
//     [HKEY_LOCAL_MACHINE\SOFTWARE\Movelka]
//     "PasAff"="OK"
//     "RES_ORIGINE"=""
//
// Key paths and value names compare case-insensitively (ASCII letters), as on
// Windows. Every operation reads the file afresh; every change reads, edits
// and rewrites it atomically under the file's lock (see ChangeFile), so that
// no change is lost to another writer, and keeps the lines it does not touch
// byte for byte, whatever they hold (comments, lines it does not understand,
// other keys). A new store is created for its owner alone to change (0644,
// its folders 0755); a store that exists but cannot be read is never
// replaced. A change whose lock stays with another process beyond
// kLockWait (or whose lock file cannot be opened) throws Error, having
// written nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace liaison {

// The store's path that this build was configured with
// (/etc/liaison/machine.reg unless set otherwise).
const char* DefaultRegistryPath();

// The text of the store, without files: reading and changing it are pure
// functions of the text. A key is named by its full path, for example
// "HKEY_LOCAL_MACHINE\SOFTWARE\Movelka".
namespace regedit {

struct Value {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;  // exactly the bytes that were set
  bool operator==(const Value&) const = default;
};

// True when the text names `key` in a key line, itself or as the parent of a
// key that it names (importing a key creates its parents).
bool HasKey(std::string_view text, std::string_view key);

// The value `name` of `key` ("" for the key's default value, written "@").
// When a file holds the same value more than once, the last one counts, as
// when the file is imported.
std::optional<Value> FindValue(std::string_view text, std::string_view key, std::string_view name);

// The text with `key` added when it is not there yet. An empty text becomes
// a new store with its "REGEDIT4" header.
std::string WithKey(std::string_view text, std::string_view key);

// The text with `name` of `key` set to `value`: the value's lines take the
// place of those it had (keeping the name as the file spells it), or follow
// the last line of the key's last block; a missing key is added at the end.
std::string WithValue(std::string_view text, std::string_view key, std::string_view name,
                      const Value& value);

// The lines (without line ends) that hold `value`: "name"="text" for a
// string with one terminating zero and nothing else unusual, dword:8 digits
// for a four-byte REG_DWORD, hex: for REG_BINARY and hex(type): for the
// rest; long hexadecimal data continues on further lines as regedit writes
// it.
std::vector<std::string> FormatValue(std::string_view name, const Value& value);

// The text without the value `name` of `key`: every line that sets it goes,
// all other lines stay byte for byte. Nothing when the key does not hold it.
std::optional<std::string> WithoutValue(std::string_view text, std::string_view key,
                                        std::string_view name);

struct KeyListing {
  // In the order of their first line, each with the data its last line sets.
  std::vector<std::pair<std::string, Value>> values;
  // The full paths of the keys right below, spelled as the file first does.
  std::vector<std::string> subkeys;
};
// What `key` holds once the file is imported.
KeyListing ListKey(std::string_view text, std::string_view key);

}  // namespace regedit

class RegeditStore : public IRegistry {
 public:
  // Status codes beyond those of IRegistry, with the Windows numbers.
  static constexpr std::int32_t kInvalidHandle = 6;      // ERROR_INVALID_HANDLE
  static constexpr std::int32_t kInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
  static constexpr std::int32_t kBadPathName = 161;      // ERROR_BAD_PATHNAME

  explicit RegeditStore(std::string path = DefaultRegistryPath());

  // Only kLocalMachine is a root; another gives kInvalidHandle. A key path
  // with an empty part (a leading or doubled "\") or a line break gives
  // kBadPathName; trailing "\" are dropped. A missing key is written into the
  // file (created with its folder when needed): when that is refused, the
  // result is kAccessDenied. An existing key opens without writing.
  std::int32_t CreateKey(Key root, std::string_view sub_key, Key& opened) override;
  // As CreateKey, but a missing key gives kNotFound and nothing is written,
  // as RegOpenKeyExA.
  std::int32_t OpenKey(Key root, std::string_view sub_key, Key& opened);
  // Refused writes give kAccessDenied; a value name with a line break or a
  // zero byte gives kInvalidParameter.
  std::int32_t SetValue(Key key, std::string_view name, std::uint32_t type,
                        const std::uint8_t* data, std::uint32_t size) override;
  // As RegQueryValueExA. A missing value gives kNotFound and leaves `type`
  // and `size` as they were; an unreadable store gives kAccessDenied.
  std::int32_t QueryValue(Key key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                          std::uint32_t* size) override;
  std::int32_t CloseKey(Key key) override;
  // As RegDeleteValueA: kNotFound for a missing value, kAccessDenied when
  // the store cannot be read or changed.
  std::int32_t DeleteValue(Key key, std::string_view name);
  // The key's values and its keys right below; kAccessDenied when the store
  // cannot be read.
  std::int32_t ListKey(Key key, regedit::KeyListing& listing);
  // Why the last operation was refused, in words for an administrator ("" when
  // it was not, or when the store gives no reason).
  const std::string& LastProblem() const { return problem_; }

  // How many keys are open (opened and not closed yet).
  std::size_t OpenKeys() const { return open_.size(); }
  const std::string& Path() const { return path_; }

 private:
  enum class Read { kOk, kMissing, kRefused };
  std::int32_t Open(Key root, std::string_view sub_key, Key& opened, bool create);
  Read Load(std::string& text);
  // Changes the store under its lock: `edit` gets its text ("" when there is
  // none yet) and returns the new text, or nothing to leave it as it is.
  bool Store(const std::function<std::optional<std::string>(std::string_view)>& edit);

  std::string path_;
  std::string problem_;
  std::map<Key, std::string> open_;  // handle -> the key's full path
  Key next_ = 0x100;
};

}  // namespace liaison
