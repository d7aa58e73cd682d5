// The profile rules over the text of an INI file: what reads give, what
// writes leave in the file (byte for byte), and bad input.
#include "platform/ini/ProfileText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace liaison::profile_text {
namespace {

using namespace std::string_literals;

// A read into a buffer of `size` bytes: the count and the bytes up to and
// including the terminator at that count.
struct Got {
  // The value Read returned for this call.
  std::uint32_t count;
  // The buffer from its first byte up to and including the byte at index `count`, so a test sees
  // both the text and whether a NUL sits where the count says it ends.
  std::string bytes;
};

// Runs Read over a buffer that is 8 bytes longer than the `size` it is told, so a write past
// `size` would land in bytes the test can see. Every byte starts as 0x7f, which tells bytes Read
// never touched apart from NULs it wrote.
Got ReadText(std::optional<std::string_view> text, std::string_view section,
             std::optional<std::string_view> key, std::string_view def, std::uint32_t size) {
  std::vector<char> buffer(size + 8, '\x7f');
  const std::uint32_t n = Read(text, section, key, def, buffer.data(), size);
  // Copies count + 1 bytes, capped at the buffer's length. With size 0, Read returns 0 and the
  // copy is the single untouched "\x7f" byte, which proves nothing was written.
  return {n, std::string(buffer.data(), std::min<std::size_t>(n + 1, buffer.size()))};
}

// Reads with the default "<default>", so a missing key shows up as that text. A buffer of 145
// bytes holds at most 144 bytes of value, as LongValuesAreCutToTheBuffer shows.
std::string Value(std::string_view text, std::string_view section, std::string_view key,
                  std::uint32_t size = 145) {
  const Got got = ReadText(text, section, key, "<default>", size);
  // Drops the terminator at index `count` and keeps only the value.
  return got.bytes.substr(0, got.count);
}

// --- Reads -------------------------------------------------------------------

struct ReadCase {
  // The label streamed into each failure message.
  const char* what;
  std::string text;
  std::string section;
  // std::nullopt asks for the list of key names rather than for one value.
  std::optional<std::string> key;
  std::string def;
  std::uint32_t size;
  // The return value expected from Read.
  std::uint32_t count;
  std::string bytes;  // up to and including the terminator at `count`
};

class Reads : public testing::TestWithParam<ReadCase> {};

TEST_P(Reads, GiveWhatTheWindowsRulesSay) {
  const ReadCase& c = GetParam();
  // Read takes std::optional<std::string_view>, so the owned key is viewed here. The view points
  // into the case, which outlives the call.
  std::optional<std::string_view> key;
  if (c.key) key = *c.key;
  const Got got = ReadText(c.text, c.section, key, c.def, c.size);
  EXPECT_EQ(got.count, c.count) << c.what;
  EXPECT_EQ(got.bytes, c.bytes) << c.what;
}

// A CRLF file with one case for each rule in the table below. "[applications]" differs from
// "[Applications]" only in case, so it names the same section a second time.
const std::string kFile =
    "; a comment\r\n"
    "[Applications]\r\n"
    "  APPLICATION_NAME =  Movelka  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Unbalanced=\"x'\r\n"
    "Empty=\r\n"
    ";Commented=1\r\n"
    "NoEquals\r\n"
    "\r\n"
    "[applications]\r\n"
    "Second=2\r\n";

// Literals that hold a NUL end in `s`. Without it, the std::string would be built from a const
// char* and would stop at the first NUL. In the full key list of kFile, the count 48 is
// 17+7+7+11+6: each of the five names plus its NUL, but not the final NUL. In the 16-byte cut,
// size - 2 = 14 bytes hold "name1\0name2\0na", and the terminator falls at index 14.
INSTANTIATE_TEST_SUITE_P(
    Table, Reads,
    testing::Values(
        ReadCase{"names match blind to case and blanks", kFile, " APPLICATIONS ",
                 " application_name ", "d", 145, 7, "Movelka\0"s},
        ReadCase{"double quotes go", kFile, "Applications", "Quoted", "d", 145, 10,
                 "  spaced  \0"s},
        ReadCase{"single quotes go", kFile, "Applications", "Single", "d", 145, 1, "x\0"s},
        ReadCase{"unmatched quotes stay", kFile, "Applications", "Unbalanced", "d", 145, 3,
                 "\"x'\0"s},
        ReadCase{"an empty value is no default", kFile, "Applications", "Empty", "d", 145, 0,
                 "\0"s},
        ReadCase{"a line without = reads as missing", kFile, "Applications", "NoEquals", "d", 145,
                 1, "d\0"s},
        ReadCase{"only the first section of a name is searched", kFile, "Applications", "Second",
                 "d", 145, 1, "d\0"s},
        ReadCase{"missing section", kFile, "Other", "APPLICATION_NAME", "d", 145, 1, "d\0"s},
        ReadCase{"trailing spaces of the default go", kFile, "Other", "k", "dflt   ", 145, 4,
                 "dflt\0"s},
        ReadCase{"a default of spaces keeps one", kFile, "Other", "k", "   ", 145, 1, " \0"s},
        ReadCase{"other trailing blanks of the default stay", kFile, "Other", "k", "d\t", 145, 2,
                 "d\t\0"s},
        ReadCase{"a buffer of one byte", kFile, "Applications", "Single", "d", 1, 0, "\0"s},
        ReadCase{"a buffer of no byte is left alone", kFile, "Applications", "Single", "d", 0, 0,
                 "\x7f"},
        ReadCase{"key names skip comments and lines without =", kFile, "Applications", std::nullopt,
                 "", 1024, 48, "APPLICATION_NAME\0Quoted\0Single\0Unbalanced\0Empty\0\0"s},
        ReadCase{"the section of a key list is compared as given", kFile, " Applications ",
                 std::nullopt, "", 1024, 0, "\0"s},
        ReadCase{"no keys give the default", kFile, "Other", std::nullopt, "none", 1024, 4,
                 "none\0"s},
        // Windows: a list too long for the buffer is cut to size - 2 bytes and
        // ends with two NULs (name1 name2 name4 into 16 bytes).
        ReadCase{"key list cut inside a name", "[s]\nname1=1\nname2=2\nname4=4\n", "s",
                 std::nullopt, "", 16, 14, "name1\0name2\0na\0"s},
        ReadCase{"key list that just fits", "[s]\nname1=1\nname2=2\nname4=4\n", "s", std::nullopt,
                 "", 20, 18, "name1\0name2\0name4\0\0"s},
        ReadCase{"key list one byte short keeps all names but counts size - 2",
                 "[s]\nname1=1\nname2=2\nname4=4\n", "s", std::nullopt, "", 19, 17,
                 "name1\0name2\0name4\0"s},
        ReadCase{"lines before the first section have the empty name", "top=1\n[S]\nk=2\n", "",
                 "top", "d", 145, 1, "1\0"s},
        ReadCase{"a section line is found by its last ]", "[A]x]\nq=2\n", "A]x", "q", "d", 145, 1,
                 "2\0"s},
        ReadCase{"a line of [ without ] is an entry", "[S]\n[abc=1\n", "S", "[abc", "d", 145, 1,
                 "1\0"s},
        ReadCase{"LF only, no final newline", "[S]\nk=v", "S", "k", "d", 145, 1, "v\0"s},
        ReadCase{"blanks include tab, CR and ^Z", "\x1a[S]\t\r\n\tk\x1a=\x1a v\t\r\n", "S", "k",
                 "d", 145, 1, "v\0"s},
        ReadCase{"a UTF-8 byte order mark is skipped", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "d", 145,
                 1, "v\0"s},
        ReadCase{"a NUL ends a value", "[S]\nk=a\0b\n"s, "S", "k", "d", 145, 1, "a\0"s},
        ReadCase{"a NUL ends a name", "[S]\nk\0junk=v\n"s, "S", "k", "d", 145, 1, "v\0"s},
        ReadCase{"an empty file gives the default", "", "S", "k", "d", 145, 1, "d\0"s}),
    [](const testing::TestParamInfo<ReadCase>& info) {
      // gtest names may hold only letters, digits and underscores, so the index names each case
      // and `what` stays in the failure message.
      return "Case" + std::to_string(info.index);
    });

TEST(ReadTest, MissingFileGivesTheDefaultAndNoKeys) {
  // A std::nullopt text stands for a file that does not exist.
  EXPECT_EQ(ReadText(std::nullopt, "S", "k", "dflt", 145).bytes, "dflt\0"s);
  EXPECT_EQ(ReadText(std::nullopt, "S", std::nullopt, "", 1024).bytes, "\0"s);
}

// A 200-byte value meets a 145-byte buffer, bare and in quotes.
TEST(ReadTest, LongValuesAreCutToTheBuffer) {
  const std::string value(200, 'v');
  // Both forms give 144 bytes of 'v': the quotes are dropped before the cut, not counted in it.
  for (const std::string& text : {"[S]\nk=" + value + "\n", "[S]\nk=\"" + value + "\"\n"}) {
    const Got got = ReadText(text, "S", "k", "", 145);
    EXPECT_EQ(got.count, 144u);
    EXPECT_EQ(got.bytes, std::string(144, 'v') + '\0');
  }
  // The default is cut the same way.
  EXPECT_EQ(ReadText("", "S", "k", value, 145).bytes, std::string(144, 'v') + '\0');
  // A quoted value that fits once its quotes are gone is not cut.
  EXPECT_EQ(ReadText("[S]\nk=\"abcde\"\n", "S", "k", "", 6).bytes, "abcde\0"s);
}

// --- UTF-8 cuts -------------------------------------------------------------

TEST(Utf8Cut, NeverSplitsACharacter) {
  // "é" is 2 bytes, "€" 3, "𝄞" 4: every cut point inside one moves before it.
  const std::string value = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
  // Each buffer size paired with the longest whole-character prefix that fits in size - 1 bytes.
  // Size 3 leaves 2 bytes, and "a" plus the first byte of "é" would split it, so only "a" stays.
  // Size 10 leaves 9 bytes, but "𝄞" would need bytes 7 to 10, so the cut stays at 6 bytes.
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {1, ""},
      {2, "a"},
      {3, "a"},
      {4, "a\xC3\xA9"},
      {5, "a\xC3\xA9"},
      {6, "a\xC3\xA9"},
      {7, "a\xC3\xA9\xE2\x82\xAC"},
      {8, "a\xC3\xA9\xE2\x82\xAC"},
      {9, "a\xC3\xA9\xE2\x82\xAC"},
      {10, "a\xC3\xA9\xE2\x82\xAC"},
      {11, value}};
  // The same sizes are checked on a value read from the file and on the default of a missing file,
  // which is cut the same way.
  for (const auto& [size, want] : expected) {
    EXPECT_EQ(Value("[S]\nk=" + value + "\n", "S", "k", size), want) << "size " << size;
    EXPECT_EQ(ReadText(std::nullopt, "S", "k", value, size).bytes, want + '\0') << size;
  }
}

TEST(Utf8Cut, KeyListCutKeepsWholeCharacters) {
  // "aé" and "€€": cut at 5 bytes of the list the second name would end in
  // the middle of a "€"; the name is cut before it instead.
  const std::string text = "[S]\na\xC3\xA9=1\n\xE2\x82\xAC\xE2\x82\xAC=2\n";
  // Size 7 allows 5 bytes of list. "aé\0" takes 4, and one more byte would split the first "€", so
  // no part of the second name fits. The count is 4, and the closing NUL sits at index 4.
  const Got got = ReadText(text, "S", std::nullopt, "", 7);
  EXPECT_EQ(got.count, 4u);
  EXPECT_EQ(got.bytes, "a\xC3\xA9\0\0"s);
  // Size 9 allows 7 bytes: "aé\0" plus one whole "€" is exactly 7.
  const Got wider = ReadText(text, "S", std::nullopt, "", 9);
  EXPECT_EQ(wider.count, 7u);
  EXPECT_EQ(wider.bytes, "a\xC3\xA9\0\xE2\x82\xAC\0"s);
}

// Bytes that form no character are not moved back over. With size 4, all three bytes of room are
// used.
TEST(Utf8Cut, InvalidBytesAreCutWhereTheBufferEnds) {
  // Stray continuation bytes and a lead byte without its continuation are no
  // characters: the cut falls at size - 1 bytes.
  EXPECT_EQ(Value("[S]\nk=\x80\x80\x80\x80\x80\x80\n", "S", "k", 4), "\x80\x80\x80");
  // "\xC3" lacks its continuation byte, so it counts as a lone byte and is kept at the edge.
  EXPECT_EQ(Value("[S]\nk=ab\xC3xy\n", "S", "k", 4), "ab\xC3");
  // Size 5 leaves 4 bytes. "a" and "é" are whole, and the stray "\x80" fills the fourth byte.
  EXPECT_EQ(Value("[S]\nk=a\xC3\xA9\x80\x80\n", "S", "k", 5), "a\xC3\xA9\x80");
}

// --- Writes -------------------------------------------------------------------

struct WriteCase {
  const char* what;
  // std::nullopt stands for a file that does not exist yet.
  std::optional<std::string> before;
  std::string section;
  std::string key;
  std::string value;
  std::string after;
};

class Writes : public testing::TestWithParam<WriteCase> {};

TEST_P(Writes, ChangeOnlyWhatTheyMust) {
  const WriteCase& c = GetParam();
  std::optional<std::string_view> before;
  if (c.before) before = *c.before;
  // Write takes the old text and returns the whole new file text.
  const std::string after = Write(before, c.section, c.key, c.value);
  EXPECT_EQ(after, c.after) << c.what;
  // And the written value reads back (values here have no quotes or blanks).
  EXPECT_EQ(Value(after, c.section, c.key), c.value) << c.what;
}

// In "mixed endings", the line end of the file's first line is the one given to new lines,
// whatever later lines use. A replaced value keeps its line's spacing and its own line end.
INSTANTIATE_TEST_SUITE_P(
    Table, Writes,
    testing::Values(
        WriteCase{"a missing file is created", std::nullopt, "APPLICATIONS", "RES_ORIGINE",
                  "800x600x16", "[APPLICATIONS]\nRES_ORIGINE=800x600x16\n"},
        WriteCase{"an empty file gets the section", "", "S", "k", "v", "[S]\nk=v\n"},
        WriteCase{"a value is replaced in place, spacing and CRLF kept",
                  "; c\r\n[S]\r\n  k =  old  \r\nj=1\r\n", "s", "K", "new",
                  "; c\r\n[S]\r\n  k =  new  \r\nj=1\r\n"},
        WriteCase{"a value with NUL bytes is replaced whole", "[S]\nk=a\0b\nz=1\n"s, "S", "k", "c",
                  "[S]\nk=c\nz=1\n"},
        WriteCase{"an empty value is written", "[S]\nk=1\n", "S", "k", "", "[S]\nk=\n"},
        WriteCase{"a new key follows the section's last entry, before blank lines and comments",
                  "[S]\nk=1\n\n; about T\n[T]\nt=1\n", "S", "j", "2",
                  "[S]\nk=1\nj=2\n\n; about T\n[T]\nt=1\n"},
        WriteCase{"a new key in a section without entries follows its header", "[S]\n\n[T]\n", "S",
                  "k", "1", "[S]\nk=1\n\n[T]\n"},
        WriteCase{"a new key in a CRLF file ends with CRLF", "[S]\r\nk=1\r\n", "S", "j", "2",
                  "[S]\r\nk=1\r\nj=2\r\n"},
        WriteCase{"mixed endings: the first line's is used", "[S]\nk=1\r\n", "S", "j", "2",
                  "[S]\nk=1\r\nj=2\n"},
        WriteCase{"mixed endings, first line CRLF", "[S]\r\nk=1\n", "T", "j", "2",
                  "[S]\r\nk=1\n[T]\r\nj=2\r\n"},
        WriteCase{"no final newline: one comes before the new key", "[S]\r\nk=1", "S", "j", "2",
                  "[S]\r\nk=1\r\nj=2\r\n"},
        WriteCase{"no final newline: a replaced value adds none", "[S]\nk=1", "S", "k", "2",
                  "[S]\nk=2"},
        WriteCase{"a last line cut short to a lone CR in a CRLF file gets its LF", "[S]\r\nk=1\r",
                  "S", "j", "2", "[S]\r\nk=1\r\nj=2\r\n"},
        WriteCase{"a last line ending in a lone CR in an LF file gets the LF in its place",
                  "[S]\nk=1\r", "S", "j", "2", "[S]\nk=1\nj=2\n"},
        WriteCase{"a file of one line ending in a lone CR takes CRLF", "[S]\r", "S", "k", "1",
                  "[S]\r\nk=1\r\n"},
        WriteCase{"blanks other than spaces after = go with the old value", "[S]\nk= \r\fold\n",
                  "S", "k", "new", "[S]\nk= new\n"},
        WriteCase{"a new section goes at the end", "[S]\nk=1\n\n", "T", "k", "2",
                  "[S]\nk=1\n\n[T]\nk=2\n"},
        WriteCase{"a new section after a last line without newline", "[S]\nk=1", "T", "k", "2",
                  "[S]\nk=1\n[T]\nk=2\n"},
        WriteCase{"names are written without blanks around them", "", " S ", " k ", "v",
                  "[S]\nk=v\n"},
        WriteCase{"only the first section of a name is written", "[S]\nk=1\n[S]\nj=2\n", "S", "j",
                  "3", "[S]\nk=1\nj=3\n[S]\nj=2\n"},
        WriteCase{"the first of two entries is replaced", "[S]\nk=1\nk=2\n", "S", "k", "3",
                  "[S]\nk=3\nk=2\n"},
        WriteCase{"an entry without = gets one", "[S]\nk\nj=1\n", "S", "k", "2", "[S]\nk=2\nj=1\n"},
        WriteCase{"the empty section is the part before the first section",
                  "; c\ntop=1\n[S]\nk=1\n", "", "new", "2", "; c\ntop=1\nnew=2\n[S]\nk=1\n"},
        WriteCase{"the byte order mark stays first", "\xEF\xBB\xBF", "S", "k", "v",
                  "\xEF\xBB\xBF[S]\nk=v\n"},
        WriteCase{"bad bytes on other lines are kept",
                  "\x80\xFF garbage \0 here\n[S]\r\nk=1\n\xC3\n"s, "S", "k", "2",
                  "\x80\xFF garbage \0 here\n[S]\r\nk=2\n\xC3\n"s}),
    [](const testing::TestParamInfo<WriteCase>& info) {
      // Same naming scheme as the read table.
      return "Case" + std::to_string(info.index);
    });

TEST(WriteTest, KeepsEveryOtherLineOfALargeFileByteForByte) {
  // Sections of every shape around the one written, in a file of about 1 MB.
  std::string head;
  // 5000 sections in which the key line holds a ';' inside its value, a tab-indented comment ends
  // in LF alone, and a line of i % 97 '#' characters follows. When i % 97 is 0, that line is
  // empty.
  for (int i = 0; i < 5000; ++i)
    head += "[Section" + std::to_string(i) + "]\r\n key" + std::to_string(i) +
            " = value ; not a comment\r\n\t;comment\n\n" + std::string(i % 97, '#') + "\r\n";
  // The tail has no final newline, so the new-section case also covers appending after an
  // unterminated last line.
  const std::string tail = "[After]\nlast=1";
  const std::string text = head + "[Target]\r\nk=old\r\n" + tail;
  // "target" finds "[Target]" because section names match without regard to case.
  EXPECT_EQ(Write(text, "target", "k", "new"), head + "[Target]\r\nk=new\r\n" + tail);
  EXPECT_EQ(Write(text, "Target", "j", "2"), head + "[Target]\r\nk=old\r\nj=2\r\n" + tail);
  // The new section is put after an inserted "\r\n", because the file's first line ends in CRLF.
  EXPECT_EQ(Write(text, "New", "n", "3"), text + "\r\n[New]\r\nn=3\r\n");
}

// --- Encodings ------------------------------------------------------------------

struct EncodingCase {
  const char* what;
  std::string bytes;
  // The encoding DetectEncoding and Decode are both expected to report.
  Encoding encoding;
};

class Encodings : public testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, AreToldByTheMarkThenByValidUtf8) {
  const EncodingCase& c = GetParam();
  EXPECT_EQ(DetectEncoding(c.bytes), c.encoding) << c.what;
  // Whatever the bytes, the text goes back to them unchanged.
  const DecodedText file = Decode(c.bytes);
  EXPECT_EQ(file.encoding, c.encoding) << c.what;
  EXPECT_EQ(Encode(file, file.text), c.bytes) << c.what;
}

// Without a mark, only text that is valid UTF-8 throughout and not plain ASCII counts as UTF-8.
// Overlong forms, surrogates, code points above U+10FFFF and a sequence cut at the end all fall
// back to the code page. A UTF-16 mark wins over UTF-8 text after it.
INSTANTIATE_TEST_SUITE_P(
    Table, Encodings,
    testing::Values(
        EncodingCase{"ASCII alone is the code page's", "[S]\nk=v\n", Encoding::kAnsi},
        EncodingCase{"an empty file", "", Encoding::kAnsi},
        EncodingCase{"valid UTF-8 with an accent", "[S]\nk=\xC3\x89\x64\n", Encoding::kUtf8},
        EncodingCase{"a UTF-8 mark", "\xEF\xBB\xBF[S]\nk=v\n", Encoding::kUtf8},
        EncodingCase{"a UTF-8 mark alone", "\xEF\xBB\xBF", Encoding::kUtf8},
        EncodingCase{"a UTF-8 mark before invalid bytes", "\xEF\xBB\xBFk=\xC9\xFF\n",
                     Encoding::kUtf8},
        EncodingCase{"code page 1252's \xC9 is no UTF-8", "[S]\nk=\xC9\x64iteur\n",
                     Encoding::kAnsi},
        EncodingCase{"half UTF-8, half code page 1252", "k=\xC3\x89\nj=\xC9\n", Encoding::kAnsi},
        EncodingCase{"an overlong form is no UTF-8", "k=\xC0\xAF\n", Encoding::kAnsi},
        EncodingCase{"an encoded surrogate is no UTF-8", "k=\xED\xA0\x80\n", Encoding::kAnsi},
        EncodingCase{"beyond U+10FFFF is no UTF-8", "k=\xF4\x90\x80\x80\n", Encoding::kAnsi},
        EncodingCase{"a cut sequence at the end is no UTF-8", "k=\xE2\x82", Encoding::kAnsi},
        EncodingCase{"a character of four bytes", "k=\xF0\x9F\x98\x80\n", Encoding::kUtf8},
        EncodingCase{"a UTF-16 LE mark alone", "\xFF\xFE", Encoding::kUtf16Le},
        EncodingCase{"UTF-16 LE", "\xFF\xFEk\0=\0\xC9\0\n\0"s, Encoding::kUtf16Le},
        EncodingCase{"UTF-16 BE", "\xFE\xFF\0k\0=\0\xC9\0\n"s, Encoding::kUtf16Be},
        EncodingCase{"UTF-16 LE of an odd length", "\xFF\xFEk\0=\0v"s, Encoding::kUtf16Le},
        EncodingCase{"UTF-16 LE with lone surrogates and a pair",
                     "\xFF\xFE\x00\xD8k\0\x00\xDC\x3D\xD8\x00\xDE\x00\xD8"s, Encoding::kUtf16Le},
        EncodingCase{"UTF-16 LE mark before UTF-8 text", "\xFF\xFE[S]\nk=\xC3\x89\n",
                     Encoding::kUtf16Le},
        EncodingCase{"one byte FF", "\xFF", Encoding::kAnsi}),
    [](const testing::TestParamInfo<EncodingCase>& info) {
      // Same naming scheme as the other tables.
      return "Case" + std::to_string(info.index);
    });

// UTF-16 text of `utf8` (ASCII and two-byte characters only), with its mark.
std::string Utf16(std::string_view utf8, bool big_endian) {
  // The mark comes first, in the chosen byte order.
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    unsigned unit = c;
    // A lead byte of 0xC0 or more is taken as a two-byte character, and `++i` consumes its
    // continuation byte. For "\xC3\xA9": (0x03 << 6) | 0x29 = 0xE9. Longer sequences are not
    // handled.
    if (c >= 0xC0) unit = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // Little endian puts the low byte first.
    out += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

TEST(Utf16Files, ReadAsUtf8AndWrittenInTheirOwnEncoding) {
  // Literals are split before "diteur" because a hex escape swallows every hex digit after it, and
  // 'd' is one. "\x89d" would be a single escape.
  const std::string lines =
      "; \xC3\xA9t\xC3\xA9\r\n[APPLICATIONS]\r\nAPPLICATION_NAME=\xC3\x89"
      "diteur\r\nZ=\xCE\xA9\r\n";
  // Both byte orders run the same checks.
  for (const bool big_endian : {false, true}) {
    const std::string bytes = Utf16(lines, big_endian);
    const DecodedText file = Decode(bytes);
    // ASSERT ends the test here, because the checks below depend on the decoded text.
    ASSERT_EQ(file.encoding, big_endian ? Encoding::kUtf16Be : Encoding::kUtf16Le);
    EXPECT_EQ(Value(file.text, "APPLICATIONS", "APPLICATION_NAME"),
              "\xC3\x89"
              "diteur");
    // The new key follows the section's last entry, which is the file's last line, so it comes out
    // as a CRLF line appended at the end.
    const std::string written =
        Encode(file, Write(file.text, "APPLICATIONS", "RES_ORIGINE", "1280x1024x32"));
    EXPECT_EQ(written, Utf16(lines + "RES_ORIGINE=1280x1024x32\r\n", big_endian));
    // Replacing Z changes only its value. The other UTF-16 units are unchanged.
    const std::string replaced = Encode(file, Write(file.text, "APPLICATIONS", "Z", "\xCE\xA3"));
    EXPECT_EQ(replaced, Utf16("; \xC3\xA9t\xC3\xA9\r\n[APPLICATIONS]\r\nAPPLICATION_NAME=\xC3\x89"
                              "diteur\r\nZ=\xCE\xA3\r\n",
                              big_endian));
  }
}

TEST(Utf16Files, ALoneMarkGetsTheSectionAfterIt) {
  const DecodedText file = Decode("\xFF\xFE");
  // The fifth argument gives the line end to use when the text has none of its own.
  EXPECT_EQ(Encode(file, Write(file.text, "S", "k", "v", "\r\n")), Utf16("[S]\r\nk=v\r\n", false));
}

TEST(Utf16Files, BadUnitsOnOtherLinesAndAnOddLastByteAreKept) {
  // A lone high surrogate on the first line, a lone low one on the last,
  // and one byte that no unit takes.
  const std::string before = "\xFF\xFE\x00\xD8\n\0k\0=\0o\0l\0d\0\n\0\x00\xDC"s + "\x41";
  const DecodedText file = Decode(before);
  // The key lies before any section header, so the empty section name finds it.
  EXPECT_EQ(Value(file.text, "", "k"), "old");
  EXPECT_EQ(Encode(file, Write(file.text, "", "k", "new")),
            "\xFF\xFE\x00\xD8\n\0k\0=\0n\0e\0w\0\n\0\x00\xDC"s + "\x41");
}

TEST(Utf16Files, TextThatIsNotUtf8BecomesTheReplacementCharacter) {
  const DecodedText file = Decode("\xFF\xFE");
  // The text's own UTF-8 mark adds no unit. The invalid "\xFF" becomes U+FFFD, written low byte
  // first after 'a'. The literal is split before "a" because 'a' is a hex digit.
  EXPECT_EQ(Encode(file,
                   "\xEF\xBB\xBF"
                   "a\xFF"),
            "\xFF\xFE"
            "a\0\xFD\xFF"s);
}

TEST(Utf8Files, AWriteKeepsTheMarkAndEveryOtherByte) {
  const std::string before =
      "\xEF\xBB\xBF[APPLICATIONS]\nAPPLICATION_NAME=\xC3\x89"
      "diteur\n";
  // The UTF-8 mark keeps the file UTF-8, and Encode puts the mark back in front.
  const DecodedText file = Decode(before);
  ASSERT_EQ(file.encoding, Encoding::kUtf8);
  EXPECT_EQ(Value(file.text, "APPLICATIONS", "APPLICATION_NAME"),
            "\xC3\x89"
            "diteur");
  // RES_ORIGINE is missing, so it is appended after the section's last entry, with the file's LF.
  EXPECT_EQ(Encode(file, Write(file.text, "APPLICATIONS", "RES_ORIGINE", "800x600x32")),
            before + "RES_ORIGINE=800x600x32\n");
}

TEST(WriteTest, AFileWithoutLineEndTakesTheOneAsked) {
  // With no file, the asked line end is used throughout.
  EXPECT_EQ(Write(std::nullopt, "S", "k", "v", "\r\n"), "[S]\r\nk=v\r\n");
  EXPECT_EQ(Write("", "S", "k", "v", "\r\n"), "[S]\r\nk=v\r\n");
  // "k=1" has no line end, so the asked CRLF both ends that line and follows the new entry.
  EXPECT_EQ(Write("k=1", "", "j", "2", "\r\n"), "k=1\r\nj=2\r\n");
  // A file that has a line end keeps its own.
  EXPECT_EQ(Write("[S]\nk=1\n", "S", "j", "2", "\r\n"), "[S]\nk=1\nj=2\n");
}

// --- Bad input ------------------------------------------------------------------

TEST(BadInput, LongLinesNulBytesAndInvalidUtf8ReadByTheRules) {
  // The '=' signs come only after a NUL, a 0xFF and a cut "\xC3", inside a 100000-byte line.
  const std::string junk = std::string(100000, 'z') + "\0\xFF\xC3"s + std::string(100, '=');
  // The line of '[' has no ']', so it reads as an entry, not a section header. That keeps k inside
  // [S].
  const std::string text =
      "[S]\n" + junk + "\n[" + std::string(100000, '[') + "\nk=" + std::string(100000, 'v') + "\n";
  // The 100000-byte value is cut to the 144 bytes a 145-byte buffer holds.
  EXPECT_EQ(Value(text, "S", "k"), std::string(144, 'v'));
  // The key list begins with the junk line's name, so that line is taken as an entry whose name
  // ends at the NUL.
  EXPECT_EQ(ReadText(text, "S", std::nullopt, "", 1024).bytes.substr(0, 3), "zzz");
  EXPECT_EQ(Value(text, "S", "missing"), "<default>");
  const std::string written = Write(text, "S", "k", "short");
  // Only k's line changes. The junk and the '[' line come back unchanged.
  EXPECT_EQ(written, "[S]\n" + junk + "\n[" + std::string(100000, '[') + "\nk=short\n");
}

TEST(BadInput, ATwentyMegabyteFileIsReadAndWritten) {
  std::string text;
  // Reserves room ahead of time, because the loop below grows the text past 20 MiB.
  text.reserve(21 << 20);
  const std::string filler = "[Filler]\nkey=" + std::string(100, 'f') + "\n";
  while (text.size() < (20u << 20)) text += filler;
  text += "[Last]\nk=found\n";
  EXPECT_EQ(Value(text, "Last", "k"), "found");
  // A buffer of 8 leaves 7 bytes of the 100-byte value.
  EXPECT_EQ(Value(text, "Filler", "key", 8), "fffffff");
  EXPECT_EQ(Value(text, "Nowhere", "k"), "<default>");
  const std::string written = Write(text, "Last", "j", "2");
  // "[Last]" is the final section and k=found its last line, so the new entry is simply appended:
  // 4 bytes, "j=2\n".
  ASSERT_EQ(written.size(), text.size() + 4);
  EXPECT_EQ(written.compare(0, text.size(), text), 0);
  EXPECT_EQ(written.substr(text.size()), "j=2\n");
}

TEST(BadInput, AFileOfOneHugeLineWithoutNewline) {
  // 20 MiB of one character with no newline, '=' or '[', so no section or entry exists.
  const std::string text(20u << 20, 'q');
  EXPECT_EQ(Value(text, "S", "k"), "<default>");
  // A newline ends the huge line before the new section is added. It is LF, since the file has no
  // line end of its own and none is asked for.
  EXPECT_EQ(Write(text, "S", "k", "v"), text + "\n[S]\nk=v\n");
}

}  // namespace
}  // namespace liaison::profile_text
