// The rules of the profile functions over a file's text: a write of one key
// into any text, then reads of it and of other keys; the file's encoding
// turned into text and back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Properties.h"
#include "platform/ini/ProfileText.h"

namespace {

using liaison::fuzz::Check;
namespace profile_text = liaison::profile_text;

constexpr std::uint32_t kBuffer = 1 << 16;

std::string Read(const std::optional<std::string>& text, const std::string& section,
                 const std::string& key, const char* def) {
  std::vector<char> buffer(kBuffer);
  const std::optional<std::string_view> view =
      text ? std::optional<std::string_view>(*text) : std::nullopt;
  const std::uint32_t n = profile_text::Read(view, section, key, def, buffer.data(), kBuffer);
  return std::string(buffer.data(), n);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1a';
}

// A name as a read takes it: up to a NUL, without blanks around it.
std::string AsRead(const std::string& name) {
  std::string_view s(name.c_str());
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// A line break in a name or a value would make lines of its own.
std::string OneLine(std::string text) {
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
  return text;
}

// Names as the program writes them: no NUL, nothing around them that a read
// would trim, no "=" in a key and no key that reads as a section line.
bool PlainName(std::string_view name, bool is_key) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (!name.empty() && (IsBlank(name.front()) || IsBlank(name.back()))) return false;
  if (!is_key) return true;
  // A key at the very start of a file must not read as its byte order mark.
  return !name.starts_with("\xEF\xBB\xBF") && !name.empty() &&
         name.find('=') == std::string_view::npos && name.front() != '[';
}

// A value that reads back byte for byte: no NUL, no blanks around it, no
// quotes around it.
bool PlainValue(std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return false;
  if (value.empty()) return true;
  if (IsBlank(value.front()) || IsBlank(value.back())) return false;
  return !(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = OneLine(input.ConsumeRandomLengthString(24));
  const std::string key = OneLine(input.ConsumeRandomLengthString(24));
  const std::string value = OneLine(input.ConsumeRandomLengthString(40));
  const std::string other_section = input.ConsumeRandomLengthString(24);
  const std::string other_key = input.ConsumeRandomLengthString(24);
  const bool missing = input.ConsumeBool();
  std::optional<std::string> before;
  if (!missing) before = input.ConsumeRemainingBytesAsString();

  liaison::fuzz::Context() = "section [" + section + "] key [" + key + "] value [" + value + "]";
  const std::optional<std::string_view> before_view =
      before ? std::optional<std::string_view>(*before) : std::nullopt;
  const std::string after = profile_text::Write(before_view, section, key, value);
  const std::string old = before.value_or("");
  const bool plain = PlainName(section, false) && PlainName(key, true);

  Check(liaison::fuzz::KeepsEndings(old, after), "the write mixed the kinds of line end", old,
        after);

  // The file's encoding: its bytes come back whole from its text, and in a
  // UTF-16 file a write of UTF-8 names and value holds exactly the written
  // text, so that it changes no bytes that the text's write did not.
  const profile_text::DecodedText file = profile_text::Decode(old);
  Check(profile_text::Encode(file, file.text) == old, "decoding and encoding changed the bytes",
        old, file.text);
  if ((file.encoding == profile_text::Encoding::kUtf16Le ||
       file.encoding == profile_text::Encoding::kUtf16Be) &&
      profile_text::IsValidUtf8(section) && profile_text::IsValidUtf8(key) &&
      profile_text::IsValidUtf8(value)) {
    const std::string written = profile_text::Write(file.text, section, key, value, "\r\n");
    const std::string bytes = profile_text::Encode(file, written);
    const profile_text::DecodedText again = profile_text::Decode(bytes);
    Check(again.encoding == file.encoding && again.text == written,
          "a write into a UTF-16 file did not keep its text", old, bytes);
  }
  if (!plain) return 0;

  // A write then a read gives the value.
  if (PlainValue(value)) {
    Check(Read(after, section, key, "\x01") == value, "the value does not read back", old, after);
  }
  // An identical second write changes nothing. (Blanks around a value are
  // not part of it for a read, and a write replaces what a read takes: a
  // value with blanks around it gains them again.)
  const std::string_view written(value.c_str());  // a NUL ends the text
  if (written.empty() || (!IsBlank(written.front()) && !IsBlank(written.back()))) {
    Check(profile_text::Write(after, section, key, value) == after,
          "a second write changed the file", old, after);
  }
  // Replacing a value changes one line only.
  if (before && Read(before, section, key, "\x01") != "\x01") {
    const auto diff = liaison::fuzz::Differ(old, after);
    Check(liaison::fuzz::LineBreaks(diff.removed) == 0 &&
              liaison::fuzz::LineBreaks(diff.inserted) == 0,
          "replacing a value changed more than its line", old, after);
  }
  // Other keys read as before.
  const bool same_key = liaison::fuzz::SameNameIgnoringCase(AsRead(other_key), key) &&
                        liaison::fuzz::SameNameIgnoringCase(AsRead(other_section), section);
  if (!same_key) {
    Check(Read(before, other_section, other_key, "\x01") ==
              Read(after, other_section, other_key, "\x01"),
          "another key reads differently", old, after);
  }
  return 0;
}
