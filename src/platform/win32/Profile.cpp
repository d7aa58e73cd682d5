// The profile functions on Windows. A link file may come from any editor: one
// in UTF-8 (with or without its byte order mark) or in UTF-16 is read with
// the profile rules over its own text, so that every character of a name
// comes through whatever the system's code page; a file in the system's
// 8-bit code page is read by the system's own functions. Every write is the
// program's own, in the file's encoding: it changes the bytes of the line
// it writes and no others (the system's functions would rewrite the file
// whole, in their own layout).
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/ini/ProfileText.h"
#include "platform/win32/Text.h"
#include "platform/win32/Win32Platform.h"

#include "platform/win32/Win32Api.h"

namespace liaison::win32 {
namespace {

// A link file larger than this is not one: it is read as a missing file and
// never written.
constexpr LONGLONG kMaxFileBytes = 64LL << 20;

// The profile functions read into a buffer of `size` ANSI characters; that
// text, whole, is handed back in UTF-8, which the caller's buffer has room
// for. A list of key names keeps its NUL separators.
template <typename Read>
std::uint32_t ReadInto(char* buffer, std::uint32_t size, Read read) {
  std::vector<char> ansi(size == 0 ? 1 : size);
  const DWORD n = read(ansi.data(), static_cast<DWORD>(size));
  return CopyOut(FromAnsi(std::string_view(ansi.data(), n)), buffer, size * IProfile::kUtf8PerChar);
}

// Only a file named with its folder is the program's own to read and write;
// a bare name is the system's business (its Windows folder).
bool HasFolder(const std::string& path) {
  return path.find_first_of("\\/") != std::string::npos;
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// The whole content of the open file `file`.
bool ReadAll(HANDLE file, std::string& bytes) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > kMaxFileBytes) {
    return false;
  }
  bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    DWORD n = 0;
    if (!ReadFile(file, bytes.data() + total, static_cast<DWORD>(bytes.size() - total), &n,
                  nullptr)) {
      return false;
    }
    if (n == 0) break;
    total += n;
  }
  bytes.resize(total);
  return true;
}

enum class Found { kRead, kMissing, kFailed };

Found ReadFileBytes(const std::wstring& path, std::string& bytes) {
  const Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Found::kMissing
                                                                          : Found::kFailed;
  }
  return ReadAll(file.get(), bytes) ? Found::kRead : Found::kFailed;
}

// The length of the character at `i` of UTF-8 text `s` (1 for a byte that
// starts no whole sequence), and in `units` the 16-bit units it takes.
std::size_t CharAt(std::string_view s, std::size_t i, std::size_t& units) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  units = 1;
  if (i + length > s.size()) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  if (length == 4) units = 2;
  return length;
}

// The bytes of `s` that fit in `limit` 16-bit units without splitting a
// character.
std::size_t FitUnits(std::string_view s, std::size_t limit) {
  std::size_t i = 0;
  std::size_t used = 0;
  while (i < s.size()) {
    std::size_t units = 0;
    const std::size_t length = CharAt(s, i, units);
    if (used + units > limit) break;
    used += units;
    i += length;
  }
  return i;
}

// A read of a UTF-8 or UTF-16 file's `text` (in UTF-8): the rules of the
// profile functions over the text, the answer cut as the system's "W"
// functions cut it into a buffer of `size` characters (16-bit units).
std::uint32_t ReadUnicode(std::string_view text, std::string_view section,
                          std::optional<std::string_view> key, std::string_view def, char* buffer,
                          std::uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // Room for any answer: the whole text or the whole default, and the NULs.
  std::vector<char> whole(text.size() + def.size() + 4);
  const std::uint32_t n = profile_text::Read(text, section, key, def, whole.data(),
                                             static_cast<std::uint32_t>(whole.size()));
  const std::string_view answer(whole.data(), n);
  if (key || size < 2) {
    const std::size_t fit = FitUnits(answer, size - 1);
    std::copy_n(answer.data(), fit, buffer);
    buffer[fit] = '\0';
    return static_cast<std::uint32_t>(fit);
  }
  // A key list: each name with its NUL, then a final NUL; a list that leaves
  // no room for that NUL is cut to size - 2 units and ends with two NULs.
  if (FitUnits(answer, size - 1) == answer.size()) {
    std::copy_n(answer.data(), answer.size(), buffer);
    buffer[answer.size()] = '\0';
    return n;
  }
  const std::size_t fit = FitUnits(answer, size - 2);
  std::copy_n(answer.data(), fit, buffer);
  buffer[fit] = buffer[fit + 1] = '\0';
  return static_cast<std::uint32_t>(fit);
}

// The file's new bytes after the write of `key` = `value`, in its encoding
// (a new file in the system's code page, as Windows makes one).
std::string Updated(std::optional<std::string_view> bytes, std::string_view section,
                    std::string_view key, std::string_view value) {
  constexpr std::string_view kCrLf = "\r\n";
  const profile_text::DecodedText file = profile_text::Decode(bytes.value_or(std::string_view()));
  if (file.encoding == profile_text::Encoding::kAnsi) {
    return profile_text::Write(bytes ? std::optional<std::string_view>(file.text) : std::nullopt,
                               ToAnsi(section), ToAnsi(key), ToAnsi(value), kCrLf);
  }
  return profile_text::Encode(file, profile_text::Write(file.text, section, key, value, kCrLf));
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  std::size_t total = 0;
  while (total < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(file, bytes.data() + total, static_cast<DWORD>(bytes.size() - total), &n,
                   nullptr) ||
        n == 0) {
      return false;
    }
    total += n;
  }
  return SetEndOfFile(file) != 0;
}

}  // namespace

std::uint32_t Profile::GetPrivateProfileString(std::string_view section,
                                               std::optional<std::string_view> key,
                                               std::string_view def, char* buffer,
                                               std::uint32_t size, const std::string& path) {
  if (HasFolder(path)) {
    std::string bytes;
    if (ReadFileBytes(ToWide(path), bytes) == Found::kRead) {
      const profile_text::DecodedText file = profile_text::Decode(bytes);
      if (file.encoding != profile_text::Encoding::kAnsi) {
        return ReadUnicode(file.text, section, key, def, buffer, size);
      }
    }
  }
  const std::string a_section = ToAnsi(section);
  const std::string a_key = key ? ToAnsi(*key) : std::string();
  const std::string a_def = ToAnsi(def);
  const std::string a_path = ToAnsi(path);
  return ReadInto(buffer, size, [&](char* ansi, DWORD ansi_size) {
    return GetPrivateProfileStringA(a_section.c_str(), key ? a_key.c_str() : nullptr, a_def.c_str(),
                                    ansi, ansi_size, a_path.c_str());
  });
}

std::uint32_t Profile::GetProfileString(std::string_view section,
                                        std::optional<std::string_view> key, std::string_view def,
                                        char* buffer, std::uint32_t size) {
  const std::string a_section = ToAnsi(section);
  const std::string a_key = key ? ToAnsi(*key) : std::string();
  const std::string a_def = ToAnsi(def);
  return ReadInto(buffer, size, [&](char* ansi, DWORD ansi_size) {
    return GetProfileStringA(a_section.c_str(), key ? a_key.c_str() : nullptr, a_def.c_str(), ansi,
                             ansi_size);
  });
}

std::int32_t Profile::WritePrivateProfileString(std::string_view section, std::string_view key,
                                                std::string_view value, const std::string& path) {
  if (!HasFolder(path)) {
    return WritePrivateProfileStringA(ToAnsi(section).c_str(), ToAnsi(key).c_str(),
                                      ToAnsi(value).c_str(), ToAnsi(path).c_str());
  }
  const std::wstring file_name = ToWide(path);
  // A write that changes nothing needs no right to write. A file that is
  // there but cannot be read is left alone.
  std::string bytes;
  const Found found = ReadFileBytes(file_name, bytes);
  if (found == Found::kFailed) return 0;
  if (found == Found::kRead && Updated(bytes, section, key, value) == bytes) return 1;

  // Read again under the handle that writes, which no other writer shares.
  const Handle file(CreateFileW(file_name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return 0;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (!ReadAll(file.get(), bytes)) return 0;
  const std::string updated =
      Updated(existed ? std::optional<std::string_view>(bytes) : std::nullopt, section, key, value);
  if (existed && updated == bytes) return 1;
  return WriteAll(file.get(), updated) ? 1 : 0;
}

}  // namespace liaison::win32
