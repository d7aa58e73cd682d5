/*
 * Parses sway's output list with a small JSON reader into a Value tree and maps each array item to
 * a SwayOutput. The Reader walks the text with one cursor, at_, and dispatches on the next
 * character; any malformed text makes the whole read fail. ReadSwayOutputs then looks up members
 * by name. Missing or mistyped fields fall back through Whole() and Flag(), so only the overall
 * shape and each item's name can reject the answer.
 */
#include "display/SwayOutputs.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace liaison {

namespace {

// Deeper nesting than this is not an answer of sway's.
constexpr int kDeepest = 32;

// A JSON value, as much of it as the reader keeps.
struct Value {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Value> items;       // an array's items, an object's members' values
  std::vector<std::string> keys;  // an object's members' names, as `items`

  // The last member named `key` of an object.
  const Value* Member(std::string_view key) const {
    if (kind != Kind::kObject) return nullptr;
    // Scans from the end, so with a duplicate key the later member wins. keys[i] and items[i]
    // always belong together because ReadObject adds both for each member.
    for (std::size_t i = keys.size(); i-- > 0;) {
      if (keys[i] == key) return &items[i];
    }
    return nullptr;
  }
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool ReadDocument(Value& value) {
    // Text after the value, other than white space, makes the document invalid.
    if (!ReadValue(value, 0)) return false;
    SkipSpace();
    return at_ == text_.size();
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool Take(char c) {
    // Take() skips white space before it matches. TakeWord() does not, because ReadValue has
    // already skipped it.
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool TakeWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool ReadValue(Value& value, int depth) {
    // The root is read at depth 0 and each nested value one deeper. A container at depth 32 can
    // still open, but any item inside it fails.
    if (depth > kDeepest) return false;
    SkipSpace();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return ReadObject(value, depth);
    if (c == '[') return ReadArray(value, depth);
    if (c == '"') {
      value.kind = Value::Kind::kString;
      return ReadString(value.text);
    }
    if (TakeWord("true")) {
      value.kind = Value::Kind::kBool;
      value.boolean = true;
      return true;
    }
    if (TakeWord("false")) {
      value.kind = Value::Kind::kBool;
      return true;
    }
    // null and false leave the kind and boolean at their defaults: kNull, and false.
    if (TakeWord("null")) return true;
    return ReadNumber(value);
  }

  bool ReadNumber(Value& value) {
    std::size_t end = at_;
    // Gathers the longest run of number-like characters. from_chars must then consume all of it,
    // so a run like "1-2" is refused rather than read as 1. from_chars also refuses a leading '+'.
    while (end < text_.size() &&
           (std::isdigit(static_cast<unsigned char>(text_[end])) || text_[end] == '-' ||
            text_[end] == '+' || text_[end] == '.' || text_[end] == 'e' || text_[end] == 'E')) {
      ++end;
    }
    if (end == at_) return false;
    const auto [stop, error] =
        std::from_chars(text_.data() + at_, text_.data() + end, value.number);
    if (error != std::errc() || stop != text_.data() + end || !std::isfinite(value.number)) {
      return false;
    }
    value.kind = Value::Kind::kNumber;
    at_ = end;
    return true;
  }

  static void PutUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      // For example, 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool ReadHex4(std::uint32_t& code) {
    // Exactly four hex digits must be present and be consumed.
    if (text_.size() - at_ < 4) return false;
    const auto [stop, error] =
        std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
    if (error != std::errc() || stop != text_.data() + at_ + 4) return false;
    at_ += 4;
    return true;
  }

  bool ReadString(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // Raw control characters inside a string are refused; they must be escaped.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      switch (escaped) {
        case '"':
        case '\\':
        case '/':
          out += escaped;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t code = 0;
          if (!ReadHex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00 && TakeWord("\\u")) {
            std::uint32_t low = 0;
            if (!ReadHex4(low)) return false;
            code = (low >= 0xDC00 && low < 0xE000)
                       ? 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)
                       : 0xFFFD;
          } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;  // half of a pair alone
          }
          PutUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;  // no closing quote
  }

  bool ReadArray(Value& value, int depth) {
    ++at_;
    value.kind = Value::Kind::kArray;
    // An empty array closes at once. A trailing comma fails, because ']' cannot start a value.
    if (Take(']')) return true;
    do {
      // The item is placed in the array before it is read, so it is filled in place.
      Value& item = value.items.emplace_back();
      if (!ReadValue(item, depth + 1)) return false;
    } while (Take(','));
    return Take(']');
  }

  bool ReadObject(Value& value, int depth) {
    ++at_;
    value.kind = Value::Kind::kObject;
    if (Take('}')) return true;
    do {
      SkipSpace();
      std::string key;
      // Keys must be strings.
      if (at_ >= text_.size() || text_[at_] != '"' || !ReadString(key)) return false;
      if (!Take(':')) return false;
      value.keys.push_back(std::move(key));
      if (!ReadValue(value.items.emplace_back(), depth + 1)) return false;
    } while (Take(','));
    return Take('}');
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// A whole number that fits, else `fallback`.
std::int32_t Whole(const Value* value, std::int32_t fallback = 0) {
  if (value == nullptr || value->kind != Value::Kind::kNumber) return fallback;
  const double n = value->number;
  // For example, 1920 gives 1920. Both 1.5 and 3e9 give the fallback.
  if (n != std::trunc(n) || n < -2147483648.0 || n > 2147483647.0) return fallback;
  return static_cast<std::int32_t>(n);
}

bool Flag(const Value* value) {
  // True only for a JSON true. A number or a string never counts.
  return value != nullptr && value->kind == Value::Kind::kBool && value->boolean;
}

}  // namespace

std::optional<std::vector<SwayOutput>> ReadSwayOutputs(std::string_view json) {
  Value document;
  // Any parse failure, or a top level that is not an array, rejects the whole answer.
  if (!Reader(json).ReadDocument(document) || document.kind != Value::Kind::kArray) {
    return std::nullopt;
  }
  std::vector<SwayOutput> outputs;
  for (const Value& item : document.items) {
    const Value* name = item.Member("name");
    // One item without a string name voids the whole list. An item that is not an object also
    // fails here, because Member() returns null for it.
    if (name == nullptr || name->kind != Value::Kind::kString) return std::nullopt;
    SwayOutput& output = outputs.emplace_back();
    output.name = name->text;
    output.focused = Flag(item.Member("focused"));
    output.active = Flag(item.Member("active"));
    // A current_mode or rect that is not an object yields nulls from Member(), so its fields
    // become 0.
    if (const Value* mode = item.Member("current_mode")) {
      output.mode_width = Whole(mode->Member("width"));
      output.mode_height = Whole(mode->Member("height"));
    }
    const Value* scale = item.Member("scale");
    // Only a positive number replaces the default scale of 1.
    if (scale != nullptr && scale->kind == Value::Kind::kNumber && scale->number > 0) {
      output.scale = scale->number;
    }
    if (const Value* rect = item.Member("rect")) {
      output.x = Whole(rect->Member("x"));
      output.y = Whole(rect->Member("y"));
      output.width = Whole(rect->Member("width"));
      output.height = Whole(rect->Member("height"));
    }
  }
  return outputs;
}

}  // namespace liaison
