/*
 * Converts texts between the program's UTF-8 and the ANSI code page or UTF-16, and formats system
 * errors and copies texts into callers' buffers. Each conversion between UTF-8 and ANSI goes
 * through UTF-16, since Windows converts only between a code page and wide text, but a pure ASCII
 * text is copied as it is.
 */
#include "platform/win32/Text.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/Error.h"
#include "platform/Messages.h"
#include "platform/win32/Language.h"

#include "platform/win32/Win32Api.h"

namespace liaison::win32 {
namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The Windows conversion functions take int lengths, so a longer text throws here rather than
// passing on a wrapped count.
int Length(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw Error(Error::Kind::kInvalidArgument, Tr("A text is too long for the system."));
  }
  return static_cast<int>(size);
}

std::wstring Widen(UINT code_page, std::string_view text) {
  if (text.empty()) return {};
  // The first call, with no buffer, only returns the number of wide characters needed; the second
  // fills a string of exactly that size.
  const int n = MultiByteToWideChar(code_page, 0, text.data(), Length(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), Length(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(UINT code_page, std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(code_page, 0, wide.data(), Length(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), Length(wide.size()), text.data(), n, nullptr,
                      nullptr);
  return text;
}

}  // namespace

std::string ToAnsi(std::string_view utf8) {
  // Skips both conversions when every byte is below 0x80.
  if (IsAscii(utf8)) return std::string(utf8);
  return Narrow(CP_ACP, Widen(CP_UTF8, utf8));
}

std::string FromAnsi(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);
  return Narrow(CP_UTF8, Widen(CP_ACP, ansi));
}

std::wstring ToWide(std::string_view utf8) {
  return Widen(CP_UTF8, utf8);
}

std::string FromWide(std::wstring_view wide) {
  return Narrow(CP_UTF8, wide);
}

std::string SystemMessage(std::uint32_t code) {
  // In the language of the report that quotes it; the system's default
  // language when the system has no text in that one.
  wchar_t buffer[512];
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = 0;
  // A language of 0 means no report language is known, so only the default lookup below is made.
  if (const LANGID language = ReportLanguage(); language != 0) {
    n = FormatMessageW(flags, nullptr, code, language, buffer, 512, nullptr);
  }
  if (n == 0) n = FormatMessageW(flags, nullptr, code, 0, buffer, 512, nullptr);
  std::string text = FromWide(std::wstring_view(buffer, n));
  // Strips the line ending and spaces that the system puts after its messages.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = Tr("Windows error {1}.", {std::to_string(code)});
  return text;
}

std::uint32_t CopyOut(std::string_view text, char* buffer, std::uint32_t size) {
  if (size == 0) return 0;
  std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<std::uint32_t>(n);
}

}  // namespace liaison::win32
