/*
 * Gives the unit tests an in-memory platform built from plain containers that a test fills and
 * inspects. Files keeps each file as a path-to-text entry, and Profile reads and writes through
 * those same entries, so a written profile is at once a file that OpenText can read. Registry
 * hands out numbered handles for opened key paths and stores values under upper-cased names.
 * Display applies or refuses mode changes while recording every request, and the rest record what
 * was started, shown or ended; Machine wires all of them into one Platform.
 */
#include "platform/memory/Memory.h"

#include <algorithm>
#include <cstring>

#include "platform/Error.h"
#include "platform/ini/ProfileText.h"

namespace liaison::memory {
namespace {

// ASCII-only upper-casing for the case-blind lookups below: only a to z move, by 32, so "win.ini"
// becomes "WIN.INI" and every other byte stays as it is.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Either separator counts: "C:\dir\a.ini" gives "a.ini", and a path with neither comes back whole.
std::string_view BaseName(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Serves a file line by line from its own copy of the text taken at open, so a later write to that
// path does not reach a reader already open.
class TextReader final : public ITextReader {
 public:
  explicit TextReader(std::string text) : text_(std::move(text)) {}
  std::string ReadLine() override {
    // Reading past the end fails, as with a real file, rather than giving an empty line.
    if (AtEnd()) throw Error(Error::Kind::kFile, "Input past end of file");
    auto end = text_.find('\n', pos_);
    if (end == std::string::npos) end = text_.size();
    std::string line = text_.substr(pos_, end - pos_);
    // A carriage return before the newline is dropped, so CRLF and LF texts read alike.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skips the newline. For "a\r\nb" (size 4) the reads give "a", then "b" with pos_ at 5, so
    // AtEnd holds; a text ending in a newline yields no empty last line.
    pos_ = end + 1;
    return line;
  }
  bool AtEnd() const override { return pos_ >= text_.size(); }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

}  // namespace

// --- Files -------------------------------------------------------------------

std::string Files::FindFirstFile(const std::string& path) {
  // An exact match returns the base name as asked; otherwise the first stored name, in map order,
  // that matches without regard to case, in the case it is stored with. No match yields an empty
  // name.
  const auto found = texts.find(path);
  if (found != texts.end()) return std::string(BaseName(path));
  // File names are found whatever their case.
  const std::string wanted = Upper(path);
  for (const auto& [name, text] : texts) {
    if (Upper(name) == wanted) return std::string(BaseName(name));
  }
  return {};
}

std::unique_ptr<ITextReader> Files::OpenText(const std::string& path) {
  // Unlike FindFirstFile, opening needs the exact path, case included.
  const auto found = texts.find(path);
  if (found == texts.end()) throw Error(Error::Kind::kFile, "Cannot open " + path);
  return std::make_unique<TextReader>(found->second);
}

// --- Profile -----------------------------------------------------------------

std::uint32_t Profile::GetPrivateProfileString(std::string_view section,
                                               std::optional<std::string_view> key,
                                               std::string_view def, char* buffer,
                                               std::uint32_t size, const std::string& path) {
  const auto found = files_.texts.find(path);
  std::optional<std::string_view> text;
  // A path listed in unreadable reads as absent even when text is stored; ReadProblem then gives
  // its reason.
  if (found != files_.texts.end() && !unreadable.contains(path)) text = found->second;
  return profile_text::Read(text, section, key, def, buffer, size);
}

std::string Profile::ReadProblem(const std::string& path) {
  const auto found = unreadable.find(path);
  return found == unreadable.end() ? std::string() : found->second;
}

std::uint32_t Profile::GetProfileString(std::string_view section,
                                        std::optional<std::string_view> key, std::string_view def,
                                        char* buffer, std::uint32_t size) {
  return GetPrivateProfileString(section, key, def, buffer, size, system_profile_path);
}

std::int32_t Profile::WritePrivateProfileString(std::string_view section, std::string_view key,
                                                std::string_view value, const std::string& path) {
  // A refused write returns 0 and leaves writes and the text untouched; an unreadable path refuses
  // writes as well.
  if (refuse_writes || unreadable.contains(path)) return 0;
  ++writes;
  const auto found = files_.texts.find(path);
  std::optional<std::string_view> text;
  if (found != files_.texts.end()) text = found->second;
  // Replaces the whole text, creating the entry when the file was absent.
  files_.texts[path] = profile_text::Write(text, section, key, value);
  return 1;
}

// --- Registry ----------------------------------------------------------------

std::int32_t Registry::CreateKey(Key root, std::string_view sub_key, Key& opened) {
  // Only the one root is served. Sub-keys differing only in case share one upper-cased entry,
  // which is created when missing.
  if (refuse_access || root != kLocalMachine) return kAccessDenied;
  const std::string path = Upper(sub_key);
  keys[path];
  // Each open gets a fresh handle, even for a path already open, so each needs its own CloseKey;
  // OpenKeys counts those still open.
  opened = next_++;
  open_[opened] = path;
  return kSuccess;
}

std::int32_t Registry::SetValue(Key key, std::string_view name, std::uint32_t type,
                                const std::uint8_t* data, std::uint32_t size) {
  const auto open = open_.find(key);
  if (open == open_.end()) return 6;  // ERROR_INVALID_HANDLE
  Value& value = keys[open->second][Upper(name)];
  value.type = type;
  value.data.assign(data, data + size);
  return kSuccess;
}

std::int32_t Registry::QueryValue(Key key, std::string_view name, std::uint32_t* type,
                                  std::uint8_t* data, std::uint32_t* size) {
  // Counted before any check, so failed queries count too.
  ++reads;
  const auto open = open_.find(key);
  if (open == open_.end()) return 6;
  const auto& values = keys[open->second];
  const auto found = values.find(Upper(name));
  if (found == values.end()) return kNotFound;
  if (type != nullptr) *type = found->second.type;
  const auto length = static_cast<std::uint32_t>(found->second.data.size());
  // With no buffer only the length is reported. With a short one, e.g. 4 stored bytes against
  // *size 2, nothing is copied, *size becomes 4 and kMoreData lets the caller retry. size must
  // point somewhere; type may be null.
  if (data == nullptr) {
    *size = length;
    return kSuccess;
  }
  if (*size < length) {
    *size = length;
    return kMoreData;
  }
  std::copy(found->second.data.begin(), found->second.data.end(), data);
  *size = length;
  return kSuccess;
}

std::int32_t Registry::CloseKey(Key key) {
  // Closing a handle twice, or one never opened, fails the second time with the unknown-handle
  // status.
  return open_.erase(key) == 1 ? kSuccess : 6;
}

std::optional<std::string> Registry::Text(std::string_view name) const {
  const auto key = keys.find(Upper("SOFTWARE\\Movelka"));
  if (key == keys.end()) return std::nullopt;
  const auto value = key->second.find(Upper(name));
  if (value == key->second.end()) return std::nullopt;
  std::string text(value->second.data.begin(), value->second.data.end());
  // SetText stores a terminating zero; dropping one here makes SetText followed by Text return the
  // text unchanged.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

void Registry::SetText(std::string_view name, std::string_view text) {
  Value& value = keys[Upper("SOFTWARE\\Movelka")][Upper(name)];
  value.type = kString;
  value.data.assign(text.begin(), text.end());
  value.data.push_back(0);
}

// --- Display -----------------------------------------------------------------

Display::Display(std::uint32_t width, std::uint32_t height, std::int16_t bits) {
  // One byte short of the field, so the name keeps the terminating zero that the value-initialized
  // current holds there.
  std::strncpy(current.dmDeviceName, "MEMORY0", sizeof current.dmDeviceName - 1);
  current.dmSize = sizeof(DISPLAY_MODE);
  current.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  current.dmDisplayFrequency = 60;
  Set(width, height, bits);
}

void Display::Set(std::uint32_t width, std::uint32_t height, std::int16_t bits) {
  current.dmPelsWidth = width;
  current.dmPelsHeight = height;
  current.dmBitsPerPel = bits;
}

std::string Display::Mode() const {
  return std::to_string(current.dmPelsWidth) + "x" + std::to_string(current.dmPelsHeight) + "x" +
         std::to_string(current.dmBitsPerPel);
}

bool Display::QueryCurrent(DISPLAY_MODE& mode) {
  ++queries;
  if (query_fails) return false;
  mode = current;
  return true;
}

std::int32_t Display::Change(const DISPLAY_MODE& mode, std::uint32_t change_flags) {
  // Recorded before any check, so refused requests appear as well.
  requests.push_back(mode);
  flags.push_back(change_flags);
  // Fields the request does not flag keep their current value: with only the width flag set to
  // 1024 on 800x600x32, the checks see 1024x600 at 32 bits.
  const std::uint32_t width =
      (mode.dmFields & DM_PELSWIDTH) ? mode.dmPelsWidth : current.dmPelsWidth;
  const std::uint32_t height =
      (mode.dmFields & DM_PELSHEIGHT) ? mode.dmPelsHeight : current.dmPelsHeight;
  const std::int16_t bits =
      (mode.dmFields & DM_BITSPERPEL) ? mode.dmBitsPerPel : current.dmBitsPerPel;
  // Size is checked before depth; either refusal leaves current unchanged.
  if (refused_sizes.count({width, height}) != 0) return kBadMode;
  if (refuse_depth_change && bits != current.dmBitsPerPel) return kBadMode;
  // With ignore_changes the change still reports success while current stays as it was.
  if (!ignore_changes) Set(width, height, bits);
  return 0;
}

void Display::Broadcast(std::uint32_t message, std::uintptr_t w_param, std::intptr_t l_param) {
  std::uint32_t pointed = 0;
  // For this one message with a non-zero lParam, the first 32 bits it points to are copied out, so
  // that memory must hold four bytes; otherwise pointed stays 0.
  if (message == 0x001B && l_param != 0) {
    std::memcpy(&pointed, reinterpret_cast<const void*>(l_param), sizeof pointed);
  }
  broadcasts.push_back({message, w_param, l_param, pointed});
}

// --- Process, message box, program ------------------------------------------

std::string Process::Start(const std::string& file, int show_style) {
  // A set failure is returned and nothing is recorded as started.
  if (!failure.empty()) return failure;
  started.emplace_back(file, show_style);
  return {};
}

void MessageBox::Show(std::string_view text, std::string_view title, std::uint32_t style) {
  shown.push_back({std::string(text), std::string(title), style});
}

void Program::End() {
  // Counted before the throw, so a test that catches ProgramEnded sees the count.
  ++ends;
  throw ProgramEnded{};
}

// platform is declared last in Machine, so every member it is built from is already constructed
// here.
Machine::Machine(std::uint32_t width, std::uint32_t height, std::int16_t bits)
    : display(width, height, bits), platform{profile,     files,   registry, display, process,
                                             message_box, program, toolkit,  '/',     ""} {}

}  // namespace liaison::memory
