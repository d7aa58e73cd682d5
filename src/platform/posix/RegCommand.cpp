/*
 * Provides a command-line tool that takes the words of the Windows reg command and works on a
 * RegeditStore. RunRegCommand prints the usage for a lone help word; otherwise Parse turns the
 * words into a Command, and a Runner performs its one operation: add creates the key and may set a
 * value, query lists a key or one of its values, and delete removes one value or all of them after
 * asking. Store statuses become reg-style error lines on the error stream, results go to the
 * output stream, and the exit status is 0 or 1.
 */
#include "platform/posix/RegCommand.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <optional>
#include <ostream>
#include <string_view>

#include "platform/Error.h"
#include "platform/Messages.h"

namespace liaison {
namespace {

// The type numbers of the Windows registry, kept by the store with each value.
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegMultiSz = 7;

// {1}: the store's path.
constexpr const char* kUsage =
    N_("liaison-reg: sets, reads and deletes values of Liaison's machine-wide store\n"
       "(REGEDIT4 text, {1}), with the words of the Windows reg command.\n"
       "\n"
       "  liaison-reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
       "  liaison-reg query KEY [/v NAME | /ve]\n"
       "  liaison-reg delete KEY (/v NAME | /ve | /va) [/f]\n"
       "\n"
       "  KEY    HKLM\\PATH or HKEY_LOCAL_MACHINE\\PATH, for example \"HKLM\\SOFTWARE\\Movelka\"\n"
       "  /v     the value's name; /ve the key's default value; /va every value of the key\n"
       "  /t     REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ (strings separated\n"
       "         by \\0), REG_DWORD (decimal or 0x hexadecimal), REG_BINARY (hex digits)\n"
       "  /d     the data\n"
       "  /f     no question before overwriting or deleting\n"
       "\n"
       "Names compare without regard to case. Exit status 0 when done, 1 otherwise.\n");

// N_ only marks texts for the catalogue; they are translated where Tr is called on them.
constexpr const char* kDone = N_("The operation completed successfully.");
constexpr const char* kNotFoundText =
    N_("ERROR: The system was unable to find the specified registry key or value.");

// ASCII-only, used for the operation, option words, key roots, type names and hex digits.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The size test comes first, so std::equal never reads past the end of b.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

struct Command {
  std::string operation;  // add, query, delete (lower case)
  std::string sub_key;    // below HKEY_LOCAL_MACHINE, without trailing "\"
  // Absent when neither /v nor /ve was given; the empty text stands for the key's default value
  // (/ve).
  std::optional<std::string> name;
  bool all_values = false;  // /va
  // Absent when not given; SetValue then falls back to REG_SZ and empty data.
  std::optional<std::string> type;
  std::optional<std::string> data;
  bool force = false;
};

// A reason to stop, with the words to say.
struct Failure {
  std::string text;
};

// Fills `command` from the words after the program's name and returns a Failure to print, or
// nothing when the command is complete.
std::optional<Failure> Parse(const std::vector<std::string>& words, Command& command) {
  const Failure syntax{Tr("ERROR: Invalid syntax.\nType \"liaison-reg /?\" for usage.")};
  if (words.size() < 2) return syntax;
  command.operation = words[0];
  std::transform(command.operation.begin(), command.operation.end(), command.operation.begin(),
                 Lower);
  if (command.operation != "add" && command.operation != "query" && command.operation != "delete") {
    return syntax;
  }

  std::string_view key = words[1];
  // The root is the text before the first backslash; "HKLM" alone leaves sub_key empty, meaning
  // the root key itself.
  const std::size_t slash = key.find('\\');
  const std::string_view root = key.substr(0, slash);
  if (!EqualNoCase(root, "HKLM") && !EqualNoCase(root, "HKEY_LOCAL_MACHINE")) {
    return Failure{
        Tr("ERROR: Invalid key name: \"{1}\". Liaison keeps HKEY_LOCAL_MACHINE (HKLM) "
           "only.",
           {words[1]})};
  }
  if (slash != std::string_view::npos) {
    // Trailing backslashes are dropped: "HKLM\SOFTWARE\\" gives "SOFTWARE".
    std::string_view sub = key.substr(slash + 1);
    while (!sub.empty() && sub.back() == '\\') sub.remove_suffix(1);
    command.sub_key = sub;
  }

  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Options start with '/' or '-' and need at least one letter, so a lone "/" is a syntax error.
    if (word.size() < 2 || (word[0] != '/' && word[0] != '-')) return syntax;
    const std::string_view option = std::string_view(word).substr(1);
    // The next word is taken as the argument whatever it looks like: "/v /f" names a value called
    // "/f".
    const bool has_argument = i + 1 < words.size();
    // The guards let each option appear once, make /v, /ve and /va exclude one another, allow /va
    // only for delete, /t and /d only for add, and /f for anything but query.
    if (EqualNoCase(option, "v") && has_argument && !command.name && !command.all_values) {
      command.name = words[++i];
    } else if (EqualNoCase(option, "ve") && !command.name && !command.all_values) {
      command.name = "";
    } else if (EqualNoCase(option, "va") && command.operation == "delete" && !command.name &&
               !command.all_values) {
      command.all_values = true;
    } else if (EqualNoCase(option, "t") && has_argument && command.operation == "add" &&
               !command.type) {
      command.type = words[++i];
    } else if (EqualNoCase(option, "d") && has_argument && command.operation == "add" &&
               !command.data) {
      command.data = words[++i];
    } else if (EqualNoCase(option, "f") && command.operation != "query" && !command.force) {
      command.force = true;
    } else {
      return syntax;
    }
  }
  // "add KEY /d DATA" sets the default value, as reg does.
  if (command.operation == "add" && !command.name && command.data) command.name = "";
  // A type with neither a value name nor data has nothing to apply to: "add HKLM\X /t REG_DWORD"
  // is refused, while "add HKLM\X" alone only creates the key.
  if (command.operation == "add" && !command.name && command.type) return syntax;
  return std::nullopt;
}

std::string KeyName(const Command& command) {
  std::string name = "HKEY_LOCAL_MACHINE";
  if (!command.sub_key.empty()) name += "\\" + command.sub_key;
  return name;
}

std::string ValueName(std::string_view name) {
  return name.empty() ? Tr("(Default)") : std::string(name);
}

std::string StatusText(std::int32_t status, const RegeditStore& store) {
  switch (status) {
    case IRegistry::kNotFound:
      return Tr(kNotFoundText);
    case IRegistry::kAccessDenied: {
      std::string text = Tr("ERROR: Access is denied.");
      // Access denied carries the store's own reason, when it gave one, in brackets.
      if (!store.LastProblem().empty()) text += " (" + store.LastProblem() + ")";
      return text;
    }
    case RegeditStore::kBadPathName:
      return Tr("ERROR: Invalid key name.");
    case RegeditStore::kInvalidParameter:
      return Tr("ERROR: Invalid value name: it holds a line break or a zero byte.");
    default:
      // Any other status is shown as its number.
      return Tr("ERROR: The store answered with status {1}.", {std::to_string(status)});
  }
}

// Data of the named type from the words of /d.
std::optional<std::vector<std::uint8_t>> Encode(std::uint32_t type, const std::string& data) {
  std::vector<std::uint8_t> bytes;
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      // "abc" becomes the four bytes a, b, c and a closing zero.
      bytes.assign(data.begin(), data.end());
      bytes.push_back(0);
      return bytes;
    case kRegMultiSz: {
      std::string_view rest = data;
      while (!rest.empty()) {
        // Items are separated by the two characters backslash and 0 typed in /d, not by a zero
        // byte: "a\0b" gives a, 0, b, 0 and the closing 0 of the list; empty data gives the single
        // 0 of an empty list.
        const std::size_t separator = rest.find("\\0");
        const std::string_view item = rest.substr(0, separator);
        bytes.insert(bytes.end(), item.begin(), item.end());
        bytes.push_back(0);
        if (separator == std::string_view::npos) break;
        rest.remove_prefix(separator + 2);
      }
      bytes.push_back(0);
      return bytes;
    }
    case kRegDword: {
      // "0x" alone is not taken as hexadecimal and then fails as decimal on its 'x'.
      const bool hex = data.size() > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
      const std::string digits = hex ? data.substr(2) : data;
      // The digit limits keep the number within 64 bits, so the range check below catches any
      // overflow: "4294967296" has ten digits but is above 0xFFFFFFFF and is refused.
      if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return std::nullopt;
      std::uint64_t number = 0;
      for (const char c : digits) {
        int digit = -1;
        // In decimal only 0 to 9 count, so a sign or a hex letter is refused.
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && Lower(c) >= 'a' && Lower(c) <= 'f') digit = Lower(c) - 'a' + 10;
        if (digit < 0) return std::nullopt;
        number = number * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
      }
      if (number > 0xFFFFFFFFu) return std::nullopt;
      // Least significant byte first: 0x12345678 is stored as 78 56 34 12.
      for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(number >> shift));
      }
      return bytes;
    }
    case kRegBinary:
      // Two hex digits of either case per byte: "0aFF" gives 0A FF; an odd length is refused and
      // empty data gives no bytes.
      if (data.size() % 2 != 0) return std::nullopt;
      for (std::size_t i = 0; i < data.size(); i += 2) {
        unsigned byte = 0;
        for (const char c : data.substr(i, 2)) {
          const char l = Lower(c);
          if (l >= '0' && l <= '9') {
            byte = byte * 16 + static_cast<unsigned>(l - '0');
          } else if (l >= 'a' && l <= 'f') {
            byte = byte * 16 + static_cast<unsigned>(l - 'a' + 10);
          } else {
            return std::nullopt;
          }
        }
        bytes.push_back(static_cast<std::uint8_t>(byte));
      }
      return bytes;
    default:
      // REG_NONE and unknown numbers have no encoding, so add cannot write them.
      return std::nullopt;
  }
}

std::optional<std::uint32_t> TypeNumber(std::string_view name) {
  const std::pair<std::string_view, std::uint32_t> types[] = {
      {"REG_SZ", kRegSz},       {"REG_EXPAND_SZ", kRegExpandSz}, {"REG_BINARY", kRegBinary},
      {"REG_DWORD", kRegDword}, {"REG_MULTI_SZ", kRegMultiSz},
  };
  for (const auto& [text, number] : types) {
    // Names compare case-blind, so "reg_dword" is accepted.
    if (EqualNoCase(name, text)) return number;
  }
  return std::nullopt;
}

std::string TypeName(std::uint32_t type) {
  switch (type) {
    case 0:
      return "REG_NONE";
    case kRegSz:
      return "REG_SZ";
    case kRegExpandSz:
      return "REG_EXPAND_SZ";
    case kRegBinary:
      return "REG_BINARY";
    case kRegDword:
      return "REG_DWORD";
    case kRegMultiSz:
      return "REG_MULTI_SZ";
    default: {
      char text[24];
      // A type number without a name shows in hex: 11 gives "REG_0xb".
      std::snprintf(text, sizeof text, "REG_0x%x", static_cast<unsigned>(type));
      return text;
    }
  }
}

// The data as `reg query` shows it.
std::string Show(const regedit::Value& value) {
  const auto& data = value.data;
  if (value.type == kRegSz || value.type == kRegExpandSz) {
    // The text ends at the first zero byte, or with the data when there is none.
    const auto end = std::find(data.begin(), data.end(), 0);
    return std::string(data.begin(), end);
  }
  if (value.type == kRegMultiSz) {
    std::string text;
    std::size_t start = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (data[i] != 0) continue;
      // Bytes after the last zero are not shown.
      if (i == start) break;  // the empty string that ends the list
      if (!text.empty()) text += "\\0";
      text.append(data.begin() + static_cast<std::ptrdiff_t>(start),
                  data.begin() + static_cast<std::ptrdiff_t>(i));
      start = i + 1;
    }
    return text;
  }
  // Only data of exactly four bytes is shown as a number; a DWORD of another size falls through to
  // hex bytes.
  if (value.type == kRegDword && data.size() == 4) {
    // The last byte is widened to 32 unsigned bits before the shift by 24, since a promoted int
    // would overflow for bytes of 0x80 and above; bytes 78 56 34 12 show as 0x12345678.
    const std::uint32_t number =
        data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(number));
    return text;
  }
  // Every other type shows as upper-case hex pairs without separators.
  std::string text;
  for (const std::uint8_t byte : data) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(byte));
    text += digits;
  }
  return text;
}

std::string ValueLine(std::string_view name, const regedit::Value& value) {
  // Name, type and data separated by four blanks, as reg query lays them out.
  return "    " + ValueName(name) + "    " + TypeName(value.type) + "    " + Show(value);
}

// "y", "yes" (in any case) and any other answer that starts with a "y"
// say yes, and so does one that starts as the word for yes of the user's
// language ("o" of "oui"); blanks around the answer and the CR of a CRLF line
// do not count.
bool Confirm(const std::string& question, std::istream& in, std::ostream& out) {
  out << Tr("{1} (Yes/No)? ", {question}) << std::flush;
  std::string answer;
  // End of input, as with a closed standard input, answers no, so the operation is cancelled
  // rather than forced.
  if (!std::getline(in, answer)) return false;
  const std::size_t first = answer.find_first_not_of(" \t\r");
  if (first == std::string::npos) return false;
  const std::string yes = Tr("Yes");
  const char said = Lower(answer[first]);
  return said == 'y' || (!yes.empty() && said == Lower(yes[0]));
}

// Runs one operation on an opened key.
class Runner {
 public:
  // Holds references only: the Runner must not outlive the command, store and streams given to
  // RunRegCommand.
  Runner(const Command& command, RegeditStore& store, std::istream& in, std::ostream& out,
         std::ostream& err)
      : command_(command), store_(store), in_(in), out_(out), err_(err) {}

  int Add() {
    IRegistry::Key key = 0;
    // CreateKey opens the key or creates it with any missing parents; without a value name the run
    // only makes sure the key exists and reports success.
    if (!Check(store_.CreateKey(IRegistry::kLocalMachine, command_.sub_key, key))) return 1;
    int status = 0;
    if (command_.name) status = SetValue(key, *command_.name);
    // The key is closed on every path once opened, before anything is printed.
    store_.CloseKey(key);
    if (status == 0) out_ << Tr(kDone) << '\n';
    return status;
  }

  int Query() {
    IRegistry::Key key = 0;
    if (!Check(store_.OpenKey(IRegistry::kLocalMachine, command_.sub_key, key))) return 1;
    regedit::KeyListing listing;
    const std::int32_t status = store_.ListKey(key, listing);
    // Closed before the listing's status is checked, so a failed listing does not leave the key
    // open.
    store_.CloseKey(key);
    if (!Check(status)) return 1;
    // The output is built whole and written at the end, so a missing value prints only the error
    // line and not the key's name.
    std::string text = "\n" + KeyName(command_) + "\n";
    if (command_.name) {
      // The value is found case-blind; the line shows the name as the store spells it.
      const auto found =
          std::find_if(listing.values.begin(), listing.values.end(),
                       [&](const auto& named) { return EqualNoCase(named.first, *command_.name); });
      if (found == listing.values.end()) return Fail(Tr(kNotFoundText));
      text += ValueLine(found->first, found->second) + "\n\n";
    } else {
      for (const auto& [name, value] : listing.values) text += ValueLine(name, value) + "\n";
      text += "\n";
      // Subkeys follow the values after a blank line.
      for (const std::string& sub : listing.subkeys) text += sub + "\n";
    }
    out_ << text;
    return 0;
  }

  int Delete() {
    // Refused before the store is touched, so nothing is opened or locked.
    if (!command_.name && !command_.all_values) {
      return Fail(
          Tr("ERROR: Deleting a whole key is not offered; name a value with /v, /ve or /va."));
    }
    IRegistry::Key key = 0;
    if (!Check(store_.OpenKey(IRegistry::kLocalMachine, command_.sub_key, key))) return 1;
    const int status = DeleteValues(key);
    store_.CloseKey(key);
    if (status == 0) out_ << Tr(kDone) << '\n';
    return status;
  }

 private:
  bool Check(std::int32_t status) {
    // Prints the store's status as an error line for anything but success.
    if (status == IRegistry::kSuccess) return true;
    err_ << StatusText(status, store_) << '\n';
    return false;
  }

  int Fail(const std::string& text) {
    err_ << text << '\n';
    return 1;
  }

  int Cancelled() {
    out_ << Tr("The operation was canceled by the user.") << '\n';
    return 1;
  }

  int SetValue(IRegistry::Key key, const std::string& name) {
    // "add HKLM\X /ve" stores an empty REG_SZ: one zero byte.
    const std::string type_name = command_.type.value_or("REG_SZ");
    const auto type = TypeNumber(type_name);
    if (!type) return Fail(Tr("ERROR: Unknown type: \"{1}\".", {type_name}));
    const auto data = Encode(*type, command_.data.value_or(""));
    // The data is checked before any question, so bad data is reported without asking.
    if (!data) {
      return Fail(Tr("ERROR: \"{1}\" is not data of the type {2}.",
                     {command_.data.value_or(""), TypeName(*type)}));
    }
    if (!command_.force) {
      std::uint32_t size = 0;
      // QueryValue without buffers only tells whether the value exists; any status other than
      // success skips the question and leaves SetValue to report.
      if (store_.QueryValue(key, name, nullptr, nullptr, &size) == IRegistry::kSuccess &&
          !Confirm(Tr("Value {1} exists, overwrite", {ValueName(name)}), in_, out_)) {
        return Cancelled();
      }
    }
    return Check(store_.SetValue(key, name, *type, data->data(),
                                 static_cast<std::uint32_t>(data->size())))
               ? 0
               : 1;
  }

  int DeleteValues(IRegistry::Key key) {
    std::vector<std::string> names;
    // With /va the names are listed first; a key without values still asks, then deletes nothing
    // and succeeds.
    if (command_.all_values) {
      regedit::KeyListing listing;
      if (!Check(store_.ListKey(key, listing))) return 1;
      for (const auto& named : listing.values) names.push_back(named.first);
    } else {
      // A named value is not looked up first; if it is missing, DeleteValue's status reports it
      // after the question.
      names.push_back(*command_.name);
    }
    if (!command_.force) {
      const std::string question =
          command_.all_values
              ? Tr("Delete all values under the registry key {1}", {KeyName(command_)})
              : Tr("Delete the registry value {1}", {ValueName(*command_.name)});
      if (!Confirm(question, in_, out_)) return Cancelled();
    }
    for (const std::string& name : names) {
      // Stops at the first failure; values deleted before it stay deleted.
      if (!Check(store_.DeleteValue(key, name))) return 1;
    }
    return 0;
  }

  const Command& command_;
  RegeditStore& store_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace

int RunRegCommand(const std::vector<std::string>& words, RegeditStore& store, std::istream& in,
                  std::ostream& out, std::ostream& err) {
  // Help only as the sole word; anywhere else "/?" goes to Parse and is refused.
  if (words.size() == 1 && (words[0] == "/?" || words[0] == "-?" || words[0] == "--help")) {
    out << Tr(kUsage, {store.Path()});
    return 0;
  }
  Command command;
  if (const auto failure = Parse(words, command)) {
    err << failure->text << '\n';
    return 1;
  }
  Runner runner(command, store, in, out, err);
  try {
    if (command.operation == "add") return runner.Add();
    if (command.operation == "query") return runner.Query();
    // Parse accepted only add, query and delete, so anything else here is delete.
    return runner.Delete();
  } catch (const Error& error) {  // a lock that never came
    err << Tr("ERROR: {1}", {error.what()}) << '\n';
    return 1;
  }
}

}  // namespace liaison
