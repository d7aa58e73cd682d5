// The registry store's text, without files: how values are written, read
// back, and how odd or damaged files are read and kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/RegistryStore.h"

namespace liaison::regedit {
namespace {

// Key name without brackets, as the store functions take it.
constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka";

// Builds a value of the given type number with exactly these bytes, with no terminator added.
Value Bytes(std::uint32_t type, std::string_view bytes) {
  return {type, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}
// Type 1 plus a trailing zero byte, the form these tests expect to be written as a quoted string;
// Text("OK") is the three bytes 4f 4b 00.
Value Text(std::string_view text) {
  Value value = Bytes(1, text);
  value.data.push_back(0);
  return value;
}

// --- Writing values ------------------------------------------------------------

struct FormatCase {
  // One way of writing a value: the label, the value, and the exact lines FormatValue must give
  // for the name "Name".
  const char* what;
  Value value;
  std::vector<std::string> lines;
};

// Makes gtest name a failing case by its label only.
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.what;
}

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

// Checks both directions: the lines written, and that the value read back from a new store has the
// same type and bytes.
TEST_P(FormatTest, WritesTheValueAndReadsBackTheSameBytes) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatValue("Name", c.value), c.lines);
  // An empty text serves as a missing store; WithValue then builds the header and key too.
  const std::string text = WithValue("", kKey, "Name", c.value);
  const auto read = FindValue(text, kKey, "Name");
  ASSERT_TRUE(read.has_value()) << text;
  EXPECT_EQ(read->type, c.value.type);
  EXPECT_EQ(read->data, c.value.data);
}

// Repeats item times times, used to build data long enough to wrap.
std::string Repeat(std::string_view item, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s.append(item);
  return s;
}

// A string is written quoted only when it is type 1, ends in one zero byte and holds no line break
// or other zero; otherwise it becomes hex(1). A dword of four bytes is written in reverse order,
// e.g. 01 02 03 84 as 84030201, and any other length falls back to hex(4). Type 3 uses plain
// "hex:", and other types show their number in hex, so 11 gives hex(b). In the long case the first
// line is 11 + 21 * 3 + 1 = 75 characters with a trailing backslash, then "  ", 18 more bytes and
// the last one.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatTest,
    ::testing::Values(
        FormatCase{"String", Text("OK"), {R"("Name"="OK")"}},
        FormatCase{"EmptyString", Text(""), {R"("Name"="")"}},
        FormatCase{"Escapes", Text(R"(C:\dir "x" \\)"), {R"("Name"="C:\\dir \"x\" \\\\")"}},
        FormatCase{"Utf8AsIs", Text("r\xC3\xA9solution"), {"\"Name\"=\"r\xC3\xA9solution\""}},
        FormatCase{"InvalidUtf8AsIs", Text("\xFF\xFE"), {"\"Name\"=\"\xFF\xFE\""}},
        FormatCase{"NoTerminator", Bytes(1, "OK"), {"\"Name\"=hex(1):4f,4b"}},
        FormatCase{
            "InnerZero", Bytes(1, std::string_view("a\0b\0", 4)), {"\"Name\"=hex(1):61,00,62,00"}},
        FormatCase{"NothingAtAll", Bytes(1, ""), {"\"Name\"=hex(1):"}},
        FormatCase{"LineBreak", Text("a\nb"), {"\"Name\"=hex(1):61,0a,62,00"}},
        FormatCase{"CarriageReturn", Text("a\r"), {"\"Name\"=hex(1):61,0d,00"}},
        FormatCase{
            "Binary", Bytes(3, std::string_view("\0\x01\xff", 3)), {"\"Name\"=hex:00,01,ff"}},
        FormatCase{"Dword", Bytes(4, "\x01\x02\x03\x84"), {"\"Name\"=dword:84030201"}},
        FormatCase{"ShortDword", Bytes(4, "\x01\x02"), {"\"Name\"=hex(4):01,02"}},
        FormatCase{"ExpandString",
                   Bytes(2, std::string_view("%A%\0", 4)),
                   {"\"Name\"=hex(2):25,41,25,00"}},
        FormatCase{"TypeAbove9", Bytes(11, "\x07"), {"\"Name\"=hex(b):07"}},
        FormatCase{"LongDataOnSeveralLines",
                   Bytes(3, Repeat("\xAB", 40)),
                   {"\"Name\"=hex:" + Repeat("ab,", 21) + "\\", "  " + Repeat("ab,", 18) + "ab"}}),
    [](const auto& info) { return std::string(info.param.what); });

// The empty name is the default value, written as @. In names, quote and backslash are escaped and
// ] is kept as is.
TEST(FormatTest, DefaultValueAndOddNames) {
  EXPECT_EQ(FormatValue("", Text("x")), std::vector<std::string>{R"(@="x")"});
  EXPECT_EQ(FormatValue("a\"b\\c]", Text("x")), std::vector<std::string>{R"("a\"b\\c]"="x")"});
  const std::string text = WithValue("", kKey, "a\"b\\c]", Text("x"));
  // The name is found whatever its case, escapes and all.
  EXPECT_EQ(FindValue(text, kKey, "A\"B\\C]"), Text("x"));
}

// 900 bytes of type 7 must wrap into more than ten lines, none longer than 80 characters, and
// still read back whole.
TEST(FormatTest, EveryLineOfLongDataStaysShort) {
  const Value value = Bytes(7, Repeat("\x01\x02\x03", 300));
  const std::vector<std::string> lines = FormatValue("Name", value);
  ASSERT_GT(lines.size(), 10u);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(FindValue(WithValue("", kKey, "Name", value), kKey, "Name"), value);
}

// --- A new store and changes to it -------------------------------------------------

TEST(StoreTextTest, NewStoreHasTheHeaderAndTheKey) {
  // On an empty text WithKey writes the header, a blank line and the key block.
  const std::string text = WithKey("", kKey);
  EXPECT_EQ(text, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n");
  // Adding a key already there, in any case, leaves the text unchanged.
  EXPECT_EQ(WithKey(text, "hkey_local_machine\\software\\MOVELKA"), text);
  const std::string with_values =
      WithValue(WithValue(text, kKey, "PasAff", Text("OK")), kKey, "RES_ORIGINE", Text(""));
  EXPECT_EQ(with_values,
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"PasAff\"=\"OK\"\n"
            "\"RES_ORIGINE\"=\"\"\n");
}

// A key that is missing goes at the end after a blank line, its value following.
TEST(StoreTextTest, ValueOfAMissingKeyAddsTheKeyAfterABlankLine) {
  const std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"A\"=\"1\"\n";
  EXPECT_EQ(WithValue(text, kKey, "PasAff", Text("OK")),
            text + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"PasAff\"=\"OK\"\n");
}

// A key counts as present when a block names it or any key below it, but a name that is only a
// prefix of a part, or a deeper key, does not count.
TEST(StoreTextTest, KeysAreFoundWithAnyCaseAndThroughTheirChildren) {
  const std::string text = "REGEDIT4\n\n[hkey_local_machine\\software\\movelka\\Sub]\n";
  EXPECT_TRUE(HasKey(text, kKey));
  EXPECT_TRUE(HasKey(text, "HKEY_LOCAL_MACHINE\\SOFTWARE"));
  EXPECT_TRUE(HasKey(text, "HKEY_LOCAL_MACHINE\\SOFTWARE\\MOVELKA\\SUB"));
  EXPECT_FALSE(HasKey(text, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Move"));
  EXPECT_FALSE(HasKey(text, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\\Sub\\Deeper"));
  EXPECT_FALSE(HasKey(text, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\\Su"));
  // A parent known only through its child gets its own block for a value.
  const std::string changed = WithValue(text, "HKEY_LOCAL_MACHINE\\SOFTWARE", "V", Text("1"));
  // A value for such a parent gets a new block of its own at the end.
  EXPECT_EQ(changed, text + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"V\"=\"1\"\n");
}

// The line is replaced where it stands, keeping the name spelled as in the file.
TEST(StoreTextTest, ChangedValueTakesThePlaceOfTheOldOneAndKeepsItsSpelling) {
  const std::string text =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"pasaff\"=\"no\"\n"
      "\"RES_ORIGINE\"=\"800x600x16\"\n";
  EXPECT_EQ(WithValue(text, kKey, "PasAff", Text("OK")),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"pasaff\"=\"OK\"\n"
            "\"RES_ORIGINE\"=\"800x600x16\"\n");
}

// The new line follows the last non-blank line of the block (here the comment), before the blank
// lines leading to the next key.
TEST(StoreTextTest, NewValueGoesBeforeTheBlankLinesAndTheNextKey) {
  const std::string text =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"A\"=\"1\"\n; note\n\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"B\"=\"2\"\n";
  EXPECT_EQ(WithValue(text, kKey, "C", Text("3")),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"A\"=\"1\"\n; note\n"
            "\"C\"=\"3\"\n\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"B\"=\"2\"\n");
}

// Continuation lines ending in a backslash belong to the value; the whole value is read as one and
// replaced by one line.
TEST(StoreTextTest, MultiLineValueIsReplacedWhole) {
  const std::string text =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"Bin\"=hex:01,02,\\\n  03,\\\n"
      "  04\n\"After\"=\"x\"\n";
  EXPECT_EQ(FindValue(text, kKey, "Bin"), Bytes(3, "\x01\x02\x03\x04"));
  EXPECT_EQ(WithValue(text, kKey, "Bin", Text("OK")),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"Bin\"=\"OK\"\n"
            "\"After\"=\"x\"\n");
}

// A last line that lost the "\n" of its line end keeps a lone "\r": the
// file's lines keep one kind of end, and the same write again changes
// nothing.
TEST(StoreTextTest, LastLineEndingInALoneCarriageReturn) {
  // Key line with brackets, used to build the expected texts.
  const std::string kHead = std::string("[") + kKey + "]";
  const struct {
    std::string before, after;
  } cases[] = {
      {"REGEDIT4\r", "REGEDIT4\r\n\r\n" + kHead + "\r\n\"B\"=\"2\"\r\n"},
      {"REGEDIT4\r\n\r\n" + kHead + "\r\n\"A\"=\"1\"\r",
       "REGEDIT4\r\n\r\n" + kHead + "\r\n\"A\"=\"1\"\r\n\"B\"=\"2\"\r\n"},
      {"REGEDIT4\n\n" + kHead + "\n\"A\"=\"1\"\r",
       "REGEDIT4\n\n" + kHead + "\n\"A\"=\"1\"\n\"B\"=\"2\"\n"},
  };
  // Each case adds B; a header-only file gains the blank line and the key block.
  for (const auto& c : cases) {
    const std::string once = WithValue(c.before, kKey, "B", Text("2"));
    EXPECT_EQ(once, c.after) << c.before;
    // Writing the same value a second time must give the same text.
    EXPECT_EQ(WithValue(once, kKey, "B", Text("2")), once) << c.before;
    // Only texts that already hold A are checked for A both before and after.
    if (c.before.find("\"A\"") != std::string::npos) {
      EXPECT_EQ(FindValue(c.before, kKey, "A"), Text("1")) << c.before;
      EXPECT_EQ(FindValue(once, kKey, "A"), Text("1")) << c.before;
    }
  }
}

// Blocks of the same key in other cases, and repeated names, are all part of the key; the last one
// read wins.
TEST(StoreTextTest, LastOfRepeatedValuesAndBlocksCounts) {
  const std::string text =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"A\"=\"first\"\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"A\"=\"other\"\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\MOVELKA]\n\"a\"=\"second\"\n";
  // "second" from the last block wins over "first".
  EXPECT_EQ(FindValue(text, kKey, "A"), Text("second"));
  // The change goes to the line that won, in the last block, leaving earlier copies alone.
  EXPECT_EQ(WithValue(text, kKey, "A", Text("third")),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"A\"=\"first\"\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"A\"=\"other\"\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\MOVELKA]\n\"a\"=\"third\"\n");
}

// A value before any key and one in a "[-...]" block belong to no key.
TEST(StoreTextTest, ValuesOutsideTheirKeyAreNotSeen) {
  const std::string text =
      "REGEDIT4\n\"A\"=\"before any key\"\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n"
      "\"B\"=\"in a deleted block\"\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"C\"=-\n";
  EXPECT_FALSE(FindValue(text, kKey, "A"));
  EXPECT_FALSE(FindValue(text, kKey, "B"));
  EXPECT_FALSE(FindValue(text, kKey, "C"));  // "=-" deletes a value
  // The deleting line "C"=- is replaced by the new value in place.
  EXPECT_EQ(
      WithValue(text, kKey, "C", Text("set")),
      "REGEDIT4\n\"A\"=\"before any key\"\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n"
      "\"B\"=\"in a deleted block\"\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"C\"=\"set\"\n");
}

// Reads forms written by hand or by regedit: CRLF ends, @ for the default, upper-case hex in a
// dword, hex(2) data, spaces around = and trailing blanks, and a backslash that escapes nothing.
TEST(StoreTextTest, ReadsTheFormsThatRegeditWrites) {
  const std::string text =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\r\n@=\"default\"\r\n"
      "\"D\"=dword:0000002A\r\n\"E\"=hex(2):25,00\r\n  \"Spaced\" = \"x\" \t\r\n"
      "\"Odd\"=\"back\\slash\"\r\n";
  EXPECT_EQ(FindValue(text, kKey, ""), Text("default"));
  // Name lookup ignores case; dword:0000002A is read as four bytes, lowest first.
  EXPECT_EQ(FindValue(text, kKey, "d"), Bytes(4, std::string_view("\x2A\0\0\0", 4)));
  EXPECT_EQ(FindValue(text, kKey, "E"), Bytes(2, std::string_view("%\0", 2)));
  EXPECT_EQ(FindValue(text, kKey, "Spaced"), Text("x"));
  // A backslash before an ordinary letter is kept as a literal backslash.
  EXPECT_EQ(FindValue(text, kKey, "Odd"), Text("back\\slash"));
}

// --- Odd and damaged files -------------------------------------------------------------

struct OddCase {
  // One odd file and what value A of the key reads as in it, or nullopt when the file gives no
  // readable A.
  const char* what;
  std::string text;
  std::optional<Value> a;  // what "A" of the key reads as
};

// Makes gtest name a failing case by its label only.
void PrintTo(const OddCase& c, std::ostream* os) {
  *os << c.what;
}

// Table-driven over odd or damaged store texts.
class OddStoreTest : public ::testing::TestWithParam<OddCase> {};

// A new value leaves every other byte of the file as it was: the file with the
// value's line taken out again starts with the file as it was, and what
// follows is at most a line end for a last line that had none and a new
// block for the key.
TEST_P(OddStoreTest, ReadsWhatItCanAndKeepsEveryOtherByte) {
  // Whatever the file, A reads as the case says, both before and after adding another value.
  const OddCase& c = GetParam();
  // In the Garbage case every A line is malformed, so none is read.
  EXPECT_EQ(FindValue(c.text, kKey, "A"), c.a);

  // Adding a value must not change how A reads.
  const std::string changed = WithValue(c.text, kKey, "Added", Text("new"));
  EXPECT_EQ(FindValue(changed, kKey, "Added"), Text("new"));
  EXPECT_EQ(FindValue(changed, kKey, "A"), c.a);

  // The file's line end; a text without "\n" whose last line ends with a lone
  // "\r" has lost the "\n" of a "\r\n".
  const std::size_t first_end = c.text.find('\n');
  // The end is CRLF when the first "\n" has a "\r" before it; in "REGEDIT4\r\n" the "\n" at index
  // 9 follows a "\r" at 8. Without any "\n", a text ending in "\r" counts as CRLF.
  const bool crlf = first_end == std::string::npos ? c.text.ends_with('\r')
                                                   : first_end > 0 && c.text[first_end - 1] == '\r';
  const std::string end = crlf ? "\r\n" : "\n";
  // Such a last line is kept with the file's whole line end.
  std::string kept = c.text;
  // A lone "\r" at the very end is expected to be completed to the file's full line end.
  if (kept.ends_with('\r')) {
    kept.pop_back();
    kept += end;
  }
  // The added line uses the file's own line end, so finding and erasing it gives back the file
  // around it.
  const std::string line = "\"Added\"=\"new\"" + end;
  const std::size_t at = changed.find(line);
  ASSERT_NE(at, std::string::npos) << changed;
  std::string restored = changed;
  restored.erase(at, line.size());
  // Everything before the added line must be the file byte for byte.
  ASSERT_TRUE(restored.starts_with(kept)) << restored;
  const std::string tail = restored.substr(kept.size());
  const std::string block = std::string("[") + kKey + "]" + end;
  // The tail may be empty, a line end for a last line that had none, the new key block, or that
  // block after one or two line ends; an empty file may also gain the header.
  EXPECT_TRUE(tail.empty() || tail == end || tail == block || tail == end + block ||
              tail == end + end + block ||
              (c.text.empty() && tail == "REGEDIT4" + end + end + block))
      << tail;
}

// A text with the zero bytes that its literal holds.
template <std::size_t N>
std::string Raw(const char (&literal)[N]) {
  // N - 1 drops the literal's closing zero while keeping any inner zeros, which a plain const
  // char* constructor would stop at.
  return std::string(literal, N - 1);
}

// Key line with brackets, used to build the odd files.
const std::string kHead = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]";

// The odd files include CRLF text, no header, no final line end, garbage lines, zero bytes, a line
// of one MiB, invalid UTF-8, lone "\r" line ends, a continuation at the end or into a key line, an
// empty text, only line ends, and UTF-16 text. In the files with lone "\r" ends or a broken
// continuation A is not read.
INSTANTIATE_TEST_SUITE_P(
    Files, OddStoreTest,
    ::testing::Values(
        OddCase{"Crlf", "REGEDIT4\r\n\r\n" + kHead + "\r\n\"A\"=\"1\"\r\n", Text("1")},
        OddCase{"NoHeader", kHead + "\n\"A\"=\"1\"\n", Text("1")},
        OddCase{"NoFinalLineEnd", "REGEDIT4\n\n" + kHead + "\n\"A\"=\"1\"", Text("1")},
        OddCase{"NoFinalLineEndCrlf", "REGEDIT4\r\n\r\n" + kHead + "\r\n\"A\"=\"1\"", Text("1")},
        OddCase{"Garbage",
                "REGEDIT4\n\n" + kHead +
                    "\n}}garbage{{\n\"A\"=\"unterminated\n\"A\"=oops\n"
                    "\"A\"=hex:zz\n\"A\"=\"1\" trailing\n=\"no name\"\n[\n]\n",
                std::nullopt},
        OddCase{"NulBytes", "REGEDIT4\n\n" + kHead + Raw("\n\0\0junk\0\n\"A\"=\"x\0y\"\n"),
                Bytes(1, std::string_view("x\0y\0", 4))},
        OddCase{"HugeLine",
                "REGEDIT4\n\n" + kHead + "\n; " + std::string(1 << 20, 'x') + "\n\"A\"=\"1\"\n",
                Text("1")},
        OddCase{"InvalidUtf8", "REGEDIT4\n\n" + kHead + "\n\xC3\x28\xFF\n\"A\"=\"\xFE\"\n",
                Text("\xFE")},
        OddCase{"LoneCarriageReturns", "REGEDIT4\r\r" + kHead + "\r\"A\"=\"1\"\r", std::nullopt},
        OddCase{"ContinuationAtTheEnd", "REGEDIT4\n\n" + kHead + "\n\"A\"=hex:01,\\", std::nullopt},
        OddCase{"ContinuationIntoGarbage", "REGEDIT4\n\n" + kHead + "\n\"A\"=hex:01,\\\n[other]\n",
                std::nullopt},
        OddCase{"Empty", "", std::nullopt}, OddCase{"OnlyLineEnds", "\n\n\n", std::nullopt},
        OddCase{"Utf16Bom", Raw("\xFF\xFEW\0i\0n\0"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace liaison::regedit
