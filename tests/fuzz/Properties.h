// What the fuzz targets check of a text before and after a write: where it
// changed, and whether its line ends stayed of one kind.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace liaison::fuzz {

// What the input asked for (names, values), shown when a property breaks.
inline std::string& Context() {
  static std::string context;
  return context;
}

// The bytes with the unprintable ones escaped, a line per line of the text.
inline std::string Shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte >= 0x7f || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Stops the run with a report; libFuzzer keeps the input that got here.
[[noreturn]] inline void Fail(const char* what, std::string_view before, std::string_view after) {
  std::fprintf(stderr, "input: %s\nproperty broken: %s\n--- before:\n%s\n--- after:\n%s\n---\n",
               Shown(Context()).c_str(), what, Shown(before).c_str(), Shown(after).c_str());
  std::abort();
}

inline void Check(bool holds, const char* what, std::string_view before, std::string_view after) {
  if (!holds) Fail(what, before, after);
}

// The part of `before` that a change took out and the part of `after` that
// it put in, once the bytes that both share at their start and at their end
// are set aside.
struct Difference {
  std::string_view removed;
  std::string_view inserted;
};
inline Difference Differ(std::string_view before, std::string_view after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t head = 0;
  while (head < shorter && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < shorter - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  return {before.substr(head, before.size() - head - tail),
          after.substr(head, after.size() - head - tail)};
}

inline std::size_t LineBreaks(std::string_view s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// How a text ends its lines: only "\n", only "\r\n", both, or no line break.
enum class Endings { kNone, kLf, kCrLf, kMixed };
inline Endings EndingsOf(std::string_view text) {
  bool lf = false;
  bool crlf = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    (i > 0 && text[i - 1] == '\r' ? crlf : lf) = true;
  }
  if (lf && crlf) return Endings::kMixed;
  return lf ? Endings::kLf : crlf ? Endings::kCrLf : Endings::kNone;
}

// A write keeps the file's kind of line end: a file with one kind keeps it,
// and a file without a line break takes one kind only. A last line without
// its "\n" counts with the end it would get ("\r\n" after a lone "\r").
inline bool KeepsEndings(std::string_view before, std::string_view after) {
  const auto completed = [](std::string_view text) {
    return EndingsOf(text.empty() || text.back() == '\n' ? std::string(text)
                                                         : std::string(text) + "\n");
  };
  const Endings was = completed(before);
  const Endings is = completed(after);
  if (was == Endings::kMixed) return true;  // no one kind to keep
  if (EndingsOf(before) == Endings::kNone) return is != Endings::kMixed;
  return is == was;
}

// A name without the blanks around it, as the profile functions look it up.
inline std::string_view WithoutBlanks(std::string_view name) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r\x1a";
  const std::size_t first = name.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return name.substr(first, name.find_last_not_of(kBlanks) - first + 1);
}

// Letters compared without their case, as key and section names are.
inline bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace liaison::fuzz
