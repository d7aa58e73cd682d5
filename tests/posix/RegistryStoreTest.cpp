// The registry store on real files: the bytes it writes, what it reads back,
// the rules of RegQueryValueExA, and silent failure when the file system
// refuses access, as root and as an ordinary user.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "OrdinaryUser.h"
#include "TempFolder.h"
#include "platform/posix/RegistryStore.h"
#include "settings/Registry.h"

namespace liaison {
namespace {

using testing::AsOrdinaryUser;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Every key in these tests hangs under this root; RefusesOtherRootsAndBadPaths shows that another
// root value is refused with kInvalidHandle.
constexpr auto kRoot = IRegistry::kLocalMachine;
// The exact bytes of a store that holds PasAff="OK" and RES_ORIGINE="" with LF endings. Some tests
// write it as an existing store; the first test expects the store to write it from scratch after
// two saves.
const std::string kExample =
    "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"PasAff\"=\"OK\"\n"
    "\"RES_ORIGINE\"=\"\"\n";

// Each test gets its own temporary folder and a store whose file and parent folders do not exist
// yet. Members are built in declaration order, so folder exists before path is formed from it.
class RegistryStoreTest : public ::testing::Test {
 protected:
  // The value's size is the string's full length, so std::string("OK", 3) stores the terminating
  // zero as well; that trailing zero decides whether a type-1 value is written as a quoted string
  // or as hex(1).
  std::int32_t Set(IRegistry::Key key, const char* name, std::uint32_t type,
                   const std::string& bytes) {
    return store.SetValue(key, name, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          static_cast<std::uint32_t>(bytes.size()));
  }

  TempFolder folder;
  // Two folder levels deep, so the first successful write must also create etc and etc/liaison.
  std::string path = folder / "etc/liaison/machine.reg";
  // Building a store creates no file: RefusesOtherRootsAndBadPaths checks that the path is still
  // absent after only refused calls.
  RegeditStore store{path};
};

// Both the free function and a default-constructed store must give the path fixed at build time.
TEST_F(RegistryStoreTest, DefaultPathIsTheConfiguredOne) {
  EXPECT_STREQ(DefaultRegistryPath(), LIAISON_CONFIGURED_REGISTRY);
  EXPECT_EQ(RegeditStore().Path(), LIAISON_CONFIGURED_REGISTRY);
}

TEST_F(RegistryStoreTest, SavesIntoANewStoreWithItsFolders) {
  // The first save creates the folders, the REGEDIT4 header, a blank line and the section. The
  // second save appends its value to that same section rather than opening a new one.
  RegSaveString(store, kRoot, kMovelkaKey, "PasAff", "OK");
  RegSaveString(store, kRoot, kMovelkaKey, "RES_ORIGINE", "");
  EXPECT_EQ(ReadBytes(path), kExample);
  EXPECT_EQ(RegGetString(store, kRoot, kMovelkaKey, "PasAff"), "OK");
  // Value names are looked up without regard to case.
  EXPECT_EQ(RegGetString(store, kRoot, kMovelkaKey, "pasaff"), "OK");
  EXPECT_EQ(RegGetString(store, kRoot, kMovelkaKey, "RES_ORIGINE"), "");
  // RegSaveString and RegGetString close every key they open, so no handle stays counted.
  EXPECT_EQ(store.OpenKeys(), 0u);

  // The key path and value name are spelled differently here, but the existing section and line
  // are reused and keep their first spelling. In the text, a quote becomes \" and a backslash
  // becomes \\, while the UTF-8 bytes of é are written unchanged.
  RegSaveString(store, kRoot, "software\\MOVELKA", "PASAFF", "r\xC3\xA9sum\xC3\xA9 \"\\\"");
  EXPECT_EQ(ReadBytes(path),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n"
            "\"PasAff\"=\"r\xC3\xA9sum\xC3\xA9 \\\"\\\\\\\"\"\n\"RES_ORIGINE\"=\"\"\n");
  EXPECT_EQ(RegGetString(store, kRoot, kMovelkaKey, "PasAff"), "r\xC3\xA9sum\xC3\xA9 \"\\\"");
  EXPECT_EQ(store.OpenKeys(), 0u);
}

// RegGetString creates the key even when the value is missing, so reading alone writes the
// section. The second read shows that the section is found again and not added twice.
TEST_F(RegistryStoreTest, ReadingAMissingValueCreatesTheKeyAndReadsEmpty) {
  EXPECT_EQ(RegGetString(store, kRoot, kMovelkaKey, "PasAff"), "");
  EXPECT_EQ(ReadBytes(path), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n");
  EXPECT_EQ(RegGetString(store, kRoot, kMovelkaKey, "PasAff"), "");
  EXPECT_EQ(ReadBytes(path), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n");
  EXPECT_EQ(store.OpenKeys(), 0u);
}

TEST_F(RegistryStoreTest, KeepsWhatElseTheFileHolds) {
  std::filesystem::create_directories(folder / "etc/liaison");
  const std::string before =
      "REGEDIT4\r\n\r\n; kept\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"X\"=dword:00000001\r\n"
      "\r\n[hkey_local_machine\\software\\movelka]\r\n\"pasaff\"=\"no\"\r\n???\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Last]\r\n";
  WriteBytes(path, before);
  // The lowercase "pasaff" line matches, so only its data changes from "no" to "OK".
  RegSaveString(store, kRoot, kMovelkaKey, "PasAff", "OK");
  RegSaveString(store, kRoot, kMovelkaKey, "RES_LOGICIEL", "");
  EXPECT_EQ(ReadBytes(path),
            "REGEDIT4\r\n\r\n; kept\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
            "\"X\"=dword:00000001\r\n\r\n[hkey_local_machine\\software\\movelka]\r\n"
            "\"pasaff\"=\"OK\"\r\n???\r\n\"RES_LOGICIEL\"=\"\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Last]\r\n");
  EXPECT_EQ(store.OpenKeys(), 0u);
}

// A handle caches nothing. After another program rewrites the file, a query sees the new value.
// After the file is removed, the value is missing. A later write recreates the file with the
// handle's section.
TEST_F(RegistryStoreTest, EveryOperationReadsTheFileAfresh) {
  IRegistry::Key key = 0;
  ASSERT_EQ(store.CreateKey(kRoot, kMovelkaKey, key), IRegistry::kSuccess);
  WriteBytes(path, kExample);  // another program changes the store
  char buffer[8] = {};
  // The size must be reset before each query because QueryValue writes the value's length back
  // into it.
  std::uint32_t size = sizeof buffer;
  EXPECT_EQ(
      store.QueryValue(key, "PasAff", nullptr, reinterpret_cast<std::uint8_t*>(buffer), &size),
      IRegistry::kSuccess);
  EXPECT_STREQ(buffer, "OK");
  std::filesystem::remove(path);  // and removes it
  size = sizeof buffer;
  EXPECT_EQ(
      store.QueryValue(key, "PasAff", nullptr, reinterpret_cast<std::uint8_t*>(buffer), &size),
      IRegistry::kNotFound);
  // A 3-byte "OK\0" of type 1 ends in a zero, so it is written as the quoted string "OK" without
  // that zero.
  EXPECT_EQ(Set(key, "PasAff", 1, std::string("OK", 3)), IRegistry::kSuccess);
  EXPECT_EQ(ReadBytes(path),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"PasAff\"=\"OK\"\n");
  EXPECT_EQ(store.CloseKey(key), IRegistry::kSuccess);
}

// --- RegQueryValueExA's rules --------------------------------------------------------

struct QueryCase {
  // The case's name, used both as the generated test's name and in failure output.
  const char* what;
  // The value to query: PasAff holds "OK\0", Empty holds a lone zero, and Absent is never written.
  const char* name;
  // When false, a null buffer is passed, which asks only for the size.
  bool with_buffer;
  std::uint32_t stated;  // size on entry
  // The expected status. The cases use 0 for success, 234 when a buffer is too small and 2 when
  // the name is missing.
  std::int32_t status;
  std::uint32_t size;  // size on return
  std::uint32_t type;  // type on return (7 when left as it was)
  const char* bytes;   // the buffer on return, up to the size; nullptr: not looked at
};

// GoogleTest calls this to print a parameter; printing only the name keeps the raw fields out of
// messages.
void PrintTo(const QueryCase& c, std::ostream* os) {
  *os << c.what;
}

class QueryValueTest : public RegistryStoreTest, public ::testing::WithParamInterface<QueryCase> {};

// The buffer is filled with '#' and the type preset to 7, so the expected bytes show exactly which
// bytes QueryValue wrote and whether it set the type. For ShortBuffer, a stated size of 2 is too
// small for the 3 bytes of "OK\0", so the status is 234, the size becomes 3, and the buffer is not
// compared.
TEST_P(QueryValueTest, AnswersAsRegQueryValueEx) {
  const QueryCase& c = GetParam();
  IRegistry::Key key = 0;
  ASSERT_EQ(store.CreateKey(kRoot, kMovelkaKey, key), IRegistry::kSuccess);
  ASSERT_EQ(Set(key, "PasAff", 1, std::string("OK", 3)), IRegistry::kSuccess);
  ASSERT_EQ(Set(key, "Empty", 1, std::string("", 1)), IRegistry::kSuccess);

  std::uint8_t buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  std::uint32_t type = 7;
  std::uint32_t size = c.stated;
  EXPECT_EQ(store.QueryValue(key, c.name, &type, c.with_buffer ? buffer : nullptr, &size),
            c.status);
  EXPECT_EQ(size, c.size);
  EXPECT_EQ(type, c.type);
  if (c.bytes != nullptr) {
    // All 16 bytes are compared, so each expected literal spells out the untouched '#' filler
    // after the value.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), sizeof buffer),
              std::string(c.bytes, sizeof buffer));
  }
  EXPECT_EQ(store.CloseKey(key), IRegistry::kSuccess);
  EXPECT_EQ(store.OpenKeys(), 0u);
}

// For a missing name, the size and the type are both left as they came in: 0 stays 0, 9 stays 9,
// and the type stays 7. The last argument names each generated test after its case's what field.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryValueTest,
    ::testing::Values(
        QueryCase{"SizeOnly", "PasAff", false, 0, 0, 3, 1, nullptr},
        QueryCase{"EmptyBuffer", "PasAff", true, 0, 234, 3, 1, nullptr},
        QueryCase{"ShortBuffer", "PasAff", true, 2, 234, 3, 1, nullptr},
        QueryCase{"ExactBuffer", "PasAff", true, 3, 0, 3, 1, "OK\0#############"},
        QueryCase{"LargeBuffer", "PasAff", true, 16, 0, 3, 1, "OK\0#############"},
        QueryCase{"EmptyString", "Empty", true, 16, 0, 1, 1, "\0###############"},
        QueryCase{"OtherCase", "PASAFF", true, 3, 0, 3, 1, "OK\0#############"},
        QueryCase{"MissingSizeStaysZero", "Absent", true, 0, 2, 0, 7, "################"},
        QueryCase{"MissingSizeUntouched", "Absent", true, 9, 2, 9, 7, "################"},
        QueryCase{"MissingSizeOnly", "Absent", false, 0, 2, 0, 7, nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

// Each Set replaces V's single line, so after every write the file holds the section and one line.
// A type-1 value without a trailing zero, or with a newline in it, is written as hex(1). A type-4
// value of exactly four bytes is written as dword, read little-endian: 2a 01 00 00 gives 0000012a.
// Any other length of type 4 is written as hex(4).
TEST_F(RegistryStoreTest, ValuesOfEveryKindComeBackByteForByte) {
  IRegistry::Key key = 0;
  ASSERT_EQ(store.CreateKey(kRoot, kMovelkaKey, key), IRegistry::kSuccess);
  const struct {
    std::uint32_t type;
    std::string bytes;
    const char* line;
  } cases[] = {
      {1, std::string("OK", 2), "\"V\"=hex(1):4f,4b"},
      {1, std::string("a\0b\0", 4), "\"V\"=hex(1):61,00,62,00"},
      {1, "", "\"V\"=hex(1):"},
      {3, std::string("\0\xff", 2), "\"V\"=hex:00,ff"},
      {4, std::string("\x2a\x01", 2), "\"V\"=hex(4):2a,01"},
      {4, std::string("\x2a\x01\0\0", 4), "\"V\"=dword:0000012a"},
      {1, std::string("x\n", 3), "\"V\"=hex(1):78,0a,00"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Set(key, "V", c.type, c.bytes), IRegistry::kSuccess);
    EXPECT_EQ(ReadBytes(path),
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n" + std::string(c.line) + "\n");
    // The buffer is zeroed and the size set to 16 again for each case; the size that comes back is
    // then the number of bytes compared.
    std::uint8_t buffer[16] = {};
    std::uint32_t size = sizeof buffer;
    std::uint32_t type = 0;
    ASSERT_EQ(store.QueryValue(key, "V", &type, buffer, &size), IRegistry::kSuccess);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), c.bytes) << c.line;
  }
  // RegGetString reads any kind as text less its last byte.
  ASSERT_EQ(Set(key, "V", 3, "OK!"), IRegistry::kSuccess);
  EXPECT_EQ(RegGetString(store, kRoot, kMovelkaKey, "V"), "OK");
  EXPECT_EQ(store.CloseKey(key), IRegistry::kSuccess);
}

// --- Keys and handles -------------------------------------------------------------------

TEST_F(RegistryStoreTest, KeysAndHandles) {
  // A trailing backslash in the key path is accepted. A key created relative to an open handle
  // becomes its own section after a blank line. Both handles stay counted until they are closed.
  IRegistry::Key key = 0;
  IRegistry::Key sub = 0;
  ASSERT_EQ(store.CreateKey(kRoot, "SOFTWARE\\Movelka\\", key), IRegistry::kSuccess);
  ASSERT_EQ(store.CreateKey(key, "Sub", sub), IRegistry::kSuccess);
  EXPECT_NE(key, sub);
  EXPECT_EQ(store.OpenKeys(), 2u);
  EXPECT_EQ(ReadBytes(path),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\\Sub]\n");
  // A parent that the file knows through its child opens without a change.
  IRegistry::Key parent = 0;
  // The file has no SOFTWARE section of its own, yet opening it succeeds and writes nothing: the
  // final file compare shows the same bytes.
  ASSERT_EQ(store.CreateKey(kRoot, "software", parent), IRegistry::kSuccess);
  EXPECT_EQ(store.CloseKey(parent), IRegistry::kSuccess);

  EXPECT_EQ(store.CloseKey(sub), IRegistry::kSuccess);
  // Once closed, a handle is refused by every operation, including a second close, and none of
  // them touch the file.
  EXPECT_EQ(store.CloseKey(sub), RegeditStore::kInvalidHandle);
  EXPECT_EQ(Set(sub, "V", 1, std::string("x", 2)), RegeditStore::kInvalidHandle);
  std::uint32_t size = 0;
  EXPECT_EQ(store.QueryValue(sub, "V", nullptr, nullptr, &size), RegeditStore::kInvalidHandle);
  EXPECT_EQ(store.CreateKey(sub, "More", parent), RegeditStore::kInvalidHandle);
  // A value name holding a newline could not be written on one line, so it is refused and the file
  // stays as it was.
  EXPECT_EQ(Set(key, "Bad\nName", 1, std::string("x", 2)), RegeditStore::kInvalidParameter);
  EXPECT_EQ(store.CloseKey(key), IRegistry::kSuccess);
  EXPECT_EQ(store.OpenKeys(), 0u);
  EXPECT_EQ(ReadBytes(path),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\\Sub]\n");
}

TEST_F(RegistryStoreTest, RefusesOtherRootsAndBadPaths) {
  // Preset to a marker so the test can show that refused calls never write the out-parameter.
  IRegistry::Key key = 12345;
  EXPECT_EQ(store.CreateKey(0x80000001u, kMovelkaKey, key), RegeditStore::kInvalidHandle);
  // The refused paths are a leading backslash, an empty component between two backslashes, and a
  // CR or LF inside a name.
  for (const char* bad : {"\\SOFTWARE", "SOFTWARE\\\\Movelka", "SOFT\nWARE", "SOFT\rWARE"}) {
    EXPECT_EQ(store.CreateKey(kRoot, bad, key), RegeditStore::kBadPathName) << bad;
  }
  EXPECT_EQ(key, 12345u);
  EXPECT_EQ(store.OpenKeys(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// --- Refused access ------------------------------------------------------------------------

// Stores that no one can write or read, even root: a path through a regular
// file, and a folder in place of the file.
TEST_F(RegistryStoreTest, StoreThatCannotExistFailsSilently) {
  WriteBytes(folder / "file", "not a folder");
  std::filesystem::create_directories(folder / "folder.reg");
  // The first two paths run through a regular file, and the third is a folder where the file
  // should be. Opening is refused, the save fails without a word, and the read gives an empty
  // string.
  for (const std::string& bad :
       {folder / "file/machine.reg", folder / "file/sub/machine.reg", folder / "folder.reg"}) {
    RegeditStore refused(bad);
    IRegistry::Key key = 0;
    EXPECT_EQ(refused.CreateKey(kRoot, kMovelkaKey, key), IRegistry::kAccessDenied) << bad;
    RegSaveString(refused, kRoot, kMovelkaKey, "PasAff", "OK");
    EXPECT_EQ(RegGetString(refused, kRoot, kMovelkaKey, "PasAff"), "");
    EXPECT_EQ(refused.OpenKeys(), 0u);
  }
  // The regular file and the folder are both left as they were.
  EXPECT_EQ(ReadBytes(folder / "file"), "not a folder");
  EXPECT_TRUE(std::filesystem::is_empty(folder / "folder.reg"));
}

// Writes the status as decimal text, so each outcome can be joined into one report string.
std::string Status(std::int32_t status) {
  return std::to_string(status);
}

TEST(RegistryStoreAccessTest, OrdinaryUserFailsSilentlyWhereTheFileSystemRefuses) {
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  // Made by the user who runs the test, then opened for reading by others, while secret.reg is
  // readable only by its owner.
  const std::string locked = folder / "locked";  // root's, read-only for others
  std::filesystem::create_directories(locked);
  ::chmod(locked.c_str(), 0755);
  WriteBytes(locked + "/machine.reg", kExample);
  ::chmod((locked + "/machine.reg").c_str(), 0644);
  WriteBytes(locked + "/secret.reg", kExample);
  ::chmod((locked + "/secret.reg").c_str(), 0600);
  const std::string own = folder / "own";  // the ordinary user's
  std::filesystem::create_directories(own);
  // When running as root, own is handed to user and group 65534 so the ordinary user can write
  // there. If that fails, the test is skipped.
  if (::geteuid() == 0 && ::chown(own.c_str(), 65534, 65534) != 0) GTEST_SKIP();

  // Every outcome goes into one string, so a single comparison afterwards shows them all. An empty
  // result means the switch of user failed.
  const auto report = AsOrdinaryUser([&] {
    std::string out;
    IRegistry::Key key = 0;
    {
      // An existing key of a readable store opens; writing it is refused.
      RegeditStore store(locked + "/machine.reg");
      // In a store the user can read but not write, opening an existing key and reading it
      // succeed. The write, the new key and the save are each refused with status 5, and the read
      // still gives "OK".
      out += "open " + Status(store.CreateKey(kRoot, kMovelkaKey, key));
      std::uint8_t buffer[8] = {};
      std::uint32_t size = sizeof buffer;
      out += " query " + Status(store.QueryValue(key, "PasAff", nullptr, buffer, &size));
      out += " " + std::string(reinterpret_cast<char*>(buffer));
      out += " set " + Status(store.SetValue(key, "PasAff", 1,
                                             reinterpret_cast<const std::uint8_t*>("no"), 3));
      out += " close " + Status(store.CloseKey(key));
      out += " new-key " + Status(store.CreateKey(kRoot, "SOFTWARE\\New", key));
      RegSaveString(store, kRoot, kMovelkaKey, "PasAff", "changed");
      out += " get " + RegGetString(store, kRoot, kMovelkaKey, "PasAff");
      out += " open-keys " + std::to_string(store.OpenKeys());
    }
    {
      RegeditStore store(locked + "/secret.reg");
      // A file the user cannot read refuses even an existing key, and reads come back empty.
      out += " | unreadable " + Status(store.CreateKey(kRoot, kMovelkaKey, key));
      out += " get '" + RegGetString(store, kRoot, kMovelkaKey, "PasAff") + "'";
    }
    {
      RegeditStore store(locked + "/none.reg");
      // Neither a new file nor a new subfolder can be made in a folder the user cannot write.
      out += " | new-file " + Status(store.CreateKey(kRoot, kMovelkaKey, key));
      RegeditStore deeper(locked + "/sub/machine.reg");
      out += " new-folder " + Status(deeper.CreateKey(kRoot, kMovelkaKey, key));
      out += " open-keys " + std::to_string(store.OpenKeys() + deeper.OpenKeys());
    }
    {
      // In a folder the user owns, the missing liaison subfolder and file are created and the
      // value reads back.
      RegeditStore store(own + "/liaison/machine.reg");
      RegSaveString(store, kRoot, kMovelkaKey, "PasAff", "OK");
      out += " | own " + RegGetString(store, kRoot, kMovelkaKey, "PasAff");
    }
    return out;
  });
  if (!report) GTEST_SKIP() << "cannot switch to the user nobody";
  EXPECT_EQ(*report,
            "open 0 query 0 OK set 5 close 0 new-key 5 get OK open-keys 0"
            " | unreadable 5 get ''"
            " | new-file 5 new-folder 5 open-keys 0"
            " | own OK");
  // Each refused file is unchanged byte for byte, and no refused path was created.
  EXPECT_EQ(ReadBytes(locked + "/machine.reg"), kExample);
  EXPECT_EQ(ReadBytes(locked + "/secret.reg"), kExample);
  EXPECT_FALSE(std::filesystem::exists(locked + "/none.reg"));
  EXPECT_FALSE(std::filesystem::exists(locked + "/sub"));
  EXPECT_EQ(ReadBytes(own + "/liaison/machine.reg"),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"PasAff\"=\"OK\"\n");
  // Nothing was left behind in the locked folder (no temporary file).
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(locked)) ++entries;
  // Only machine.reg and secret.reg remain, so no temporary file survived a refused write.
  EXPECT_EQ(entries, 2u);
}

}  // namespace
}  // namespace liaison

namespace liaison {
namespace {

// --- A new store's modes --------------------------------------------------------------

// Whatever the umask, a new store can be changed by its owner alone and its
// new folders opened by all; an existing store keeps its own mode.
TEST(RegistryStoreModeTest, ANewStoreIsForItsOwnerToChangeWhateverTheUmask) {
  // Runs once with the widest umask (0) and once with the narrowest (077), so the expected modes
  // cannot be an effect of the umask.
  for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    TempFolder folder;
    const std::string path = folder / "etc/liaison/machine.reg";
    const std::string kept = folder / "kept.reg";
    WriteBytes(kept, kExample);
    ::chmod(kept.c_str(), 0640);
    // The umask is swapped in only around the writes and restored right after, since it is
    // process-wide.
    const mode_t before = ::umask(mask);
    RegeditStore store(path);
    RegSaveString(store, kRoot, kMovelkaKey, "PasAff", "OK");
    RegeditStore existing(kept);
    RegSaveString(existing, kRoot, kMovelkaKey, "PasAff", "changed");
    ::umask(before);

    // Gives the permission bits, or 01000000 when stat fails. That value lies outside 07777, so it
    // can never match an expected mode.
    const auto mode = [](const std::string& file) {
      struct stat st {};
      return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000u;
    };
    EXPECT_EQ(ReadBytes(path),
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"PasAff\"=\"OK\"\n");
    // Both umasks give 0644 for the new file and 0755 for each new folder. The rewritten existing
    // file keeps its 0640.
    EXPECT_EQ(mode(path), 0644u);
    EXPECT_EQ(mode(folder / "etc/liaison"), 0755u);
    EXPECT_EQ(mode(folder / "etc"), 0755u);
    EXPECT_EQ(mode(kept), 0640u);
    EXPECT_EQ(RegGetString(existing, kRoot, kMovelkaKey, "PasAff"), "changed");
  }
}

// --- Stores that exist but cannot be read ----------------------------------------------

// Every change of a store too large to read is refused and leaves it byte for
// byte; so is every change of a store that its user may write but not read.
TEST(RegistryStoreUnreadableTest, IsNeverReplaced) {
  TempFolder folder;
  const std::string big = folder / "big.reg";
  WriteBytes(big, kExample);
  // 70 << 20 is 73400320 bytes. The resize adds zeros without using disk space, which is enough to
  // push the store over its read limit.
  std::filesystem::resize_file(big, std::uintmax_t{70} << 20);  // sparse
  // Read in full so that any change to the large file can be detected later.
  const std::string before = ReadBytes(big);

  RegeditStore store(big);
  IRegistry::Key key = 0;
  EXPECT_EQ(store.CreateKey(kRoot, kMovelkaKey, key), IRegistry::kAccessDenied);
  // The refusal leaves a readable reason that mentions the size.
  EXPECT_NE(store.LastProblem().find("too large"), std::string::npos) << store.LastProblem();
  RegSaveString(store, kRoot, kMovelkaKey, "PasAff", "lost");
  EXPECT_EQ(RegGetString(store, kRoot, kMovelkaKey, "PasAff"), "");
  EXPECT_EQ(store.OpenKeys(), 0u);
  // EXPECT_TRUE on the comparison avoids EXPECT_EQ printing both 70 MiB strings when it fails.
  EXPECT_TRUE(ReadBytes(big) == before) << "the large store changed";

  // Written with the store open: the store grew too large in the meantime.
  WriteBytes(big, kExample);
  // Opened while the file is small; it then grows behind the open handle. The write and the delete
  // reread it and are refused, while the close still succeeds.
  ASSERT_EQ(store.CreateKey(kRoot, kMovelkaKey, key), IRegistry::kSuccess);
  std::filesystem::resize_file(big, std::uintmax_t{70} << 20);
  EXPECT_EQ(store.SetValue(key, "PasAff", 1, reinterpret_cast<const std::uint8_t*>("no"), 3),
            IRegistry::kAccessDenied);
  EXPECT_EQ(store.DeleteValue(key, "PasAff"), IRegistry::kAccessDenied);
  EXPECT_EQ(store.CloseKey(key), IRegistry::kSuccess);
  EXPECT_TRUE(ReadBytes(big) == before) << "the large store changed";
  EXPECT_EQ(std::filesystem::file_size(big), std::uintmax_t{70} << 20);

  // Writable, not readable: the user's own store in the user's own folder.
  ::chmod(folder.path().c_str(), 0755);
  const std::string own = folder / "own";
  std::filesystem::create_directories(own);
  const std::string path = own + "/machine.reg";
  WriteBytes(path, kExample);
  ::chmod(path.c_str(), 0200);
  if (::geteuid() == 0 &&
      (::chown(own.c_str(), 65534, 65534) != 0 || ::chown(path.c_str(), 65534, 65534) != 0)) {
    GTEST_SKIP();
  }
  // Opening an existing key and creating a new key are both refused, the save does nothing, and no
  // handle is left open.
  const auto report = AsOrdinaryUser([&] {
    RegeditStore blind(path);
    IRegistry::Key opened = 0;
    std::string out = "open " + Status(blind.CreateKey(kRoot, kMovelkaKey, opened));
    out += " new-key " + Status(blind.CreateKey(kRoot, "SOFTWARE\\New", opened));
    RegSaveString(blind, kRoot, kMovelkaKey, "PasAff", "lost");
    out += " open-keys " + std::to_string(blind.OpenKeys());
    return out;
  });
  if (!report) GTEST_SKIP() << "cannot switch to the user nobody";
  EXPECT_EQ(*report, "open 5 new-key 5 open-keys 0");
  EXPECT_EQ(ReadBytes(path), kExample);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(own)) ++entries;
  // Only machine.reg is left in own, so no temporary file survived.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace liaison
