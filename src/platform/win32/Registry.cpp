#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/Text.h"
#include "platform/win32/Win32Platform.h"

#include "platform/win32/Win32Api.h"

namespace liaison::win32 {
namespace {

// The predefined roots are 32-bit values that Windows widens with their sign
// (HKEY_LOCAL_MACHINE is 0xFFFFFFFF80000002 in a 64-bit program).
HKEY ToHandle(IRegistry::Key key) {
  if (key >= 0x80000000u && key <= 0x800000FFu) {
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
    return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(value));
  }
  return reinterpret_cast<HKEY>(key);
}

// Reads the whole value `name` of `key` into `stored`.
LONG ReadWhole(HKEY key, const std::string& name, DWORD& type, std::vector<BYTE>& stored) {
  DWORD stored_size = 0;
  LONG status = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &stored_size);
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    stored.resize(stored_size + 1);
    DWORD got = stored_size;
    status = RegQueryValueExA(key, name.c_str(), nullptr, &type, stored.data(), &got);
    if (status == ERROR_MORE_DATA) {
      stored_size = got;  // the value grew in between
      continue;
    }
    stored.resize(got);
    break;
  }
  return status;
}

}  // namespace

// The machine-wide values live in the registry's 32-bit view, where the
// installers and deployment tools (mostly 32-bit programs) write them; on
// 64-bit Windows that is WOW6432Node. A 32-bit program sees that view by
// itself; a 64-bit build asks for it, with the rights that RegCreateKeyA asks
// for.
std::int32_t Registry::CreateKey(Key root, std::string_view sub_key, Key& opened) {
  HKEY key = nullptr;
#ifdef _WIN64
  const LONG status =
      RegCreateKeyExA(ToHandle(root), ToAnsi(sub_key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      MAXIMUM_ALLOWED | KEY_WOW64_32KEY, nullptr, &key, nullptr);
#else
  const LONG status = RegCreateKeyA(ToHandle(root), ToAnsi(sub_key).c_str(), &key);
#endif
  opened = reinterpret_cast<Key>(key);
  if (status == ERROR_SUCCESS) places_[opened] = Place{root, std::string(sub_key)};
  return status;
}

std::int32_t Registry::SetValue(Key key, std::string_view name, std::uint32_t type,
                                const std::uint8_t* data, std::uint32_t size) {
  const std::string ansi =
      data ? ToAnsi(std::string_view(reinterpret_cast<const char*>(data), size)) : std::string();
  return RegSetValueExA(ToHandle(key), ToAnsi(name).c_str(), 0, type,
                        reinterpret_cast<const BYTE*>(ansi.data()),
                        static_cast<DWORD>(ansi.size()));
}

std::int32_t Registry::QueryValue(Key key, std::string_view name, std::uint32_t* type,
                                  std::uint8_t* data, std::uint32_t* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  const std::string a_name = ToAnsi(name);
  DWORD stored_type = 0;
  std::vector<BYTE> stored;
  LONG status = ReadWhole(ToHandle(key), a_name, stored_type, stored);
  if (status == ERROR_FILE_NOT_FOUND) {
    // Not in the 32-bit view: the same key in the 64-bit view, if it is there.
    if (const auto place = places_.find(key); place != places_.end()) {
      HKEY other = nullptr;
      if (RegOpenKeyExA(ToHandle(place->second.root), ToAnsi(place->second.sub_key).c_str(), 0,
                        KEY_QUERY_VALUE | KEY_WOW64_64KEY, &other) == ERROR_SUCCESS) {
        status = ReadWhole(other, a_name, stored_type, stored);
        RegCloseKey(other);
      }
    }
  }
  if (status != ERROR_SUCCESS) return status;
  if (type) *type = stored_type;
  const std::string text =
      FromAnsi(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
  const auto needed = static_cast<std::uint32_t>(text.size());
  if (!size) return ERROR_SUCCESS;
  if (!data) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, text.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

std::int32_t Registry::CloseKey(Key key) {
  places_.erase(key);
  return RegCloseKey(ToHandle(key));
}

}  // namespace liaison::win32
