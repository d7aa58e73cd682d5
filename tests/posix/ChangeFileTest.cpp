// Changes of the store and of link files on real files: many writers at
// once lose nothing, a killed writer leaves nothing behind, and no write goes
// through a symbolic link that another user planted.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "OrdinaryUser.h"
#include "Parallel.h"
#include "TempFolder.h"
#include "platform/Error.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Profile.h"
#include "platform/posix/RegCommand.h"
#include "platform/posix/RegistryStore.h"
#include "settings/Registry.h"

namespace liaison {
namespace {

namespace fs = std::filesystem;
using testing::InParallel;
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

namespace liaison {
namespace {

// --- Links swapped in after the check -------------------------------------------------------

// The two writers that go through a path that others may tamper with: the
// link file's, which throws when it meets a planted link, and the store's,
// which refuses.
struct PathWriter {
  const char* what;
  // Writes one value through `path`; "written", "unsafe link: <why>" or
  // "refused: <why>".
  std::function<std::string(const std::string& path)> write;
};

void PrintTo(const PathWriter& c, std::ostream* os) {
  *os << c.what;
}

const PathWriter kLinkFileWriter{"LinkFile", [](const std::string& path) -> std::string {
                                   PosixProfile profile(path + ".win.ini");
                                   try {
                                     return profile.WritePrivateProfileString(
                                                "APPLICATIONS", "RES_ORIGINE", "1280x1024x32",
                                                path) != 0
                                                ? "written"
                                                : "refused";
                                   } catch (const Error& error) {
                                     return std::string("unsafe link: ") + error.what();
                                   }
                                 }};

const PathWriter kStoreWriter{
    "Store", [](const std::string& path) -> std::string {
      RegeditStore store(path);
      IRegistry::Key key = 0;
      if (store.CreateKey(IRegistry::kLocalMachine, kMovelkaKey, key) != IRegistry::kSuccess) {
        const bool unsafe = store.LastProblem().find("symbolic link") != std::string::npos;
        return (unsafe ? "unsafe link: " : "refused: ") + store.LastProblem();
      }
      store.CloseKey(key);
      return "written";
    }};

// What a swap between the check and the write puts in place of the file.
struct SwapCase {
  const char* what;
  uid_t link_owner;
  bool followed;  // whether the new link is one that may be followed
};

class LinkSwappedAfterTheCheckTest
    : public ::testing::TestWithParam<std::tuple<PathWriter, SwapCase>> {};

// Set by the test, run by ChangeFile between its check of the path and its
// write.
std::function<void()> swap_once;

TEST_P(LinkSwappedAfterTheCheckTest, IsCheckedBeforeItIsFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root to set up";
  const auto& [writer, c] = GetParam();
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  const std::string secret = folder / "secret";  // root's alone
  WriteBytes(secret, "root:only\n");
  ::chmod(secret.c_str(), 0600);
  const std::string shared = folder / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string path = shared + "/liaison.ini";
  WriteBytes(path, "");  // a plain file of the other user when checked
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);

  swap_once = [&] {
    const std::string fresh = shared + "/swapped";
    fs::create_symlink(secret, fresh);
    EXPECT_EQ(::lchown(fresh.c_str(), c.link_owner, kNogroup), 0);
    EXPECT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
  };
  path_checked_hook = [](const std::string&) {
    if (swap_once) std::exchange(swap_once, nullptr)();
  };
  const std::string outcome = writer.write(path);
  path_checked_hook = nullptr;
  EXPECT_FALSE(swap_once) << "the hook never ran";

  EXPECT_TRUE(fs::is_symlink(path));
  if (c.followed) {
    // Checked anew, found trusted and followed: its target has the value.
    EXPECT_EQ(outcome, "written");
    EXPECT_NE(ReadBytes(secret), "root:only\n");
    EXPECT_EQ(ReadBytes(secret).rfind("root:only\n", 0), 0u) << ReadBytes(secret);
  } else {
    EXPECT_EQ(outcome.rfind("unsafe link: ", 0), 0u) << outcome;
    EXPECT_NE(outcome.find(path), std::string::npos) << outcome;
    EXPECT_EQ(ReadBytes(secret), "root:only\n");
  }
  EXPECT_EQ(Names(shared), std::vector<std::string>{"liaison.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Writers, LinkSwappedAfterTheCheckTest,
    ::testing::Combine(::testing::Values(kLinkFileWriter, kStoreWriter),
                       ::testing::Values(SwapCase{"OtherUsersLink", kNobody, false},
                                         SwapCase{"OwnLink", 0, true})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).what) + "_" + std::get<1>(info.param).what;
    });

class LinkSwapperTest : public ::testing::TestWithParam<PathWriter> {};

// Another user swaps the file for a link to root's file and back, as fast as
// it can, while root writes again and again: root's file keeps its bytes
// whatever the timing.
TEST_P(LinkSwapperTest, NeverWritesThroughTheSwappedLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's swaps need root to set up";
  const PathWriter& writer = GetParam();
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  const std::string secret = folder / "secret";
  WriteBytes(secret, "root:only\n");
  ::chmod(secret.c_str(), 0600);
  const std::string shared = folder / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string path = shared + "/liaison.ini";

  int started[2];
  ASSERT_EQ(::pipe(started), 0);
  const pid_t swapper = testing::StartAsOrdinaryUser([&] {
    ::close(started[0]);
    const std::string plain = shared + "/plain";
    const std::string link = shared + "/link";
    for (long swaps = 0;; ++swaps) {
      const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::close(fd);
      if (::rename(plain.c_str(), path.c_str()) != 0) ::_exit(5);
      if (::symlink(secret.c_str(), link.c_str()) != 0 && errno != EEXIST) ::_exit(6);
      if (::rename(link.c_str(), path.c_str()) != 0) ::_exit(7);
      if (swaps == 0 && ::write(started[1], "x", 1) != 1) ::_exit(8);
    }
  });
  ASSERT_GT(swapper, 0);
  ::close(started[1]);
  char byte = 0;
  const bool swapping = ::read(started[0], &byte, 1) == 1;
  ::close(started[0]);

  std::map<std::string, int> outcomes;
  for (int run = 0; swapping && run < 1500; ++run) {
    const std::string outcome = writer.write(path);
    ++outcomes[outcome.substr(0, outcome.find(':'))];
    if (ReadBytes(secret) != "root:only\n") break;
  }
  ::kill(swapper, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(swapper, &status, 0), swapper);
  ASSERT_TRUE(swapping) << "the swapper did not start (status " << status << ")";
  // The swapper ran all along: it stopped only when killed.
  EXPECT_TRUE(WIFSIGNALED(status)) << "the swapper stopped on its own, status " << status;
  std::string seen;
  for (const auto& [outcome, count] : outcomes)
    seen += outcome + " " + std::to_string(count) + "; ";
  SCOPED_TRACE(seen);
  // Written to the file, refused as a planted link, or (when the name keeps
  // changing under it) given up: never written through the link.
  EXPECT_EQ(ReadBytes(secret), "root:only\n");
}

INSTANTIATE_TEST_SUITE_P(Writers, LinkSwapperTest, ::testing::Values(kLinkFileWriter, kStoreWriter),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace liaison

namespace liaison {
namespace {

// --- A lock that never comes -------------------------------------------------------------

// A process that holds the lock of `path` until it is killed.
struct Holder {
  pid_t pid = -1;
  bool stopped = false;  // waited for with WUNTRACED
};

// Ends the holder, however it holds the lock.
void EndHolder(const Holder& holder) {
  if (holder.pid <= 0) return;
  ::kill(holder.pid, SIGKILL);
  int status = 0;
  ::waitpid(holder.pid, &status, 0);
}

// Who holds the lock, and how a writer meets it.
struct HolderCase {
  const char* what;
  // Sets up the folder's files (the file is there, with `text`) and starts
  // the holder, if any; the holder's pid when there is one.
  std::function<Holder(const std::string& folder, const std::string& path)> start;
  bool as_ordinary_user;  // the writer runs as nobody
  bool waits;             // the writer waits for the bound before it gives up
};

void PrintTo(const HolderCase& c, std::ostream* os) {
  *os << c.what;
}

// A process that took the lock file for itself, as `flock FILE sleep 3600`
// does, and sleeps.
Holder StartSleeper(const std::string&, const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    const int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool holding = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!holding) {
    EndHolder({child});
    return {};
  }
  return {child};
}

// A change stopped (SIGSTOP) in the middle, holding the lock.
Holder StartStoppedChange(const std::string&, const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const ChangeResult result = ChangeFile(path, {}, [](const std::string*) {
      ::raise(SIGSTOP);
      return std::optional<std::string>("written by the stopped change\n");
    });
    ::_exit(result.outcome == FileChange::kDone ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) {
    EndHolder({child});
    return {};
  }
  return {child, true};
}

// A lock file of root's that nobody may open, beside nobody's own file in
// nobody's own folder.
Holder LeaveUnopenableLockFile(const std::string& folder, const std::string& path) {
  WriteBytes(path + ".lock", "");
  ::chmod((path + ".lock").c_str(), 0);
  const bool given = ::chown(folder.c_str(), kNobody, kNogroup) == 0 &&
                     ::chown(path.c_str(), kNobody, kNogroup) == 0;
  return {given ? 0 : -1};
}

// The writers that meet the lock: the launcher's write of the link file
// (which ends the run with the error's text on standard error) and
// liaison-reg's of the store. Each gives "<status> <what it said>".
struct LockedWriter {
  const char* what;
  const char* file;
  std::string text;  // the file before
  std::function<std::string(const std::string& path)> write;
};

void PrintTo(const LockedWriter& c, std::ostream* os) {
  *os << c.what;
}

const LockedWriter kLockedWriters[] = {
    {"LinkFile", "liaison.ini", "[APPLICATIONS]\nRES_ORIGINE=\n",
     [](const std::string& path) -> std::string {
       PosixProfile profile(path + ".win.ini");
       try {
         return "returned " + std::to_string(profile.WritePrivateProfileString(
                                  "APPLICATIONS", "RES_ORIGINE", "800x600x16", path));
       } catch (const Error& error) {
         return std::string("threw ") + error.what();
       }
     }},
    {"Store", "machine.reg",
     "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n\"PasAff\"=\"OK\"\n",
     [](const std::string& path) -> std::string {
       RegeditStore store(path);
       std::istringstream in;
       std::ostringstream out;
       std::ostringstream err;
       const int status =
           RunRegCommand({"add", "HKLM\\SOFTWARE\\Movelka", "/v", "PasAff", "/d", "changed", "/f"},
                         store, in, out, err);
       return "status " + std::to_string(status) + " " + out.str() + err.str();
     }},
};

const HolderCase kHolders[] = {
    {"SleepingProcess", StartSleeper, false, true},
    {"StoppedChange", StartStoppedChange, false, true},
    {"UnopenableLockFileOfAnotherUser", LeaveUnopenableLockFile, true, false},
};

class LockNeverComesTest : public ::testing::TestWithParam<std::tuple<HolderCase, LockedWriter>> {};

TEST_P(LockNeverComesTest, TheWriterGivesUpInTimeNamesTheLockAndWritesNothing) {
  const auto& [holder_case, writer] = GetParam();
  if (holder_case.as_ordinary_user && ::geteuid() != 0) {
    GTEST_SKIP() << "another user's lock file needs root to set up";
  }
  TempFolder top;
  ::chmod(top.path().c_str(), 0755);
  const std::string folder = top / "app";
  fs::create_directory(folder);
  const std::string path = folder + "/" + writer.file;
  WriteBytes(path, writer.text);
  const Holder holder = holder_case.start(folder, path);
  ASSERT_GE(holder.pid, 0) << "the holder did not start";

  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> said;
  if (holder_case.as_ordinary_user) {
    said = testing::AsOrdinaryUser([&] { return writer.write(path); });
  } else {
    said = writer.write(path);
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EndHolder(holder);
  if (!said) GTEST_SKIP() << "cannot switch to the user nobody";

  // It failed, saying so, in words that name the lock file (and its holder
  // where there is one).
  const std::string expected_start = std::string(writer.what) == std::string("Store")
                                         ? "status 1 ERROR: Nothing was written to " + path
                                         : "threw Nothing was written to " + path;
  EXPECT_EQ(said->rfind(expected_start, 0), 0u) << *said;
  EXPECT_NE(said->find(path + ".lock"), std::string::npos) << *said;
  if (holder.pid > 0) {
    EXPECT_NE(said->find("process " + std::to_string(holder.pid)), std::string::npos) << *said;
  }
  EXPECT_EQ(ReadBytes(path), writer.text);
  // The wait ended: at the bound when a process holds the lock, at once when
  // the lock file cannot even be opened.
  EXPECT_LT(waited, kLockWait + std::chrono::seconds(20));
  if (holder_case.waits) {
    EXPECT_GE(waited, kLockWait);
  } else {
    EXPECT_LT(waited, kLockWait);
  }
  std::vector<std::string> expected_names = {writer.file, std::string(writer.file) + ".lock"};
  EXPECT_EQ(Names(folder), expected_names) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Holders, LockNeverComesTest,
                         ::testing::Combine(::testing::ValuesIn(kHolders),
                                            ::testing::ValuesIn(kLockedWriters)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).what) + "_" +
                                  std::get<1>(info.param).what;
                         });

// --- Modes that a replacement keeps -------------------------------------------------------------

struct ModeCase {
  const char* what;
  mode_t mode;
  bool as_ordinary_user;  // the file and folder are nobody's, and so is the writer
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.what;
}

class ReplacedModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ReplacedModeTest, KeepsEveryBitOfTheOldFilesMode) {
  const ModeCase& c = GetParam();
  if (c.as_ordinary_user && ::geteuid() != 0) GTEST_SKIP() << "needs root to set up";
  TempFolder top;
  ::chmod(top.path().c_str(), 0755);
  const std::string folder = top / "app";
  fs::create_directory(folder);
  const std::string path = folder + "/liaison.ini";
  WriteBytes(path, "[APPLICATIONS]\n");
  ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
  if (c.as_ordinary_user) {
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);  // the change of owner dropped some
  }
  const auto write = [&] {
    PosixProfile profile(folder + "/win.ini");
    return std::to_string(
        profile.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "800x600x16", path));
  };
  const auto said = c.as_ordinary_user ? testing::AsOrdinaryUser(write) : write();
  if (!said) GTEST_SKIP() << "cannot switch to the user nobody";
  EXPECT_EQ(*said, "1");
  EXPECT_EQ(ReadBytes(path), "[APPLICATIONS]\nRES_ORIGINE=800x600x16\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << (st.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacedModeTest,
                         ::testing::Values(ModeCase{"SetUserIdByRoot", 04755, false},
                                           ModeCase{"SetGroupIdByRoot", 02755, false},
                                           ModeCase{"StickyByRoot", 01644, false},
                                           ModeCase{"AllThreeByRoot", 07755, false},
                                           ModeCase{"SetUserIdByItsOwner", 04755, true},
                                           ModeCase{"SetGroupIdByItsOwner", 02755, true},
                                           ModeCase{"StickyByItsOwner", 01644, true},
                                           ModeCase{"AllThreeByItsOwner", 07755, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// The store as well: the same replacement, through the registry.
TEST(ReplacedStoreModeTest, KeepsItsSpecialBits) {
  TempFolder folder;
  const std::string path = folder / "machine.reg";
  WriteBytes(path, "REGEDIT4\n\n");
  ASSERT_EQ(::chmod(path.c_str(), 06755), 0);
  RegeditStore store(path);
  IRegistry::Key key = 0;
  ASSERT_EQ(store.CreateKey(IRegistry::kLocalMachine, kMovelkaKey, key), IRegistry::kSuccess);
  store.CloseKey(key);
  EXPECT_EQ(ReadBytes(path), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 06755u) << std::oct << (st.st_mode & 07777);
}

}  // namespace
}  // namespace liaison
