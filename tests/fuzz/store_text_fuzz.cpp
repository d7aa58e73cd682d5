// The text of the registry store: a value set into any text, then reads of
// it and of other values.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Properties.h"
#include "platform/posix/RegistryStore.h"

namespace {

using liaison::fuzz::Check;
namespace regedit = liaison::regedit;

// A key path as the store accepts one: under HKEY_LOCAL_MACHINE, parts that
// are not empty, no line break or NUL, and no leading "-" (which would read
// as a deletion).
std::string KeyPath(FuzzedDataProvider& input) {
  std::string path = "HKEY_LOCAL_MACHINE";
  const int parts = input.ConsumeIntegralInRange(1, 3);
  for (int i = 0; i < parts; ++i) {
    std::string part = input.ConsumeRandomLengthString(12);
    std::erase_if(part, [](char c) { return c == '\n' || c == '\r' || c == '\0' || c == '\\'; });
    if (part.empty()) part = "K";
    path.append(1, '\\').append(part);
  }
  return path;
}

// A value name as the store accepts one: no line break or NUL.
std::string ValueName(FuzzedDataProvider& input) {
  std::string name = input.ConsumeRandomLengthString(16);
  std::erase_if(name, [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
  return name;
}

regedit::Value MakeValue(FuzzedDataProvider& input) {
  static constexpr std::uint32_t kTypes[] = {1, 1, 1, 2, 3, 4, 7, 0x4000};
  regedit::Value value;
  value.type = input.PickValueInArray(kTypes);
  const std::string bytes = input.ConsumeRandomLengthString(value.type == 1 ? 24 : 120);
  value.data.assign(bytes.begin(), bytes.end());
  if (value.type == 1 && input.ConsumeBool()) value.data.push_back(0);  // as the program sets them
  return value;
}

// One line as a plain string: one terminating zero, no line break inside.
bool OneLineString(const regedit::Value& value) {
  if (value.type != 1 || value.data.empty() || value.data.back() != 0) return false;
  for (std::size_t i = 0; i + 1 < value.data.size(); ++i) {
    if (value.data[i] == 0 || value.data[i] == '\n' || value.data[i] == '\r') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string key = KeyPath(input);
  const std::string name = ValueName(input);
  const regedit::Value value = MakeValue(input);
  const std::string other_key = KeyPath(input);
  const std::string other_name = ValueName(input);
  const bool with_key_first = input.ConsumeBool();
  const std::string before = input.ConsumeRemainingBytesAsString();

  // As the store does it: the key is opened (created) first, then set.
  liaison::fuzz::Context() = "key [" + key + "] name [" + name + "] type " +
                             std::to_string(value.type) + " value [" +
                             std::string(value.data.begin(), value.data.end()) + "]";
  const std::string opened = with_key_first ? regedit::WithKey(before, key) : before;
  if (with_key_first) {
    Check(regedit::HasKey(opened, key), "the opened key is not there", before, opened);
    Check(regedit::WithKey(opened, key) == opened, "opening the key again changed the file", before,
          opened);
  }
  const std::string after = regedit::WithValue(opened, key, name, value);
  Check(regedit::HasKey(after, key), "the value's key is not there", before, after);

  Check(liaison::fuzz::KeepsEndings(before, after), "the write mixed the kinds of line end", before,
        after);
  // A write then a read gives the value.
  Check(regedit::FindValue(after, key, name) == value, "the value does not read back", before,
        after);
  // An identical second write changes nothing.
  Check(regedit::WithValue(after, key, name, value) == after, "a second write changed the file",
        before, after);
  // Replacing a one-line value with a one-line value changes that line only.
  const auto old = regedit::FindValue(opened, key, name);
  if (old && OneLineString(*old) && OneLineString(value)) {
    const auto diff = liaison::fuzz::Differ(opened, after);
    Check(liaison::fuzz::LineBreaks(diff.removed) == 0 &&
              liaison::fuzz::LineBreaks(diff.inserted) == 0,
          "replacing a value changed more than its line", opened, after);
  }
  // Other values read as before.
  if (!(liaison::fuzz::SameNameIgnoringCase(other_key, key) &&
        liaison::fuzz::SameNameIgnoringCase(other_name, name))) {
    Check(regedit::FindValue(before, other_key, other_name) ==
              regedit::FindValue(after, other_key, other_name),
          "another value reads differently", before, after);
  }
  return 0;
}
