// Changes of the store and of link files on real files: many writers at
// once lose nothing, a killed writer leaves nothing behind, and no write goes
// through a symbolic link that another user planted.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "OrdinaryUser.h"
#include "TempFolder.h"
#include "platform/Error.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Profile.h"
#include "platform/posix/RegistryStore.h"
#include "settings/Registry.h"

namespace liaison {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `work(i)` for i = 0 .. count-1, each in a process of its own, all let
// go at the same moment. Returns how many processes did not end with status 0.
int InParallel(int count, const std::function<int(int)>& work) {
  int gate[2];
  if (::pipe(gate) != 0) return count;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(gate[1]);
      char byte = 0;
      const bool opened = ::read(gate[0], &byte, 1) == 0;  // the gate closes: go
      ::_exit(opened ? work(i) : 90);
    }
    if (child > 0) children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  int failed = count - static_cast<int>(children.size());
  for (const pid_t child : children) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  return failed;
}

std::string ValueName(int writer, int value) {
  return "W" + std::to_string(writer) + "_V" + std::to_string(value);
}

std::string ValueData(int writer, int value) {
  return "data " + std::to_string(writer * 1000 + value);
}

// --- Many writers -------------------------------------------------------------------

constexpr int kWriters = 20;
constexpr int kValuesEach = 50;

// What one writer does, and the file's exact lines afterwards when every
// writer's values are there.
struct WritersCase {
  const char* what;
  const char* file;  // in the test's folder
  std::function<bool(const std::string& path, int writer, int value)> write;
  // The first lines of the file, before the values' lines.
  std::vector<std::string> head;
  // The line of one value.
  std::function<std::string(int writer, int value)> line;
};

void PrintTo(const WritersCase& c, std::ostream* os) {
  *os << c.what;
}

class ConcurrentWritersTest : public ::testing::TestWithParam<WritersCase> {};

TEST_P(ConcurrentWritersTest, EveryValueOfEveryWriterIsKept) {
  const WritersCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder / c.file;
  // All start on a file that does not exist yet.
  const int failed = InParallel(kWriters, [&](int writer) {
    for (int value = 0; value < kValuesEach; ++value) {
      if (!c.write(path, writer, value)) return 1;
    }
    return 0;
  });
  EXPECT_EQ(failed, 0);
  std::istringstream text(ReadBytes(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), c.head.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.head.size()), c.head);
  const std::multiset<std::string> got(lines.begin() + c.head.size(), lines.end());
  std::multiset<std::string> expected;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int value = 0; value < kValuesEach; ++value) expected.insert(c.line(writer, value));
  }
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "values lost or doubled";
  // Neither the lock file nor a temporary file stays.
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConcurrentWritersTest,
    ::testing::Values(WritersCase{
                          "Store",
                          "machine.reg",
                          [](const std::string& path, int writer, int value) {
                            RegeditStore store(path);
                            IRegistry::Key key = 0;
                            if (store.CreateKey(IRegistry::kLocalMachine, kMovelkaKey, key) != 0) {
                              return false;
                            }
                            const std::string data = ValueData(writer, value);
                            const bool set =
                                store.SetValue(key, ValueName(writer, value), IRegistry::kString,
                                               reinterpret_cast<const std::uint8_t*>(data.c_str()),
                                               static_cast<std::uint32_t>(data.size() + 1)) == 0;
                            return store.CloseKey(key) == 0 && set;
                          },
                          {"REGEDIT4", "", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]"},
                          [](int writer, int value) {
                            return "\"" + ValueName(writer, value) + "\"=\"" +
                                   ValueData(writer, value) + "\"";
                          }},
                      WritersCase{"LinkFile",
                                  "liaison.ini",
                                  [](const std::string& path, int writer, int value) {
                                    PosixProfile profile(path + ".win.ini");
                                    return profile.WritePrivateProfileString(
                                               "APPLICATIONS", ValueName(writer, value),
                                               ValueData(writer, value), path) != 0;
                                  },
                                  {"[APPLICATIONS]"},
                                  [](int writer, int value) {
                                    return ValueName(writer, value) + "=" +
                                           ValueData(writer, value);
                                  }}),
    [](const auto& info) { return std::string(info.param.what); });

// A writer that waits for the lock does not wait for one that died holding
// it: the kernel drops a dead process's lock, and its lock file is taken over.
TEST(ChangeLockTest, AWriterKilledHoldingTheLockDelaysNoOne) {
  TempFolder folder;
  const std::string path = folder / "liaison.ini";
  WriteBytes(path, "[APPLICATIONS]\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    const ChangeResult result = ChangeFile(path, {}, [&](const std::string*) {
      const bool told = ::write(ready[1], "x", 1) == 1;  // holding the lock now
      (void)told;
      for (;;) ::pause();  // until killed
      return std::optional<std::string>();
    });
    (void)result;
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_TRUE(fs::exists(path + ".lock"));
  ::kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);

  PosixProfile profile(folder / "win.ini");
  EXPECT_NE(profile.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "800x600x16", path),
            0);
  EXPECT_EQ(ReadBytes(path), "[APPLICATIONS]\nRES_ORIGINE=800x600x16\n");
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"liaison.ini"});
}

// The lock file that root's killed change left beside a user's own link file
// (root's, not writable by the user) holds up none of the user's writes.
TEST(ChangeLockTest, ALockFileThatAnotherUserLeftIsTakenOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's lock file needs root to set up";
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  const std::string own = folder / "own";
  fs::create_directory(own);
  const std::string path = own + "/liaison.ini";
  WriteBytes(path, "[APPLICATIONS]\n");
  WriteBytes(path + ".lock", "");
  ::chmod((path + ".lock").c_str(), 0644);
  ASSERT_EQ(::chown(own.c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
  const auto report = testing::AsOrdinaryUser([&] {
    PosixProfile profile(own + "/win.ini");
    return std::to_string(
        profile.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "800x600x16", path));
  });
  if (!report) GTEST_SKIP() << "cannot switch to the user nobody";
  EXPECT_EQ(*report, "1");
  EXPECT_EQ(ReadBytes(path), "[APPLICATIONS]\nRES_ORIGINE=800x600x16\n");
  EXPECT_EQ(Names(own), std::vector<std::string>{"liaison.ini"});
}

// --- Killed writers ---------------------------------------------------------------------

// Writes killed at random moments of a large write leave no temporary file
// once a later write has run.
TEST(LeftoverTest, WritesKilledAtRandomLeaveNothingAfterTheNextWrite) {
  TempFolder folder;
  const std::string path = folder / "liaison.ini";
  const std::string big(std::size_t{50} << 20, 'x');
  ASSERT_TRUE(WriteFileAtomically(path, big));
  // How long one whole rewrite (read, edit, write, rename) takes here, for
  // the range of the kill.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WriteFileAtomically(path, big));
  const auto whole = std::chrono::steady_clock::now() - start;
  const std::random_device::result_type seed = std::random_device()();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int run = 0; run < 10; ++run) {
    const pid_t writer = ::fork();
    if (writer == 0) ::_exit(WriteFileAtomically(path, big) ? 0 : 1);
    ASSERT_GT(writer, 0);
    const auto range = std::chrono::duration_cast<std::chrono::microseconds>(whole * 5 / 4);
    std::uniform_int_distribution<long> at(0, range.count());
    // The fault's moment, not a wait for a result.
    ::usleep(static_cast<useconds_t>(at(random)));
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    // Whatever the moment, the file is whole: the old text or the new.
    EXPECT_EQ(fs::file_size(path), big.size());
  }
  ASSERT_TRUE(WriteFileAtomically(path, "[APPLICATIONS]\n"));
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"liaison.ini"});
  EXPECT_EQ(ReadBytes(path), "[APPLICATIONS]\n");
}

// What a writer killed between naming its temporary file and the rename
// leaves (a named temporary file and the lock file) is removed by the next
// write; files that only look alike are kept.
TEST(LeftoverTest, TheNextWriteRemovesADeadWritersFiles) {
  TempFolder folder;
  const std::string path = folder / "liaison.ini";
  WriteBytes(path, "[APPLICATIONS]\n");
  const std::vector<std::string> leftovers = {"liaison.ini.tmp4242-1-123456789",
                                              "liaison.ini.tmp17-3-5", "liaison.ini.lock"};
  const std::vector<std::string> others = {"liaison.ini.tmp-notes", "liaison.ini.tmp12.bak",
                                           "other.ini.tmp4242-1-1", "liaison.ini.tmp"};
  for (const auto& name : leftovers) WriteBytes(folder / name, std::string(4096, 'x'));
  for (const auto& name : others) WriteBytes(folder / name, "mine");

  PosixProfile profile(folder / "win.ini");
  ASSERT_NE(profile.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "", path), 0);
  std::vector<std::string> expected = others;
  expected.push_back("liaison.ini");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(folder.path()), expected);
  for (const auto& name : others) EXPECT_EQ(ReadBytes(folder / name), "mine");
}

// --- Symbolic links that another user planted ---------------------------------------------

struct LinkCase {
  const char* what;
  mode_t folder_mode;  // of the folder that holds the link
  uid_t folder_owner;
  uid_t link_owner;
  bool written;  // whether the write goes through the link
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.what;
}

class PlantedLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(PlantedLinkTest, WritesOnlyThroughLinksOfTrustedOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root to set up";
  const LinkCase& c = GetParam();
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  const std::string secret = folder / "secret";  // root's alone
  const std::string old = "root:only\n";
  WriteBytes(secret, old);
  ::chmod(secret.c_str(), 0600);
  const std::string shared = folder / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, kNogroup), 0);
  ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
  const std::string link = shared + "/liaison.ini";
  fs::create_symlink(secret, link);
  ASSERT_EQ(::lchown(link.c_str(), c.link_owner, kNogroup), 0);

  // The link file, and the store.
  PosixProfile profile(folder / "win.ini");
  bool refused = false;
  try {
    const auto written =
        profile.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "1280x1024x32", link);
    EXPECT_NE(written, 0);
  } catch (const Error& error) {
    refused = true;
    EXPECT_EQ(error.kind(), Error::Kind::kFile);
    const std::string text = error.what();
    EXPECT_NE(text.find(link), std::string::npos) << text;
    EXPECT_NE(text.find("symbolic link"), std::string::npos) << text;
  }
  EXPECT_EQ(refused, !c.written);
  const std::string linked = old + "[APPLICATIONS]\nRES_ORIGINE=1280x1024x32\n";
  EXPECT_EQ(ReadBytes(secret), c.written ? linked : old);

  RegeditStore store(link);
  IRegistry::Key key = 0;
  const std::int32_t status = store.CreateKey(IRegistry::kLocalMachine, kMovelkaKey, key);
  EXPECT_EQ(status, c.written ? IRegistry::kSuccess : IRegistry::kAccessDenied);
  if (status == IRegistry::kSuccess) {
    store.CloseKey(key);
    EXPECT_EQ(ReadBytes(secret), linked + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n");
  } else {
    EXPECT_NE(store.LastProblem().find("symbolic link"), std::string::npos);
    EXPECT_EQ(ReadBytes(secret), old);
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Names(shared), std::vector<std::string>{"liaison.ini"});
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"secret", "shared"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedLinkTest,
    ::testing::Values(LinkCase{"OtherUsersLinkInStickyFolderForAll", 01777, 0, kNobody, false},
                      LinkCase{"OtherUsersLinkInFolderForAll", 0777, 0, kNobody, false},
                      LinkCase{"OtherUsersLinkInFolderOnlyItsOwnerWrites", 0755, 0, kNobody, true},
                      LinkCase{"OwnLinkInFolderForAll", 01777, 0, 0, true},
                      LinkCase{"FolderOwnersLinkInFolderForAll", 01777, kNobody, kNobody, true}),
    [](const auto& info) { return std::string(info.param.what); });

// A trusted link that leads to a planted one is no way round the rule.
TEST(PlantedLinkChainTest, EveryLinkOnTheWayCounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root to set up";
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  const std::string secret = folder / "secret";
  WriteBytes(secret, "root:only\n");
  ::chmod(secret.c_str(), 0600);
  const std::string open = folder / "open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 01777);
  fs::create_symlink(secret, open + "/planted");
  ASSERT_EQ(::lchown((open + "/planted").c_str(), kNobody, kNogroup), 0);
  fs::create_directory(folder / "app");
  fs::create_symlink("../open/planted", folder / "app/liaison.ini");  // root's own link

  PosixProfile profile(folder / "win.ini");
  EXPECT_THROW(profile.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "",
                                                 folder / "app/liaison.ini"),
               Error);
  EXPECT_EQ(ReadBytes(secret), "root:only\n");
}

}  // namespace
}  // namespace liaison
