/*
 * Starts and runs the countdown guardian. Watch first settles any earlier watch. It then creates a
 * pipe with an inheritable read end and starts the program's own executable with
 * kGuardianArgument, the saved mode and that handle's number, keeping the write end in channel_.
 * Settle writes kSettledWord and closes the write end. RunAsGuardian, in the child, reads until
 * the pipe ends, then asks MustPutBack whether to restore the saved mode through AfterWatch.
 */
#include "platform/win32/Guardian.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Messages.h"
#include "platform/win32/Win32Platform.h"

#include "platform/win32/Win32Api.h"

namespace liaison::win32 {

void Guardian::Watch(const std::string& saved) {
  Settle();
  SECURITY_ATTRIBUTES inherited{};
  inherited.nLength = sizeof inherited;
  inherited.bInheritHandle = TRUE;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // When no pipe can be made there is simply no guardian.
  if (!CreatePipe(&read_end, &write_end, &inherited, 0)) return;
  // Only the guardian's end goes to the guardian.
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);

  std::wstring file(MAX_PATH, L'\0');
  // The buffer is doubled while GetModuleFileNameW fills it completely (a truncated path), e.g.
  // 260 then 520. A zero result leaves `file` empty, which makes `ok` false below.
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
    if (n == 0) {
      file.clear();
      break;
    }
    if (n < file.size()) {
      file.resize(n);
      break;
    }
    file.resize(file.size() * 2);
  }
  // The handle's number is valid in the child because inherited handles keep their values, with
  // inheritance enabled in CreateProcessW.
  const std::string arguments =
      std::string(kGuardianArgument) + " " + saved + " " +
      std::to_string(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(read_end)));
  std::wstring command_line =
      L"\"" + file + L"\" " + std::wstring(arguments.begin(), arguments.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const bool ok =
      !file.empty() && CreateProcessW(file.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &started);
  // The child holds its own copy of the read end, so the parent's is closed in every case.
  CloseHandle(read_end);
  if (!ok) {
    // No guardian: the countdown goes on without one.
    CloseHandle(write_end);
    return;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  channel_ = write_end;
}

void Guardian::Settle() {
  if (channel_ == nullptr) return;
  DWORD written = 0;
  WriteFile(channel_, kSettledWord.data(), static_cast<DWORD>(kSettledWord.size()), &written,
            nullptr);
  CloseHandle(channel_);
  channel_ = nullptr;
}

bool RunAsGuardian(const char* arguments, int& status, void (*report)(std::string_view line)) {
  const std::string_view line = arguments != nullptr ? arguments : "";
  if (line.substr(0, kGuardianArgument.size()) != kGuardianArgument) return false;
  // The saved mode, then the pipe's handle.
  const std::string rest(line.substr(kGuardianArgument.size()));
  // The saved mode is the first word after the argument, and the handle is the decimal number
  // after the next space. For " X 548", saved is "X" and the handle is 548. Trailing text after
  // the number is refused.
  const auto first = rest.find_first_not_of(' ');
  const auto gap = first == std::string::npos ? first : rest.find(' ', first);
  char* end = nullptr;
  const unsigned long long handle =
      gap == std::string::npos ? 0 : std::strtoull(rest.c_str() + gap + 1, &end, 10);
  if (handle == 0 || end == nullptr || *end != '\0' ||
      GetFileType(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle))) !=
          FILE_TYPE_PIPE) {
    report("liaison: " + Tr("{1} is for the program's own use", {kGuardianArgument}));
    status = 2;
    return true;
  }
  const std::string saved = rest.substr(first, gap - first);
  const HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
  std::string received;
  char buffer[64];
  DWORD got = 0;
  // Reading stops when the pipe breaks or ends. Only about 256 bytes are kept, at most one chunk
  // beyond that.
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    if (received.size() < 256) received.append(buffer, got);
  }
  CloseHandle(pipe);
  status = 0;
  // A settled watch exits with status 0 and changes nothing.
  if (!MustPutBack(received)) return true;
  Display display;
  if (const std::string problem = AfterWatch(received, saved, display); !problem.empty()) {
    report("liaison: " + problem);
    status = 1;
  }
  return true;
}

}  // namespace liaison::win32
