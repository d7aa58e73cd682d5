// The companion application of the Windows program's tests: a GUI program
// that appends one line to companion.ran in its own folder, with its own full
// path (in UTF-8, whatever the system's code page) and the show style it was
// started with, then ends. One line per run.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) return 1;
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, self.data(), static_cast<int>(self.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, self.data(), static_cast<int>(self.size()), utf8.data(), size,
                      nullptr, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;

  const std::wstring record = self.substr(0, self.find_last_of(L'\\') + 1) + L"companion.ran";
  std::FILE* file = _wfopen(record.c_str(), L"ab");
  if (!file) return 1;
  std::fprintf(file, "%s show=%d\n", utf8.c_str(), show);
  return std::fclose(file) == 0 ? 0 : 1;
}
