// The INI file class over the in-memory file system: its path rules, the
// buffers that cut long values and key lists, and the section listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/memory/Memory.h"
#include "settings/IniFile.h"

namespace liaison {
namespace {

// Every INI_FILE made here shares the machine's in-memory profile and files. Tests can therefore
// seed machine.files.texts before a read and inspect it after a write.
class IniFileTest : public ::testing::Test {
 protected:
  // The '/' default matches the in-memory paths such as "/d/a.ini". Passing a full path to
  // Nom_Fichier_Ini sets the folder as well as the name.
  INI_FILE Open(const std::string& path, char separator = '/') {
    INI_FILE ini(machine.profile, machine.files, separator);
    ini.Nom_Fichier_Ini(path);
    return ini;
  }

  memory::Machine machine;
};

struct PathCase {
  char separator;
  const char* set;
  const char* folder;
  const char* name;
};

// The name is what follows the last separator, and Path() joins folder and name back together. The
// folder ends in one separator, so "C:\\" plus a second "\" keeps one. With '/', a backslash is an
// ordinary character, and the whole string becomes the name with an empty folder.
TEST_F(IniFileTest, FileNameSplitsAtTheLastSeparator) {
  const PathCase cases[] = {
      {'\\', "C:\\Prog\\liaison.ini", "C:\\Prog\\", "liaison.ini"},
      {'\\', "C:\\\\liaison.ini", "C:\\", "liaison.ini"},  // a drive root with the callers' "\"
      {'\\', "liaison.ini", "", "liaison.ini"},
      {'\\', "C:\\Prog\\", "C:\\Prog\\", ""},
      {'/', "/opt/app/liaison.ini", "/opt/app/", "liaison.ini"},
      {'/', "//liaison.ini", "/", "liaison.ini"},  // the root folder "/" with one more "/"
      {'/', "/a b/c'd\"/liaison.ini", "/a b/c'd\"/", "liaison.ini"},
      {'/', "C:\\Prog\\liaison.ini", "", "C:\\Prog\\liaison.ini"},  // "\" is no separator here
  };
  for (const PathCase& c : cases) {
    INI_FILE ini(machine.profile, machine.files, c.separator);
    ini.Nom_Fichier_Ini(c.set);
    EXPECT_EQ(ini.Path_Fichier_Ini(), c.folder) << c.set;
    EXPECT_EQ(ini.Nom_Fichier_Ini(), c.name) << c.set;
    EXPECT_EQ(ini.Path(), std::string(c.folder) + c.name) << c.set;
  }
}

// Path_Fichier_Ini adds a separator only when the folder lacks one, and an empty folder becomes
// the separator alone. A bare name set afterwards keeps that folder.
TEST_F(IniFileTest, BareNameKeepsTheFolderAndFolderGetsOneSeparator) {
  INI_FILE ini(machine.profile, machine.files, '\\');
  ini.Path_Fichier_Ini("");
  EXPECT_EQ(ini.Path_Fichier_Ini(), "\\");
  ini.Path_Fichier_Ini("C:\\Prog");
  EXPECT_EQ(ini.Path_Fichier_Ini(), "C:\\Prog\\");
  ini.Path_Fichier_Ini("C:\\Prog\\");
  EXPECT_EQ(ini.Path_Fichier_Ini(), "C:\\Prog\\");
  ini.Nom_Fichier_Ini("other.ini");
  EXPECT_EQ(ini.Path(), "C:\\Prog\\other.ini");
}

// Section and key names are trimmed of spaces before the read. Whatever comes back, a found value
// or the default, is cut at 144 characters: the 145-character buffer minus its NUL. A missing file
// gives the default.
TEST_F(IniFileTest, ReadsTrimmedNamesAndCutsAt144Characters) {
  const std::string long_value(200, 'v');
  machine.files.texts["/d/a.ini"] =
      "[APPLICATIONS]\nAPPLICATION_NAME=Atelier\nLONG=" + long_value + "\n";
  INI_FILE ini = Open("/d/a.ini");
  EXPECT_EQ(ini.Get_Key_Of_Section("  APPLICATIONS ", " APPLICATION_NAME  ", ""), "Atelier");
  EXPECT_EQ(ini.Get_Key_Of_Section("APPLICATIONS", "LONG", ""), long_value.substr(0, 144));
  EXPECT_EQ(ini.Get_Key_Of_Section("APPLICATIONS", "MISSING", "fallback"), "fallback");
  EXPECT_EQ(ini.Get_Key_Of_Section("APPLICATIONS", "MISSING", long_value),
            long_value.substr(0, 144));
  EXPECT_EQ(Open("/d/none.ini").Get_Key_Of_Section("APPLICATIONS", "APPLICATION_NAME", ""), "");
}

// A system whose 8-bit code page is Latin-1: its profile functions fill a
// buffer of `size` one-byte characters, which the layer hands on in UTF-8,
// where each accented letter takes two bytes.
class Latin1Profile final : public IProfile {
 public:
  // Latin1Profile reads through the in-memory profile, treats the result as Latin-1, and widens
  // each byte of 0x80 or above to two UTF-8 bytes. For example, 0xE9 becomes 0xC3 0xA9.
  explicit Latin1Profile(IProfile& latin1_files) : files_(latin1_files) {}
  std::uint32_t GetPrivateProfileString(std::string_view section,
                                        std::optional<std::string_view> key, std::string_view def,
                                        char* buffer, std::uint32_t size,
                                        const std::string& path) override {
    std::string latin1(size, '\0');
    // The inner read fills at most size one-byte characters, so the cut happens in characters,
    // before widening.
    latin1.resize(files_.GetPrivateProfileString(section, key, def, latin1.data(), size, path));
    std::string utf8;
    for (const char c : latin1) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        utf8 += c;
      } else {
        utf8 += static_cast<char>(0xC0 | (byte >> 6));
        utf8 += static_cast<char>(0x80 | (byte & 0x3F));
      }
    }
    // Widened text plus its NUL must stay within size times kUtf8PerChar bytes, the room this
    // interface sizes buffers by.
    EXPECT_LT(utf8.size(), size * kUtf8PerChar);
    std::copy(utf8.begin(), utf8.end(), buffer);
    buffer[utf8.size()] = '\0';
    return static_cast<std::uint32_t>(utf8.size());
  }
  // The remaining members return 0, since these tests only read through this class.
  std::uint32_t GetProfileString(std::string_view, std::optional<std::string_view>,
                                 std::string_view, char*, std::uint32_t) override {
    return 0;
  }
  std::int32_t WritePrivateProfileString(std::string_view, std::string_view, std::string_view,
                                         const std::string&) override {
    return 0;
  }

 private:
  IProfile& files_;
};

// The 145-character buffer counts the system's characters, not the bytes of
// their UTF-8 form: 100 accented letters are read whole, 200 are cut at 144.
TEST_F(IniFileTest, AccentedValuesAreCutAt144CharactersOfTheSystem) {
  // The helper repeats a form n times: "\xE9" is é in Latin-1 and "\xC3\xA9" is é in UTF-8.
  auto e_acute = [](std::size_t n, const char* form) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += form;
    return text;
  };
  machine.files.texts["/d/a.ini"] = "[APPLICATIONS]\nAPPLICATION_NAME=" + e_acute(100, "\xE9") +
                                    "\nLONG=" + e_acute(200, "\xE9") + "\n[S]\n" +
                                    e_acute(400, "\xE9") + "=1\n";
  Latin1Profile latin1(machine.profile);
  INI_FILE ini(latin1, machine.files, '/');
  ini.Nom_Fichier_Ini("/d/a.ini");
  EXPECT_EQ(ini.Get_Key_Of_Section("APPLICATIONS", "APPLICATION_NAME", ""),
            e_acute(100, "\xC3\xA9"));
  // Cutting 200 letters at 144 characters gives 288 UTF-8 bytes, well past 144 bytes.
  EXPECT_EQ(ini.Get_Key_Of_Section("APPLICATIONS", "LONG", ""), e_acute(144, "\xC3\xA9"));
  // A key name of 400 accented letters fits the list's 1024 characters.
  std::vector<std::string> names;
  ini.Get_Keys_of_Section("S", names);
  EXPECT_EQ(names, std::vector<std::string>{e_acute(400, "\xC3\xA9")});
}

// Set_Key_Of_Section returns nonzero when the profile writes and 0 when it refuses.
TEST_F(IniFileTest, WritesWithoutTrimmingAndReportsTheStatus) {
  INI_FILE ini = Open("/d/new.ini");
  EXPECT_NE(ini.Set_Key_Of_Section("APPLICATIONS", "RES_ORIGINE", "800x600x16"), 0);
  EXPECT_EQ(ini.Get_Key_Of_Section("APPLICATIONS", "RES_ORIGINE", "?"), "800x600x16");
  EXPECT_NE(ini.Set_Key_Of_Section("APPLICATIONS", "RES_ORIGINE", ""), 0);
  // An empty value keeps the key in the file.
  EXPECT_NE(machine.files.texts["/d/new.ini"].find("RES_ORIGINE="), std::string::npos);
  EXPECT_EQ(ini.Get_Key_Of_Section("APPLICATIONS", "RES_ORIGINE", "?"), "");

  // refuse_writes makes the in-memory profile fail. Comparing the file before and after shows
  // nothing reached it.
  machine.profile.refuse_writes = true;
  const std::string before = machine.files.texts["/d/new.ini"];
  EXPECT_EQ(ini.Set_Key_Of_Section("APPLICATIONS", "RES_ORIGINE", "1x1x1"), 0);
  EXPECT_EQ(machine.files.texts["/d/new.ini"], before);
}

// Get_Keys_of_Section replaces the vector's old contents. An empty section, a missing section and
// a missing file all leave one empty string rather than an empty vector.
TEST_F(IniFileTest, ListsKeyNamesInFileOrder) {
  machine.files.texts["/d/a.ini"] = "[S]\nA=1\nB=2\n[Empty]\n";
  INI_FILE ini = Open("/d/a.ini");
  std::vector<std::string> names{"old", "names", "go"};
  ini.Get_Keys_of_Section("S", names);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  for (const char* section : {"Empty", "Missing"}) {
    ini.Get_Keys_of_Section(section, names);
    EXPECT_EQ(names, std::vector<std::string>{""}) << section;
  }
  Open("/d/none.ini").Get_Keys_of_Section("S", names);
  EXPECT_EQ(names, std::vector<std::string>{""});
}

TEST_F(IniFileTest, KeyNameListCutShortByTheBufferKeepsTheCutName) {
  // 120 names of 10 characters and their NULs need 1320 characters; the
  // buffer holds 1024.
  std::string text = "[S]\n";
  for (int i = 0; i < 120; ++i) text += "KEY" + std::to_string(1000000 + i) + "=x\n";
  machine.files.texts["/d/a.ini"] = text;
  std::vector<std::string> names;
  Open("/d/a.ini").Get_Keys_of_Section("S", names);
  // Each name takes 11 characters with its NUL, so 93 whole names fill 1023. Whether part of a
  // 94th follows depends on how the profile cuts, so the checks accept either. They require only
  // whole names before the last, a non-empty last name, and at most 1024 characters in all.
  ASSERT_GE(names.size(), 93u);
  ASSERT_LE(names.size(), 94u);
  EXPECT_EQ(names[0], "KEY1000000");
  EXPECT_EQ(names[92], "KEY1000092");
  std::size_t total = 0;
  for (const auto& name : names) total += name.size() + 1;
  EXPECT_LE(total, 1024u);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) EXPECT_EQ(names[i].size(), 10u);
  EXPECT_FALSE(names.back().empty());
}

// A name of only blanks makes INI_FILE read the system profile at system_profile_path, so the keys
// come from there and not from "/d/a.ini".
TEST_F(IniFileTest, BlankFileNameReadsTheSystemProfile) {
  machine.files.texts[machine.profile.system_profile_path] = "[windows]\nload=\nrun=\n";
  machine.files.texts["/d/a.ini"] = "[windows]\nmine=1\n";
  INI_FILE ini(machine.profile, machine.files, '/');
  ini.Path_Fichier_Ini("/d");
  ini.Nom_Fichier_Ini("   ");
  std::vector<std::string> names;
  ini.Get_Keys_of_Section("windows", names);
  EXPECT_EQ(names, (std::vector<std::string>{"load", "run"}));
}

// Only lines that begin with "[" count, so an indented or commented header is skipped. The name
// runs up to "]", and each name is followed by "-ZOV-". Duplicates and an empty name are kept, and
// text after "]" is ignored. A last line without a line end still counts.
TEST_F(IniFileTest, ListsSectionsWithTheirSeparator) {
  struct Case {
    const char* text;
    const char* sections;
  };
  const Case cases[] = {
      {"[APPLICATIONS]\nAPPLICATION_NAME=x\n", "APPLICATIONS-ZOV-"},
      {"[A]\r\nk=1\r\n[B] trailing text\r\n", "A-ZOV-B-ZOV-"},
      {" [Indented]\n[A]\n[A]\n", "A-ZOV-A-ZOV-"},
      {"no sections\n\n;[comment]\n", ""},
      {"[Last]", "Last-ZOV-"},
      {"[]\n", "-ZOV-"},
  };
  for (const Case& c : cases) {
    machine.files.texts["/d/a.ini"] = c.text;
    EXPECT_EQ(Open("/d/a.ini").Get_Liste_Of_Sections(), c.sections) << c.text;
  }
  EXPECT_EQ(Open("/d/missing.ini").Get_Liste_Of_Sections(), "");
}

// A header line without "]" throws an invalid-argument Error whose message quotes that line.
TEST_F(IniFileTest, SectionLineWithoutClosingBracketIsAnError) {
  machine.files.texts["/d/a.ini"] = "[A]\n[Broken\n";
  try {
    Open("/d/a.ini").Get_Liste_Of_Sections();
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), Error::Kind::kInvalidArgument);
    EXPECT_NE(std::string(error.what()).find("[Broken"), std::string::npos);
  }
}

// Existe returns -1 when the file is found and 0 when it is not. The file name is matched without
// regard to case.
TEST_F(IniFileTest, ExisteFindsTheFileWhateverTheCaseOfItsName) {
  machine.files.texts["/d/LIAISON.INI"] = "";
  EXPECT_EQ(Open("/d/liaison.ini").Existe(), -1);
  EXPECT_EQ(Open("/d/LIAISON.INI").Existe(), -1);
  EXPECT_EQ(Open("/d/other.ini").Existe(), 0);
}

}  // namespace
}  // namespace liaison
