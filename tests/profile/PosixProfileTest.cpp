// The POSIX profile functions, file replacement and file listing on real
// files in a fresh folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Files.h"
#include "platform/posix/Profile.h"

namespace liaison {
namespace {

namespace fs = std::filesystem;

// Reads the whole file through stream iterators; a file that cannot be opened reads as empty.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file. Binary mode keeps CRLF endings exactly as given.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sorted so that listings compare independently of the order the directory gives them.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `action` as the user nobody when the tests run as root (for whom
// permission bits do not apply), in a child process; returns what it returns.
int AsUnprivileged(const std::function<int()>& action) {
  // A user who is not root already meets permission checks, so the action runs in this process.
  if (::geteuid() != 0) return action();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group is set before the user, because after setuid the process could no longer change
    // its group. Failing either gives exit code 99.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(action());
  }
  int status = 0;
  // A failed fork, a failed wait or a child killed by a signal gives 100. Otherwise, only the low
  // eight bits of the action's result reach the caller as the exit status.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 100;
  return WEXITSTATUS(status);
}

class Folder : public testing::Test {
 protected:
  // Mode 0755 lets a forked child running as nobody reach the files inside.
  Folder() {
    std::string pattern = "/tmp/liaison-profile-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);  // open to the unprivileged user
  }
  // Folders a test made read-only, such as the 0555 one, get owner permissions back so remove_all
  // can empty them. Links are not followed, and every error is ignored.
  ~Folder() override {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
      if (it->is_directory(error) && !it->is_symlink(error))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(root_, error);
  }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  // The default "<default>" lets a missing key be told apart from an empty value. The returned
  // count, not a terminator, gives the length.
  std::string Get(IProfile& profile, const std::string& section, const std::string& key,
                  const std::string& path) {
    char buffer[145];
    const auto n = profile.GetPrivateProfileString(section, key, "<default>", buffer, 145, path);
    return std::string(buffer, n);
  }

  std::string root_;
};

// --- PosixProfile --------------------------------------------------------------

using PosixProfileTest = Folder;

TEST_F(PosixProfileTest, WritesCreateTheFileThenChangeOnlyTheirValue) {
  PosixProfile profile(Path("win.ini"));
  const std::string link = Path("liaison.ini");
  // The file does not exist yet, so the default comes back.
  EXPECT_EQ(Get(profile, "APPLICATIONS", "RES_ORIGINE", link), "<default>");

  // The first write creates the file with LF endings, holding only the section and the key.
  EXPECT_NE(profile.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "800x600x16", link),
            0);
  EXPECT_EQ(ReadBytes(link), "[APPLICATIONS]\nRES_ORIGINE=800x600x16\n");

  // The file is replaced by one with CRLF endings, a comment and spaces around the = sign.
  WriteBytes(link, "; shipped\r\n[APPLICATIONS]\r\nAPPLICATION_NAME = Movelka\r\nRES_ORIGINE=\r\n");
  // Only RES_ORIGINE's value changes. The new AutoChangeRes line is added at the end of the
  // section with CRLF endings.
  EXPECT_NE(profile.WritePrivateProfileString("APPLICATIONS", "RES_ORIGINE", "1024x768x32", link),
            0);
  EXPECT_NE(profile.WritePrivateProfileString("APPLICATIONS", "AutoChangeRes", "OK", link), 0);
  EXPECT_EQ(
      ReadBytes(link),
      "; shipped\r\n[APPLICATIONS]\r\nAPPLICATION_NAME = Movelka\r\nRES_ORIGINE=1024x768x32\r\n"
      "AutoChangeRes=OK\r\n");
  // Section and key names match without regard to case, and the spaces around = are trimmed from
  // "Movelka".
  EXPECT_EQ(Get(profile, "applications", "application_name", link), "Movelka");
  EXPECT_EQ(Get(profile, "APPLICATIONS", "RES_ORIGINE", link), "1024x768x32");

  char names[1024];
  // With no key, every key name of the section comes back, each followed by a zero. That makes 17
  // + 12 + 14 = 43 bytes for APPLICATION_NAME, RES_ORIGINE and AutoChangeRes, and n counts all of
  // them.
  const auto n =
      profile.GetPrivateProfileString("APPLICATIONS", std::nullopt, "", names, 1024, link);
  EXPECT_EQ(std::string(names, n),
            std::string("APPLICATION_NAME\0RES_ORIGINE\0AutoChangeRes\0", 43));
  // Nothing is left beside the file.
  EXPECT_EQ(Names(root_), std::vector<std::string>{"liaison.ini"});
}

// GetProfileString reads the system profile given to the constructor, here etc/win.ini, and
// matches its names without regard to case.
TEST_F(PosixProfileTest, TheSystemProfileAndBareNamesLiveBesideIt) {
  fs::create_directory(Path("etc"));
  PosixProfile profile(Path("etc/win.ini"));
  WriteBytes(Path("etc/win.ini"), "[windows]\nload=x\n");
  char buffer[145];
  const auto n = profile.GetProfileString("Windows", "LOAD", "", buffer, 145);
  EXPECT_EQ(std::string(buffer, n), "x");
  // A file name without a folder is the file of that name in the system
  // profile's folder, as Windows takes it in its own folder.
  EXPECT_NE(profile.WritePrivateProfileString("S", "k", "v", "bare.ini"), 0);
  EXPECT_EQ(ReadBytes(Path("etc/bare.ini")), "[S]\nk=v\n");
  EXPECT_EQ(Get(profile, "S", "k", "bare.ini"), "v");
}

TEST_F(PosixProfileTest, RefusedWritesReturnZeroAndLeaveTheFileAsItWas) {
  const std::string old = "[S]\r\nk=old\r\n";
  PosixProfile profile(Path("win.ini"));

  // A folder that is a regular file.
  WriteBytes(Path("plain"), "not a folder");
  // A path that runs through a regular file cannot be written, so the write returns 0.
  EXPECT_EQ(profile.WritePrivateProfileString("S", "k", "v", Path("plain/liaison.ini")), 0);

  // A folder that cannot be written, holding a file that could be.
  fs::create_directory(Path("ro"));
  WriteBytes(Path("ro/liaison.ini"), old);
  ::chmod(Path("ro/liaison.ini").c_str(), 0666);
  ::chmod(Path("ro").c_str(), 0555);
  // The file itself is writable by all, but the write still fails because its folder is not. The
  // file is unchanged and nothing else appears beside it.
  EXPECT_EQ(AsUnprivileged([&] {
              return profile.WritePrivateProfileString("S", "k", "new", Path("ro/liaison.ini"));
            }),
            0);
  EXPECT_EQ(ReadBytes(Path("ro/liaison.ini")), old);
  EXPECT_EQ(Names(Path("ro")), std::vector<std::string>{"liaison.ini"});

  // A read-only file in a folder that can be written.
  fs::create_directory(Path("rw"));
  ::chmod(Path("rw").c_str(), 0777);
  WriteBytes(Path("rw/liaison.ini"), old);
  ::chmod(Path("rw/liaison.ini").c_str(), 0444);
  // Here the folder allows anyone to create files, but the file is read-only, and that alone is
  // enough to refuse the write.
  EXPECT_EQ(AsUnprivileged([&] {
              return profile.WritePrivateProfileString("S", "k", "new", Path("rw/liaison.ini"));
            }),
            0);
  EXPECT_EQ(ReadBytes(Path("rw/liaison.ini")), old);
  EXPECT_EQ(Names(Path("rw")), std::vector<std::string>{"liaison.ini"});

  // A folder in place of the file, and no file name at all.
  fs::create_directory(Path("dir.ini"));
  EXPECT_EQ(profile.WritePrivateProfileString("S", "k", "v", Path("dir.ini")), 0);
  // An empty file name is refused like a folder.
  EXPECT_EQ(profile.WritePrivateProfileString("S", "k", "v", ""), 0);
}

TEST_F(PosixProfileTest, AFileTooLargeToReadIsNeitherReadNorReplaced) {
  const std::string big = Path("big.ini");
  WriteBytes(big, "[S]\nk=v\n");
  // kMaxFileBytes + 1 is one byte over the limit.
  fs::resize_file(big, kMaxFileBytes + 1);  // sparse: no disk space used
  PosixProfile profile(Path("win.ini"));
  // The file is too large to read, so the default comes back. The write is refused, and the size
  // and first eight bytes stay the same.
  EXPECT_EQ(Get(profile, "S", "k", big), "<default>");
  EXPECT_EQ(profile.WritePrivateProfileString("S", "k", "w", big), 0);
  EXPECT_EQ(fs::file_size(big), kMaxFileBytes + 1);
  std::ifstream in(big, std::ios::binary);
  std::string head(8, '\0');
  in.read(head.data(), 8);
  EXPECT_EQ(head, "[S]\nk=v\n");
}

// What makes a link file that is there read as missing, for the report that
// follows; a readable or a missing file has nothing to report.
TEST_F(PosixProfileTest, ReadProblemSaysWhyAFileThatIsThereReadsAsMissing) {
  fs::create_directory(Path("folder.ini"));
  ASSERT_EQ(::mkfifo(Path("fifo.ini").c_str(), 0600), 0);
  // The link points to /dev/null, so the path leads to a device, which is reported as such.
  fs::create_symlink("/dev/null", Path("device.ini"));
  WriteBytes(Path("big.ini"), "[S]\nk=v\n");
  fs::resize_file(Path("big.ini"), kMaxFileBytes + 1);
  WriteBytes(Path("plain.ini"), "[S]\nk=v\n");
  WriteBytes(Path("bare.ini"), "");  // a bare name lives beside the system profile
  PosixProfile profile(Path("win.ini"));
  const struct {
    std::string path;
    const char* problem;
  } cases[] = {
      {Path("folder.ini"), "it is a folder, not a file"},
      {Path("fifo.ini"), "it is a named pipe (FIFO), not a file"},
      {Path("device.ini"), "it is a device, not a file"},
      {Path("big.ini"), "it is larger than 64 MiB"},
      {Path("plain.ini"), ""},
      {Path("missing.ini"), ""},
      {"bare.ini", ""},
      {"", ""},
  };
  // Readable and missing files, a bare name and an empty name report nothing. For every path with
  // a problem, reading gives the default.
  for (const auto& c : cases) {
    EXPECT_EQ(profile.ReadProblem(c.path), c.problem) << c.path;
    if (*c.problem) {
      EXPECT_EQ(Get(profile, "S", "k", c.path), "<default>") << c.path;
    }
  }
}

// --- Whole-file reading and replacing ---------------------------------------------

using AtomicFileTest = Folder;

TEST_F(AtomicFileTest, ReplacingKeepsModeOwnerAndLinks) {
  const std::string file = Path("store.reg");
  WriteBytes(file, "old");
  ::chmod(file.c_str(), 0640);
  // Only root can hand a file to another owner, so the ownership check runs only as root.
  const bool root = ::geteuid() == 0;  // only root can give a file away
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), 12345, 23456), 0);
  }
  // Replacing the file keeps its 0640 mode, and as root its owner 12345 and group 23456 too.
  EXPECT_TRUE(WriteFileAtomically(file, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
  }
  std::string text;
  EXPECT_TRUE(ReadWholeFile(file, text));
  EXPECT_EQ(text, "new");

  // Through a symbolic link the target is replaced and the link stays.
  fs::create_symlink("store.reg", Path("link.reg"));
  // The write through the link replaces store.reg. Link.reg stays a symbolic link, and no
  // temporary file remains.
  EXPECT_TRUE(WriteFileAtomically(Path("link.reg"), "via link"));
  EXPECT_TRUE(fs::is_symlink(Path("link.reg")));
  EXPECT_EQ(ReadBytes(file), "via link");
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"link.reg", "store.reg"}));
}

TEST_F(AtomicFileTest, ANewFileGetsTheUsualMode) {
  // With umask 022, the new file gets 0644, and empty content still creates a file of size 0.
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(WriteFileAtomically(Path("new.ini"), ""));
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(Path("new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(AtomicFileTest, OnlyRegularFilesAreRead) {
  // A failed read clears the output, so "stale" becomes empty and no earlier content leaks
  // through.
  std::string text = "stale";
  EXPECT_FALSE(ReadWholeFile(Path("missing"), text));
  EXPECT_EQ(text, "");
  fs::create_directory(Path("dir"));
  EXPECT_FALSE(ReadWholeFile(Path("dir"), text));
  // A FIFO with no writer would block a plain open.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadWholeFile(Path("fifo"), text));
  // A FIFO is refused for writing as well as for reading.
  EXPECT_FALSE(WriteFileAtomically(Path("fifo"), "x"));
}

// --- PosixFiles ----------------------------------------------------------------

using PosixFilesTest = Folder;

TEST_F(PosixFilesTest, FindFirstFileListsOrdinaryFiles) {
  // a-folder.ini sorts before alink.ini, since '-' comes before 'l'. It is skipped as a folder, so
  // *.ini first finds the link, which counts as its target b.ini.
  for (const char* name : {"liaison.ini", "Other.INI", "b.ini", "readme.txt"})
    WriteBytes(Path(name), "");
  fs::create_directory(Path("folder.ini"));
  fs::create_directory(Path("a-folder.ini"));
  fs::create_symlink("b.ini", Path("alink.ini"));

  PosixFiles files;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"liaison.ini", "liaison.ini"},  // the file itself
      {"LIAISON.INI", ""},             // without wildcards the name must match exactly
      {"missing.ini", ""},             //
      {"folder.ini", ""},              // a folder is no ordinary file
      {"*.ini", "alink.ini"},          // the first in name order; a link counts as its target
      {"*.INI", "alink.ini"},          // wildcards match either case
      {"o*", "Other.INI"},             //
      {"?.ini", "b.ini"},              //
      {"??.ini", ""},                  //
      {"*.txt", "readme.txt"},         //
      {"*", "alink.ini"},              //
      {"*folder*", ""},                // folders only
      {"", ""},                        //
  };
  for (const auto& [pattern, want] : cases)
    EXPECT_EQ(files.FindFirstFile(Path(pattern)), want) << pattern;
  // A folder that does not exist gives an empty result rather than an error.
  EXPECT_EQ(files.FindFirstFile(Path("nofolder/*.ini")), "");
}

TEST(WildcardTest, MatchesAsWindowsDoes) {
  EXPECT_TRUE(MatchesWildcard("*", ""));
  EXPECT_TRUE(MatchesWildcard("a*b*c", "aXXbYYbc"));
  EXPECT_FALSE(MatchesWildcard("a*b*c", "aXXbYYbd"));
  EXPECT_TRUE(MatchesWildcard("*.INI", "liaison.ini"));
  // ? takes é's two UTF-8 bytes as a single character.
  EXPECT_TRUE(MatchesWildcard("r\xC3\xA9?.ini", "r\xC3\xA9\xC3\xA9.ini"));  // ? is one character
  EXPECT_FALSE(MatchesWildcard("?", ""));
  EXPECT_FALSE(MatchesWildcard("abc", "ab"));
}

TEST_F(PosixFilesTest, OpenTextReadsLinesOfEitherEnding) {
  // Lines end at LF or CRLF. A lone CR stays inside its line, and the last line needs no ending.
  WriteBytes(Path("f.ini"), "[A]\r\nk=1\n\n[B] x\r\nlast\rline");
  PosixFiles files;
  auto reader = files.OpenText(Path("f.ini"));
  std::vector<std::string> lines;
  while (!reader->AtEnd()) lines.push_back(reader->ReadLine());
  EXPECT_EQ(lines, (std::vector<std::string>{"[A]", "k=1", "", "[B] x", "last\rline"}));
  // Reading past the last line throws.
  EXPECT_THROW(reader->ReadLine(), Error);

  WriteBytes(Path("empty.ini"), "");
  // An empty file is at its end at once, while a file of one LF yields one empty line first.
  EXPECT_TRUE(files.OpenText(Path("empty.ini"))->AtEnd());
  WriteBytes(Path("one.ini"), "\n");
  auto one = files.OpenText(Path("one.ini"));
  EXPECT_EQ(one->ReadLine(), "");
  EXPECT_TRUE(one->AtEnd());
}

TEST_F(PosixFilesTest, OpenTextReadsLongLinesWhole) {
  // Each line is 200000 bytes, and both come back whole, the first ending in CRLF and the last in
  // nothing.
  const std::string longest(200000, 'x');
  WriteBytes(Path("long.ini"), longest + "\r\n" + longest);
  PosixFiles files;
  auto reader = files.OpenText(Path("long.ini"));
  EXPECT_EQ(reader->ReadLine(), longest);
  EXPECT_EQ(reader->ReadLine(), longest);
  EXPECT_TRUE(reader->AtEnd());
}

TEST_F(PosixFilesTest, OpenTextOfWhatCannotBeOpenedThrows) {
  PosixFiles files;
  fs::create_directory(Path("dir"));
  // A missing file and a folder both throw a file Error whose message includes the path.
  for (const std::string& path : {Path("missing.ini"), Path("dir")}) {
    try {
      files.OpenText(path);
      ADD_FAILURE() << path << " opened";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), Error::Kind::kFile);
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace liaison
