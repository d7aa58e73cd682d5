/*
 * Reads and writes one INI file whose path is folder_ followed by name_. Path_Fichier_Ini and
 * Nom_Fichier_Ini set those two parts, so they must run before any read or write. Single keys go
 * through the platform's profile calls. Key names come from the profile's list of NUL-separated
 * names. Section names come from reading the file line by line. The existence test asks the file
 * service for the path and compares the name it returns with name_, ignoring case.
 */
#include "settings/IniFile.h"

#include "platform/Error.h"
#include "platform/Messages.h"

namespace liaison {
namespace {

// Only the ' ' character is stripped, not tabs; "  ab " gives "ab", and a text of spaces alone
// gives an empty view.
std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Uppercases ASCII letters only, by subtracting 32; texts of different lengths never match.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

bool INI_FILE::FileExists() {
  // A found name that differs from name_ in more than letter case counts as no file, so "LINK.INI"
  // on disk matches a name_ of "link.ini".
  return SameNameIgnoringCase(files_.FindFirstFile(Path()), name_);
}

std::int16_t INI_FILE::Existe() {
  // The result is -1 when the file is found and 0 when it is not; the same value is kept in
  // exists_.
  exists_ = FileExists() ? -1 : 0;
  return exists_;
}

void INI_FILE::Get_Keys_of_Section(std::string_view Str_SectionName,
                                   std::vector<std::string>& KeyNames) {
  // The buffer holds kKeyNamesBuffer * kUtf8PerChar bytes, while the profile call is told
  // kKeyNamesBuffer characters.
  char buffer[kKeyNamesBuffer * IProfile::kUtf8PerChar];
  std::uint32_t n = 0;
  // A blank name_ reads the platform's default profile, which has no path; any other name reads
  // Path().
  if (TrimSpaces(name_).empty()) {
    n = profile_.GetProfileString(Str_SectionName, std::nullopt, "", buffer, kKeyNamesBuffer);
  } else {
    n = profile_.GetPrivateProfileString(Str_SectionName, std::nullopt, "", buffer, kKeyNamesBuffer,
                                         Path());
  }
  // The result starts as one empty string, so a section with no keys gives a one-element vector
  // rather than an empty one.
  KeyNames.assign(1, std::string());
  if (n == 0) return;
  if (n > sizeof buffer) n = sizeof buffer;
  std::string list(buffer, n);
  // A list that the platform cut short ends without its NUL; the cut last
  // name is then taken as it is.
  if (list.back() != '\0') list.push_back('\0');
  std::size_t start = 0;
  std::size_t index = 0;
  for (;;) {
    // Each NUL ends one name, and the loop stops at a NUL that is the list's last byte; "a\0b\0"
    // gives {"a", "b"}, with "a" overwriting the empty placeholder.
    const std::size_t nul = list.find('\0', start);
    if (nul == std::string::npos) break;
    if (index >= KeyNames.size()) KeyNames.resize(index + 1);
    KeyNames[index++] = list.substr(start, nul - start);
    if (nul + 1 == list.size()) break;
    start = nul + 1;
  }
}

std::string INI_FILE::Get_Liste_Of_Sections() {
  std::string result;
  if (!FileExists()) return result;
  auto reader = files_.OpenText(Path());
  while (!reader->AtEnd()) {
    const std::string line = reader->ReadLine();
    // Only lines whose very first character is '[' count, so an indented header is skipped.
    if (line.empty() || line.front() != '[') continue;
    const std::string_view rest = std::string_view(line).substr(1);
    const auto close = rest.find(']');
    if (close == std::string_view::npos) {
      throw Error(Error::Kind::kInvalidArgument,
                  Tr("The section line \"{1}\" of {2} has no closing \"]\".", {line, Path()}));
    }
    // The name is the text between '[' and the first ']', untrimmed; "[Apps] x" adds "Apps-ZOV-".
    result.append(rest.substr(0, close));
    result.append("-ZOV-");
  }
  return result;
}

std::int32_t INI_FILE::Set_Key_Of_Section(std::string_view str_Section, std::string_view str_Key,
                                          std::string_view str_Value) {
  // Returns the profile write's result as it is; Launcher treats 0 as a write that failed.
  return profile_.WritePrivateProfileString(str_Section, str_Key, str_Value, Path());
}

std::string INI_FILE::Get_Key_Of_Section(std::string_view str_Section, std::string_view str_Key,
                                         std::string_view str_Default) {
  char buffer[kValueBuffer * IProfile::kUtf8PerChar];
  // Section and key are trimmed of spaces, but the default is not, and Path() is always used.
  std::uint32_t n = profile_.GetPrivateProfileString(TrimSpaces(str_Section), TrimSpaces(str_Key),
                                                     str_Default, buffer, kValueBuffer, Path());
  // The length is capped one byte short of the buffer size.
  if (n >= sizeof buffer) n = sizeof buffer - 1;
  return std::string(buffer, n);
}

void INI_FILE::Path_Fichier_Ini(std::string_view vData) {
  folder_.assign(vData);
  // An empty input leaves a folder made of the separator alone; "dir" becomes "dir" plus the
  // separator.
  if (folder_.empty() || folder_.back() != separator_) folder_.push_back(separator_);
}

void INI_FILE::Nom_Fichier_Ini(std::string_view vData) {
  // Without a separator only name_ changes, and the folder set earlier is kept.
  const auto p = vData.rfind(separator_);
  if (p == std::string_view::npos) {
    name_.assign(vData);
    return;
  }
  folder_.assign(vData.substr(0, p + 1));
  // A drive root's folder already ends with a separator, and the callers add
  // one more.
  if (folder_.size() >= 2 && folder_[folder_.size() - 2] == separator_) folder_.pop_back();
  name_.assign(vData.substr(p + 1));
}

}  // namespace liaison
