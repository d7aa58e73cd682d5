#include "platform/win32/Language.h"

#include <string>
#include <string_view>

#include "platform/Messages.h"
#include "platform/win32/Text.h"

#include "platform/win32/Win32Api.h"

namespace liaison::win32 {
namespace {

struct TableLanguage {
  WORD language;
  WORD sublanguage;
};

#include "MessageNumbers.inc"

LANGID g_language = 0;

// The string `number` of the table of `language` in the program's resources,
// or null with `length` 0 when there is none. A string table's block holds
// 16 strings, each its length and its UTF-16 characters.
const wchar_t* TableString(unsigned number, LANGID language, std::size_t& length) {
  length = 0;
  HRSRC found = FindResourceExW(nullptr, MAKEINTRESOURCEW(6) /* RT_STRING */,
                                MAKEINTRESOURCEW(number / 16 + 1), language);
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return nullptr;
  const auto* block = static_cast<const wchar_t*>(LockResource(loaded));
  const DWORD size = SizeofResource(nullptr, found) / sizeof(wchar_t);
  if (block == nullptr) return nullptr;
  DWORD at = 0;
  for (unsigned i = 0; i < number % 16; ++i) {
    if (at >= size) return nullptr;
    at += 1 + static_cast<DWORD>(block[at]);
  }
  if (at >= size || at + 1 + static_cast<DWORD>(block[at]) > size) return nullptr;
  length = block[at];
  return length == 0 ? nullptr : block + at + 1;
}

constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// The message's number is that of its text in the English table; its
// translation, the string of that number in the table of the user's
// language, converted once and kept for the rest of the run, as the
// translator promises.
const char* Translate(const char* english) {
  if (g_language == kEnglish) return nullptr;
  constexpr unsigned kSlots = kMessageCount > 0 ? kMessageCount : 1;
  static std::string translated[kSlots];
  static bool looked_up[kSlots] = {};
  const std::wstring wide = ToWide(english);
  for (unsigned i = 0; i < kMessageCount; ++i) {
    std::size_t length = 0;
    const wchar_t* text = TableString(kFirstNumber + i, kEnglish, length);
    if (text == nullptr || std::wstring_view(text, length) != wide) continue;
    if (!looked_up[i]) {
      looked_up[i] = true;
      if (const wchar_t* own = TableString(kFirstNumber + i, g_language, length)) {
        translated[i] = FromWide(std::wstring_view(own, length));
      }
    }
    return translated[i].empty() ? nullptr : translated[i].c_str();
  }
  return nullptr;
}

}  // namespace

void UseUserLanguage() {
  const LANGID user = GetUserDefaultUILanguage();
  g_language = kEnglish;
  for (const TableLanguage& table : kTableLanguages) {
    if (PRIMARYLANGID(user) == table.language) {
      g_language = MAKELANGID(table.language, table.sublanguage);
    }
  }
  SetTranslator(&Translate);
}

std::uint16_t ReportLanguage() {
  return g_language;
}

}  // namespace liaison::win32
