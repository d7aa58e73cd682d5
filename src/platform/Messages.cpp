/*
 * Holds a single translator pointer for the whole process, set by SetTranslator. Tr() asks it for
 * each text and falls back to the English. The placeholder form translates first and fills in
 * afterwards, so a translation that reorders {1} and {2} still gets the right arguments.
 */
#include "platform/Messages.h"

namespace liaison {
namespace {

Translator installed = nullptr;

}  // namespace

void SetTranslator(Translator translator) {
  installed = translator;
}

std::string Tr(const char* english) {
  if (installed != nullptr) {
    const char* text = installed(english);
    // An empty translation is a catalogue's fault: the English text stands.
    if (text != nullptr && *text != '\0') return text;
  }
  return english;
}

std::string Tr(const char* english, std::initializer_list<std::string_view> args) {
  return FillIn(Tr(english), args);
}

std::string FillIn(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size() + 64);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only single digits, {1} to {9}, are placeholders. With args {"a", "b"}, "{2}" gives n = 1
    // and writes "b". Then i += 2, together with the loop's ++i, passes the closing brace.
    if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' &&
        text[i + 2] == '}') {
      const auto n = static_cast<std::size_t>(text[i + 1] - '1');
      if (n < args.size()) {
        out += *(args.begin() + n);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace liaison
