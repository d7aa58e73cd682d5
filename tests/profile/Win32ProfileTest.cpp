// The Windows program's profile functions on real files (under wine here):
// link files in the encodings editors write, read through whole and cut as
// Windows counts characters, and written back in their own encoding with
// only the written line changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Text.h"
#include "platform/win32/Win32Platform.h"

#include "platform/win32/Win32Api.h"

namespace liaison::win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// UTF-16 with its mark, of UTF-8 text.
std::string Utf16(std::string_view utf8, bool big_endian = false) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const wchar_t unit : ToWide(utf8)) {
    const char high = static_cast<char>(static_cast<unsigned>(unit) >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

class Win32ProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() /
        ("liaison-profile-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) +
         "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / "liaison.ini";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string Path() const { return file_.string(); }

  // The read of `key` into a buffer of `size` characters, and its count.
  std::string Get(std::string_view section, std::optional<std::string_view> key,
                  std::uint32_t size = 145, std::uint32_t* count = nullptr) {
    std::vector<char> buffer(size * IProfile::kUtf8PerChar + 1, '\x7f');
    const std::uint32_t n =
        profile_.GetPrivateProfileString(section, key, "<default>", buffer.data(), size, Path());
    if (count) *count = n;
    return std::string(buffer.data(), n);
  }

  Profile profile_;
  fs::path folder_;
  fs::path file_;
};

struct EncodedFile {
  const char* what;
  std::string bytes;
};

const std::string kLink =
    "; le lien\r\n\r\n[APPLICATIONS]\r\n  APPLICATION_NAME = \xC3\x89"
    "diteur\r\n";
const std::string kRecorded = "RES_ORIGINE=1280x1024x32\r\n";

// Each encoding of the same link file; the written file is the same text
// with the record after the name, in that encoding.
std::vector<EncodedFile> Encodings() {
  return {{"UTF-8 with its mark", "\xEF\xBB\xBF" + kLink},
          {"UTF-8 without a mark", kLink},
          {"UTF-16 LE", Utf16(kLink)},
          {"UTF-16 BE", Utf16(kLink, true)}};
}

std::string Reencoded(const EncodedFile& file, const std::string& text) {
  if (file.bytes.starts_with("\xFF\xFE")) return Utf16(text);
  if (file.bytes.starts_with("\xFE\xFF")) return Utf16(text, true);
  if (file.bytes.starts_with("\xEF\xBB\xBF")) return "\xEF\xBB\xBF" + text;
  return text;
}

TEST_F(Win32ProfileTest, EachEncodingGivesTheWholeNameAndKeepsItselfOnAWrite) {
  for (const EncodedFile& file : Encodings()) {
    WriteBytes(file_, file.bytes);
    EXPECT_EQ(Get("APPLICATIONS", "APPLICATION_NAME"),
              "\xC3\x89"
              "diteur")
        << file.what;
    EXPECT_EQ(Get("applications", "missing"), "<default>") << file.what;
    std::uint32_t count = 0;
    EXPECT_EQ(Get("APPLICATIONS", std::nullopt, 1024, &count), "APPLICATION_NAME\0"s) << file.what;
    EXPECT_EQ(count, 17u) << file.what;

    EXPECT_EQ(
        profile_.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "1280x1024x32", Path()),
        1)
        << file.what;
    EXPECT_EQ(ReadBytes(file_), Reencoded(file, kLink + kRecorded)) << file.what;
    // The value replaced in its place.
    EXPECT_EQ(profile_.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "", Path()), 1)
        << file.what;
    EXPECT_EQ(ReadBytes(file_), Reencoded(file, kLink + "RES_ORIGINE=\r\n")) << file.what;
  }
}

TEST_F(Win32ProfileTest, AFileInTheCodePageIsReadByTheSystemAndWrittenInPlace) {
  const std::string ansi =
      "; \xC9t\xE9\n[APPLICATIONS]\nAPPLICATION_NAME = \xC9"
      "diteur\n";
  WriteBytes(file_, ansi);
  EXPECT_EQ(Get("APPLICATIONS", "APPLICATION_NAME"), FromAnsi("\xC9"
                                                              "diteur"));
  ASSERT_EQ(profile_.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "800x600x32", Path()),
            1);
  EXPECT_EQ(ReadBytes(file_), ansi + "RES_ORIGINE=800x600x32\n");
}

TEST_F(Win32ProfileTest, AMissingFileIsMadeWithWindowsLineEnds) {
  ASSERT_EQ(profile_.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "800x600x32", Path()),
            1);
  EXPECT_EQ(ReadBytes(file_), "[APPLICATIONS]\r\nRES_ORIGINE=800x600x32\r\n");
}

TEST_F(Win32ProfileTest, ALoneUtf16MarkGetsItsSectionInUtf16) {
  WriteBytes(file_, "\xFF\xFE");
  EXPECT_EQ(Get("APPLICATIONS", "APPLICATION_NAME"), "<default>");
  ASSERT_EQ(profile_.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "800x600x32", Path()),
            1);
  EXPECT_EQ(ReadBytes(file_), Utf16("[APPLICATIONS]\r\nRES_ORIGINE=800x600x32\r\n"));
}

TEST_F(Win32ProfileTest, ReadsAreCutAtTheBuffersCharactersNotItsBytes) {
  std::string e_acute;
  for (int i = 0; i < 100; ++i) e_acute += "\xC3\xA9";
  const std::string smiles = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80";  // two characters of 2 units
  const std::string text = "[S]\r\nname=" + e_acute + "\r\nsmiles=" + smiles + "\r\nk2=2\r\n";
  for (const std::string& bytes : {text, Utf16(text)}) {
    WriteBytes(file_, bytes);
    // 100 characters fit a buffer of 145 whole, 200 bytes as they are.
    EXPECT_EQ(Get("S", "name"), e_acute);
    EXPECT_EQ(Get("S", "name", 50), e_acute.substr(0, 98));
    // Size 4 leaves 3 units: one character of two, never half of the next.
    EXPECT_EQ(Get("S", "smiles", 4), smiles.substr(0, 4));
    EXPECT_EQ(Get("S", "smiles", 5), smiles);
    // A key list that leaves no room for its final NUL is cut to size - 2
    // characters and ends with two NULs.
    std::uint32_t count = 0;
    EXPECT_EQ(Get("S", std::nullopt, 1024, &count), "name\0smiles\0k2\0"s);
    EXPECT_EQ(count, 15u);
    EXPECT_EQ(Get("S", std::nullopt, 8, &count), "name\0s"s);
    EXPECT_EQ(count, 6u);
  }
}

TEST_F(Win32ProfileTest, BadBytesOnOtherLinesStayAsTheyWere) {
  // Invalid UTF-8 after UTF-8's mark; lone surrogates and an odd last byte in
  // UTF-16.
  const std::string utf8 = "\xEF\xBB\xBF; \xC9\xFF\xC3\r\n[APPLICATIONS]\r\nAPPLICATION_NAME=x\r\n";
  const std::string utf16 =
      "\xFF\xFE\x00\xD8\r\0\n\0[\0S\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0\x00\xDC"s + "A";
  WriteBytes(file_, utf8);
  EXPECT_EQ(Get("APPLICATIONS", "APPLICATION_NAME"), "x");
  ASSERT_EQ(profile_.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "1x1x1", Path()), 1);
  EXPECT_EQ(ReadBytes(file_), utf8 + "RES_ORIGINE=1x1x1\r\n");
  WriteBytes(file_, utf16);
  EXPECT_EQ(Get("S", "k"), "v");
  ASSERT_EQ(profile_.WritePrivateProfileString("S", "k", "w", Path()), 1);
  EXPECT_EQ(ReadBytes(file_),
            "\xFF\xFE\x00\xD8\r\0\n\0[\0S\0]\0\r\0\n\0k\0=\0w\0\r\0\n\0\x00\xDC"s + "A");
}

// What the system's own wide function reads from the file, in UTF-8.
std::string SystemRead(const std::string& section, const std::optional<std::string>& key,
                       std::uint32_t size, const std::string& path) {
  std::vector<wchar_t> buffer(size + 2, L'\x7f');
  const std::wstring w_section = ToWide(section);
  const std::wstring w_key = key ? ToWide(*key) : std::wstring();
  const DWORD n = GetPrivateProfileStringW(w_section.c_str(), key ? w_key.c_str() : nullptr,
                                           L"<default>", buffer.data(), size, ToWide(path).c_str());
  return FromWide(std::wstring_view(buffer.data(), n));
}

TEST_F(Win32ProfileTest, Utf16FilesReadAsTheSystemsOwnFunctionsReadThem) {
  const std::vector<std::string> texts = {
      "; comment\r\n[APPLICATIONS]\r\n  APPLICATION_NAME =  \xC3\x89"
      "diteur  \r\n"
      "RES_ORIGINE=\"800x600x32\"\r\n;AutoChangeRes=OK\r\nq='x'\r\n",
      "[S]\nk=1\n[s]\nk=2\nj\n  [ T ]  \nk=\xCE\xA3\xCE\xB1\n",
      "top=0\r\n[S]\r\nk=\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\r\nlong=" +
          std::string(300, 'v') + "\r\n",
  };
  struct Read {
    std::string section;
    std::optional<std::string> key;
    std::uint32_t size;
  };
  const std::vector<Read> reads = {
      {"APPLICATIONS", "APPLICATION_NAME", 145},
      {"applications", "res_origine", 145},
      {"APPLICATIONS", ";AutoChangeRes", 145},
      {"APPLICATIONS", "q", 145},
      {"APPLICATIONS", std::nullopt, 1024},
      {"S", "k", 145},
      {"S", "j", 145},
      {"T", "k", 145},
      {"T", "k", 2},
      {"S", std::nullopt, 1024},
      {"", "top", 145},
      {"S", "k", 5},
      {"S", "long", 145},
      {"S", "long", 10},
      {"Missing", "k", 145},
  };
  // (A cut inside a character of two units is left out: wine keeps the
  // first half, which reads as U+FFFD; the program keeps whole characters,
  // see ReadsAreCutAtTheBuffersCharactersNotItsBytes.)
  for (const std::string& text : texts) {
    WriteBytes(file_, Utf16(text));
    for (const Read& read : reads) {
      std::optional<std::string_view> key;
      if (read.key) key = *read.key;
      EXPECT_EQ(Get(read.section, key, read.size),
                SystemRead(read.section, read.key, read.size, Path()))
          << "[" << read.section << "] " << read.key.value_or("(keys)") << " size " << read.size
          << " in " << text;
    }
  }
}

// A file that another program keeps from writes (open, sharing reads only:
// an editor or a virus scanner) is refused to every user, root under wine
// too, where a read-only mode would not be.
TEST_F(Win32ProfileTest, AFileKeptFromWritesIsNotWrittenAndTheWriteSaysSo) {
  const std::string text = "[APPLICATIONS]\r\nRES_ORIGINE=800x600x32\r\n";
  for (const std::string& bytes : {text, Utf16(text)}) {
    WriteBytes(file_, bytes);
    const std::wstring name = ToWide(Path());
    const HANDLE holder = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(profile_.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "", Path()), 0);
    EXPECT_EQ(ReadBytes(file_), bytes);
    // A write that changes nothing needs no right to write.
    EXPECT_EQ(
        profile_.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "800x600x32", Path()), 1);
    CloseHandle(holder);
  }
}

}  // namespace
}  // namespace liaison::win32
