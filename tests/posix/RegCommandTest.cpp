// liaison-reg on a real store: what each command prints, its exit status and
// the store's bytes afterwards; refused access is said, not hidden.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OrdinaryUser.h"
#include "Parallel.h"
#include "TempFolder.h"
#include "platform/Messages.h"
#include "platform/posix/RegCommand.h"

namespace liaison {
namespace {

using testing::AsOrdinaryUser;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Key header as it appears inside the store file, in the long root form; the commands take the
// short form kMovelka and the tests expect them to write this long form.
const std::string kKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]";
// The plain store most cases start from: header, blank line, one key block with two string values,
// each line ending in a bare "\n".
const std::string kStore = "REGEDIT4\n\n" + kKey + "\n\"PasAff\"=\"OK\"\n\"RES_ORIGINE\"=\"\"\n";
// A store as someone edited it by hand: CRLF, a comment, a line that is no
// value, names in other cases, another key.
const std::string kHandmade =
    "REGEDIT4\r\n\r\n; set by the installer\r\n[hkey_local_machine\\software\\movelka]\r\n"
    "\"pasaff\"=\"no\"\r\n???\r\n\"N\"=dword:0000002a\r\n\"B\"=hex:01,ab\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\\Sub]\r\n\"X\"=\"1\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n";
// Each success ends with this line on the output stream, after any question, and never on the
// error stream.
const char* const kDone = "The operation completed successfully.\n";
// Printed on the error stream, with status 1, both for a missing value and for a missing key or
// store.
const char* const kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";
// The reply to any wrong word list; the BadWords cases expect it with status 1 and the store left
// as it was.
const char* const kSyntax = "ERROR: Invalid syntax.\nType \"liaison-reg /?\" for usage.\n";

// Status starts at -1 so a result that was never set cannot pass as success (0) or failure (1).
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Each call builds its own RegeditStore on the path, so nothing read by an earlier command is
// reused. The answers string stands in for what the user types at a question, read through an
// istringstream; an empty string means no answer at all. Output and error go to separate streams
// so the tests can check that each message lands on the right one.
Outcome RunCommand(const std::string& store_path, const std::vector<std::string>& words,
                   const std::string& answers = "") {
  RegeditStore store(store_path);
  std::istringstream in(answers);
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  outcome.status = RunRegCommand(words, store, in, out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// One row of the table-driven tests below: the store before, the words given to the command, the
// typed answers, and the status, output, error and store bytes expected after.
struct CommandCase {
  const char* what;
  std::string before;  // the store; "none" for no file
  std::vector<std::string> words;
  std::string answers;  // what the user types
  int status;
  std::string out;
  std::string err;
  std::string after;  // the store afterwards; "same" or "none"
};

// Makes gtest name a failing case by its label alone instead of dumping every field.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.what;
}

class RegCommandTest : public ::testing::TestWithParam<CommandCase> {};

// Runs one CommandCase against a real file and checks status, both streams, and the exact bytes
// left on disk.
TEST_P(RegCommandTest, PrintsAndStoresAsRegDoes) {
  const CommandCase& c = GetParam();
  TempFolder folder;
  // The store sits two folders deep so that an add on a missing store must create those folders
  // too.
  const std::string path = folder / "etc/liaison/machine.reg";
  // For "none" neither the folders nor the file exist, which is how the IntoANewStore and NoStore
  // cases begin.
  if (c.before != "none") {
    std::filesystem::create_directories(folder / "etc/liaison");
    WriteBytes(path, c.before);
  }
  const Outcome outcome = RunCommand(path, c.words, c.answers);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
  // "same" resolves to the starting text, so a case that starts with "none" and keeps "same" would
  // expect the file still to be missing.
  const std::string after = c.after == "same" ? c.before : c.after;
  if (after == "none") {
    EXPECT_FALSE(std::filesystem::exists(path));
  } else {
    EXPECT_EQ(ReadBytes(path), after);
  }
}

// The short root form of the key, which the commands accept in place of HKEY_LOCAL_MACHINE.
const std::string kMovelka = "HKLM\\SOFTWARE\\Movelka";

// Add cases. They show that operation and option words match in any case and with "-" as well as
// "/", that a trailing backslash on the key is ignored, that data is escaped when written (quote
// and backslash gain a backslash), and that without /f an existing value is changed only after an
// answer that reads as yes. Answers read as yes include "yes", "Yes", "y" and " YES\r\n", so
// leading blanks and a CRLF ending are tolerated. An overwritten value keeps the spelling of its
// name found in the file, and a new key goes after a blank line at the end.
INSTANTIATE_TEST_SUITE_P(
    Add, RegCommandTest,
    ::testing::Values(
        CommandCase{"IntoANewStore",
                    "none",
                    {"add", kMovelka, "/v", "PasAff", "/d", "OK", "/f"},
                    "",
                    0,
                    kDone,
                    "",
                    "REGEDIT4\n\n" + kKey + "\n\"PasAff\"=\"OK\"\n"},
        CommandCase{"KeepsOtherLinesAndTheNamesSpelling",
                    kHandmade,
                    {"ADD", "hkey_local_machine\\SOFTWARE\\MOVELKA\\", "-V", "PASAFF", "/D",
                     "résumé \"q\" \\", "/F"},
                    "",
                    0,
                    kDone,
                    "",
                    "REGEDIT4\r\n\r\n; set by the installer\r\n"
                    "[hkey_local_machine\\software\\movelka]\r\n"
                    "\"pasaff\"=\"résumé \\\"q\\\" \\\\\"\r\n???\r\n"
                    "\"N\"=dword:0000002a\r\n\"B\"=hex:01,ab\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\\Sub]\r\n\"X\"=\"1\"\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"},
        CommandCase{"AsksBeforeOverwritingYes",
                    kStore,
                    {"add", kMovelka, "/v", "pasaff", "/d", "no"},
                    "yes\n",
                    0,
                    std::string("Value pasaff exists, overwrite (Yes/No)? ") + kDone,
                    "",
                    "REGEDIT4\n\n" + kKey + "\n\"PasAff\"=\"no\"\n\"RES_ORIGINE\"=\"\"\n"},
        CommandCase{"AsksBeforeOverwritingCapitalYes",
                    kStore,
                    {"add", kMovelka, "/v", "PasAff", "/d", "no"},
                    "Yes\n",
                    0,
                    std::string("Value PasAff exists, overwrite (Yes/No)? ") + kDone,
                    "",
                    "REGEDIT4\n\n" + kKey + "\n\"PasAff\"=\"no\"\n\"RES_ORIGINE\"=\"\"\n"},
        CommandCase{"AsksBeforeOverwritingY",
                    kStore,
                    {"add", kMovelka, "/v", "PasAff", "/d", "no"},
                    "y\n",
                    0,
                    std::string("Value PasAff exists, overwrite (Yes/No)? ") + kDone,
                    "",
                    "REGEDIT4\n\n" + kKey + "\n\"PasAff\"=\"no\"\n\"RES_ORIGINE\"=\"\"\n"},
        CommandCase{"AsksBeforeOverwritingYesOnACrlfLine",
                    kStore,
                    {"add", kMovelka, "/v", "PasAff", "/d", "no"},
                    " YES\r\n",
                    0,
                    std::string("Value PasAff exists, overwrite (Yes/No)? ") + kDone,
                    "",
                    "REGEDIT4\n\n" + kKey + "\n\"PasAff\"=\"no\"\n\"RES_ORIGINE\"=\"\"\n"},
        CommandCase{"AsksBeforeOverwritingNo",
                    kStore,
                    {"add", kMovelka, "/v", "PasAff", "/d", "no"},
                    "n\n",
                    1,
                    "Value PasAff exists, overwrite (Yes/No)? "
                    "The operation was canceled by the user.\n",
                    "",
                    "same"},
        CommandCase{"NewValueNeedsNoQuestion",
                    kStore,
                    {"add", kMovelka, "/v", "RES_LOGICIEL", "/d", ""},
                    "",
                    0,
                    kDone,
                    "",
                    kStore + "\"RES_LOGICIEL\"=\"\"\n"},
        CommandCase{"OtherTypes",
                    "none",
                    {"add", kMovelka, "/v", "D", "/t", "reg_dword", "/d", "0x10", "/f"},
                    "",
                    0,
                    kDone,
                    "",
                    "REGEDIT4\n\n" + kKey + "\n\"D\"=dword:00000010\n"},
        CommandCase{"BinaryData",
                    "none",
                    {"add", kMovelka, "/v", "B", "/t", "REG_BINARY", "/d", "00fF7a", "/f"},
                    "",
                    0,
                    kDone,
                    "",
                    "REGEDIT4\n\n" + kKey + "\n\"B\"=hex:00,ff,7a\n"},
        CommandCase{"DataThatIsNotOfItsType",
                    kStore,
                    {"add", kMovelka, "/v", "D", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
                    "",
                    1,
                    "",
                    "ERROR: \"4294967296\" is not data of the type REG_DWORD.\n",
                    "same"},
        CommandCase{"DefaultValue",
                    kStore,
                    {"add", kMovelka, "/ve", "/d", "x", "/f"},
                    "",
                    0,
                    kDone,
                    "",
                    kStore + "@=\"x\"\n"},
        CommandCase{"KeyAlone",
                    kStore,
                    {"add", "HKLM\\SOFTWARE\\Movelka\\Sub"},
                    "",
                    0,
                    kDone,
                    "",
                    kStore + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\\Sub]\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// Query cases. The output starts with a blank line, gives the key in long form, lists each value
// indented by four spaces as name, type and data, then a blank line and the names of subkeys. A
// dword shows as 0x2a and binary data as upper-case hex; a miss changes nothing, not even a
// missing store.
INSTANTIATE_TEST_SUITE_P(
    Query, RegCommandTest,
    ::testing::Values(
        CommandCase{"OneValue",
                    kStore,
                    {"query", kMovelka, "/v", "pasaff"},
                    "",
                    0,
                    "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\n    PasAff    REG_SZ    OK\n\n",
                    "",
                    "same"},
        CommandCase{"TheWholeKey",
                    kHandmade,
                    {"query", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka"},
                    "",
                    0,
                    "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\n"
                    "    pasaff    REG_SZ    no\n    N    REG_DWORD    0x2a\n"
                    "    B    REG_BINARY    01AB\n\n"
                    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\\Sub\n",
                    "",
                    "same"},
        CommandCase{"AMissingValue",
                    kStore,
                    {"query", kMovelka, "/v", "Absent"},
                    "",
                    1,
                    "",
                    kNotFound,
                    "same"},
        // A query creates nothing, neither a key nor the store.
        CommandCase{"AMissingKey",
                    kStore,
                    {"query", "HKLM\\SOFTWARE\\Nobody"},
                    "",
                    1,
                    "",
                    kNotFound,
                    "same"},
        CommandCase{"NoStore", "none", {"query", kMovelka}, "", 1, "", kNotFound, "none"}),
    [](const auto& info) { return std::string(info.param.what); });

// Delete cases. Without /f a question is asked, and an answer of "No" or no answer at all cancels
// with status 1 and leaves the bytes. /va empties the key but keeps its header line. A delete that
// names no value is refused, and the handmade store loses only the one matching line, matched
// regardless of case, with its CRLF endings and other lines kept.
INSTANTIATE_TEST_SUITE_P(
    Delete, RegCommandTest,
    ::testing::Values(
        CommandCase{"AValue",
                    kHandmade,
                    {"delete", kMovelka, "/v", "PASAFF", "/f"},
                    "",
                    0,
                    kDone,
                    "",
                    "REGEDIT4\r\n\r\n; set by the installer\r\n"
                    "[hkey_local_machine\\software\\movelka]\r\n???\r\n"
                    "\"N\"=dword:0000002a\r\n\"B\"=hex:01,ab\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\\Sub]\r\n\"X\"=\"1\"\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"},
        CommandCase{"AsksFirstYes",
                    kStore,
                    {"delete", kMovelka, "/v", "RES_ORIGINE"},
                    "y\n",
                    0,
                    std::string("Delete the registry value RES_ORIGINE (Yes/No)? ") + kDone,
                    "",
                    "REGEDIT4\n\n" + kKey + "\n\"PasAff\"=\"OK\"\n"},
        CommandCase{"AsksFirstCapitalYes",
                    kStore,
                    {"delete", kMovelka, "/v", "RES_ORIGINE"},
                    "Yes\n",
                    0,
                    std::string("Delete the registry value RES_ORIGINE (Yes/No)? ") + kDone,
                    "",
                    "REGEDIT4\n\n" + kKey + "\n\"PasAff\"=\"OK\"\n"},
        CommandCase{"AsksFirstLowerYes",
                    kStore,
                    {"delete", kMovelka, "/v", "RES_ORIGINE"},
                    "yes\n",
                    0,
                    std::string("Delete the registry value RES_ORIGINE (Yes/No)? ") + kDone,
                    "",
                    "REGEDIT4\n\n" + kKey + "\n\"PasAff\"=\"OK\"\n"},
        CommandCase{"AsksFirstNo",
                    kStore,
                    {"delete", kMovelka, "/v", "RES_ORIGINE"},
                    "No\n",
                    1,
                    "Delete the registry value RES_ORIGINE (Yes/No)? "
                    "The operation was canceled by the user.\n",
                    "",
                    "same"},
        CommandCase{"AsksFirstNoAnswer",
                    kStore,
                    {"delete", kMovelka, "/v", "RES_ORIGINE"},
                    "",
                    1,
                    "Delete the registry value RES_ORIGINE (Yes/No)? "
                    "The operation was canceled by the user.\n",
                    "",
                    "same"},
        CommandCase{"EveryValue",
                    kStore,
                    {"delete", kMovelka, "/va", "/f"},
                    "",
                    0,
                    kDone,
                    "",
                    "REGEDIT4\n\n" + kKey + "\n"},
        CommandCase{"AMissingValue",
                    kStore,
                    {"delete", kMovelka, "/v", "Absent", "/f"},
                    "",
                    1,
                    "",
                    kNotFound,
                    "same"},
        CommandCase{"AWholeKeyIsNotOffered",
                    kStore,
                    {"delete", kMovelka, "/f"},
                    "",
                    1,
                    "",
                    "ERROR: Deleting a whole key is not offered; name a value with /v, /ve or "
                    "/va.\n",
                    "same"}),
    [](const auto& info) { return std::string(info.param.what); });

// Wrong word lists all give the syntax message with status 1: no words, an unknown operation, an
// option lacking its argument, an unknown option, or /d or /f on a query in any spelling. The /f
// check comes before the store is looked at, since the missing-store case also gets the syntax
// message. Another root and an empty key part each get their own message.
INSTANTIATE_TEST_SUITE_P(
    BadWords, RegCommandTest,
    ::testing::Values(
        CommandCase{"Nothing", kStore, {}, "", 1, "", kSyntax, "same"},
        CommandCase{"UnknownOperation", kStore, {"copy", kMovelka}, "", 1, "", kSyntax, "same"},
        CommandCase{"NameMissing", kStore, {"add", kMovelka, "/v"}, "", 1, "", kSyntax, "same"},
        CommandCase{"UnknownOption",
                    kStore,
                    {"add", kMovelka, "/v", "X", "/s", ","},
                    "",
                    1,
                    "",
                    kSyntax,
                    "same"},
        CommandCase{
            "DataForAQuery", kStore, {"query", kMovelka, "/d", "x"}, "", 1, "", kSyntax, "same"},
        CommandCase{
            "ForceForAQuery", kStore, {"query", kMovelka, "/f"}, "", 1, "", kSyntax, "same"},
        CommandCase{"ForceForAQueryOfAValue",
                    kStore,
                    {"query", kMovelka, "/v", "PasAff", "/F"},
                    "",
                    1,
                    "",
                    kSyntax,
                    "same"},
        CommandCase{"ForceForAQueryOfAMissingStore",
                    "none",
                    {"query", kMovelka, "-f"},
                    "",
                    1,
                    "",
                    kSyntax,
                    "none"},
        CommandCase{"AnotherRoot",
                    kStore,
                    {"add", "HKCU\\Software\\Movelka", "/v", "X", "/d", "1", "/f"},
                    "",
                    1,
                    "",
                    "ERROR: Invalid key name: \"HKCU\\Software\\Movelka\". Liaison keeps "
                    "HKEY_LOCAL_MACHINE (HKLM) only.\n",
                    "same"},
        CommandCase{"AnEmptyKeyPart",
                    kStore,
                    {"add", "HKLM\\SOFTWARE\\\\Movelka", "/v", "X", "/d", "1", "/f"},
                    "",
                    1,
                    "",
                    "ERROR: Invalid key name.\n",
                    "same"}),
    [](const auto& info) { return std::string(info.param.what); });

// --- Refused access ---------------------------------------------------------------------

// A store too large to read: every command says so and ends with status 1,
// and the store stays byte for byte.
TEST(RegCommandRefusedTest, AStoreThatCannotBeRead) {
  // The store is padded to a size the command declines to read, then each operation is tried on
  // it.
  TempFolder folder;
  const std::string path = folder / "machine.reg";
  WriteBytes(path, kStore);
  // 70 << 20 is 73,400,320 bytes; resize_file fills the added length with zero bytes after the
  // small kStore text.
  std::filesystem::resize_file(path, std::uintmax_t{70} << 20);
  // Kept to show afterwards that no command, not even the add with /f, rewrote the file.
  const std::string before = ReadBytes(path);
  // The refusal names the path and the reason in brackets, on the error stream.
  const std::string refused = "ERROR: Access is denied. (" + path + ": too large to read)\n";
  // The three operations must all refuse the same way; words[0] labels which one failed.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"add", kMovelka, "/v", "PasAff", "/d", "x", "/f"},
        std::vector<std::string>{"query", kMovelka},
        std::vector<std::string>{"delete", kMovelka, "/v", "PasAff", "/f"}}) {
    // No answers are given; the add and delete carry /f, so no question can be waiting for input.
    const Outcome outcome = RunCommand(path, words);
    // A refusal is status 1 with nothing on the output stream.
    EXPECT_EQ(outcome.status, 1) << words[0];
    EXPECT_EQ(outcome.out, "") << words[0];
    EXPECT_EQ(outcome.err, refused) << words[0];
  }
  // Compared with == so that a failure does not print both 70 MiB texts.
  EXPECT_TRUE(ReadBytes(path) == before) << "the store changed";
}

// An ordinary user reads root's store but may not change it; being told so.
TEST(RegCommandRefusedTest, AnOrdinaryUserOnRootsStore) {
  // The folder is opened to other users (0755) and the file made readable but not writable by them
  // (0644), so the switched user can read and not write.
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  // Written by the tester, so the file belongs to root only when the test runs as root.
  const std::string path = folder / "machine.reg";
  WriteBytes(path, kStore);
  ::chmod(path.c_str(), 0644);
  // The three commands run as another user; their results come back as one text that is checked
  // once the switch is over.
  const auto report = AsOrdinaryUser([&] {
    std::string text;
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"query", kMovelka, "/v", "PasAff"},
          std::vector<std::string>{"add", kMovelka, "/v", "PasAff", "/d", "x", "/f"},
          std::vector<std::string>{"delete", kMovelka, "/v", "PasAff", "/f"}}) {
      // Each outcome is flattened to "operation status [out] [err]" so one comparison covers all
      // three.
      const Outcome outcome = RunCommand(path, words);
      text += words[0] + " " + std::to_string(outcome.status) + " [" + outcome.out + "] [" +
              outcome.err + "]\n";
    }
    return text;
  });
  // An empty report means the switch to the other user did not happen, so nothing can be judged.
  if (!report) GTEST_SKIP() << "cannot switch to the user nobody";
  // Without root the file belongs to the tester, and a refusal would not be the point being
  // checked.
  if (::geteuid() != 0) GTEST_SKIP() << "the store is the tester's own";
  // The reason here is the system's permission text, unlike the size refusal above.
  const std::string denied = "ERROR: Access is denied. (" + path + ": Permission denied)\n";
  // The query still succeeds, and the add and delete are each refused on the error stream with
  // status 1.
  EXPECT_EQ(*report,
            "query 0 [\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\n    PasAff    REG_SZ    OK\n\n] []\n"
            "add 1 [] [" +
                denied + "]\ndelete 1 [] [" + denied + "]\n");
  // Neither refused change touched the bytes.
  EXPECT_EQ(ReadBytes(path), kStore);
}

// --- Many commands at once ----------------------------------------------------------------

// Commands started together on a store that does not exist yet: one of them
// creates it while the others look, and none takes the new file for one that
// it may not read.
TEST(RegCommandConcurrencyTest, ManyAddsOnAMissingStoreAllSucceedAndKeepEveryValue) {
  // 25 writers each adding 40 distinct values gives 1000 value lines expected in the end.
  constexpr int kWriters = 25;
  constexpr int kValuesEach = 40;
  TempFolder folder;
  const std::string path = folder / "etc/liaison/machine.reg";
  // Names like "W3_V17" are unique per writer and value, so any lost or repeated write shows as a
  // count other than one.
  const auto name = [](int writer, int value) {
    return "W" + std::to_string(writer) + "_V" + std::to_string(value);
  };
  // Each writer adds its values one command at a time; its result is 0 when every add printed only
  // the success line.
  const int failed = testing::InParallel(kWriters, [&](int writer) {
    // All but the first start as the first creates the store, so that their
    // first look at it falls while it appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Writer 0 starts at once; the others wait until the lock file or the store shows up, or ten
    // seconds pass, so their first add comes while the store is being created.
    while (writer != 0 && !std::filesystem::exists(path + ".lock") &&
           !std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
      // Short, so that the look follows the lock file's appearance closely,
      // and long enough to leave the first writer the processor.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // Collects the error text of each failed add for this writer.
    std::string said;
    for (int value = 0; value < kValuesEach; ++value) {
      const Outcome outcome = RunCommand(
          path, {"add", kMovelka, "/v", name(writer, value), "/d", std::to_string(value), "/f"});
      // An add counts as failed on any status but 0, any output but the success line, or any error
      // text.
      if (outcome.status != 0 || outcome.out != kDone || !outcome.err.empty()) {
        said += name(writer, value) + ": " + outcome.err;
      }
    }
    // Written to a per-writer file in the temp folder, which the test reads once all writers are
    // done so failures show in the assertion message.
    if (!said.empty()) WriteBytes(folder / ("failures-" + std::to_string(writer)), said);
    return said.empty() ? 0 : 1;
  });
  // Gathers the failure files in writer order for the message of the check below.
  std::string failures;
  for (int writer = 0; writer < kWriters; ++writer) {
    const std::string file = folder / ("failures-" + std::to_string(writer));
    if (std::filesystem::exists(file)) failures += ReadBytes(file);
  }
  EXPECT_EQ(failed, 0) << failures;

  // A multiset, so a value line written twice is counted twice rather than merged.
  std::multiset<std::string> lines;
  std::istringstream text(ReadBytes(path));
  // getline drops the "\n", so lines compare with the key and value texts built without endings.
  for (std::string line; std::getline(text, line);) lines.insert(line);
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int value = 0; value < kValuesEach; ++value) {
      // Each value is written as a string, so the line is "name"="value number".
      const std::string line = "\"" + name(writer, value) + "\"=\"" + std::to_string(value) + "\"";
      EXPECT_EQ(lines.count(line), 1u) << line;
    }
  }
  // The key block must appear once, not once per writer that found the store missing.
  EXPECT_EQ(lines.count(kKey), 1u);
  // 25 * 40 + 3 = 1003 lines: the header, the blank line and the key line besides the values.
  EXPECT_EQ(lines.size(), std::size_t{kWriters * kValuesEach + 3});  // REGEDIT4, blank, key
}

// A store that is there one moment and not the next (its folder's link
// flips between a folder that holds it and one that does not): each look
// finds it or finds none, and never takes it for a store that cannot be
// read, as a look that straddles its creation once did.
TEST(RegCommandConcurrencyTest, AStoreThatComesAndGoesIsReadOrMissingNeverRefused) {
  TempFolder folder;
  // Two folders, one holding the store and one empty; "current" points at one or the other.
  std::filesystem::create_directories(folder / "without");
  std::filesystem::create_directories(folder / "with");
  WriteBytes(folder / "with/machine.reg", kStore);
  const std::string current = folder / "current";
  // The link target is relative, so it resolves inside the temp folder.
  std::filesystem::create_directory_symlink("without", current);
  // stop ends the flipper; flips counts swaps that took place.
  std::atomic<bool> stop{false};
  std::atomic<long> flips{0};
  // Each turn builds a new link under another name and renames it over "current", which replaces
  // the link in one step, so "current" always points at one folder or the other.
  std::thread flipper([&] {
    const std::string fresh = folder / "fresh";
    for (bool with = true; !stop; with = !with) {
      std::error_code error;
      std::filesystem::create_directory_symlink(with ? "with" : "without", fresh, error);
      // Stops flipping on the first failure; the flips check below catches a flipper that never
      // swapped.
      if (error || ::rename(fresh.c_str(), current.c_str()) != 0) break;
      ++flips;
    }
  });
  // The exact query output expected when the look lands while "current" holds the store.
  const std::string found =
      "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka\n    PasAff    REG_SZ    OK\n\n";
  std::map<std::string, int> seen;
  // 3000 queries, each through a fresh store object, while the link keeps changing under them.
  for (int look = 0; look < 3000; ++look) {
    const Outcome outcome =
        RunCommand(current + "/machine.reg", {"query", kMovelka, "/v", "PasAff"});
    // A look counts as found or missing only if status, output and error all match that case
    // exactly.
    const bool as_found = outcome.status == 0 && outcome.out == found && outcome.err.empty();
    const bool as_missing = outcome.status == 1 && outcome.out.empty() && outcome.err == kNotFound;
    // Any other result is tallied under its error text, so the failure message shows what was
    // said.
    ++seen[as_found ? "found" : as_missing ? "missing" : outcome.err];
  }
  stop = true;
  flipper.join();
  // Zero flips would mean the store never changed during the looks and the test proved nothing.
  EXPECT_GT(flips.load(), 0) << "the store never came or went";
  for (const auto& [what, count] : seen) {
    EXPECT_TRUE(what == "found" || what == "missing") << count << " looks said: " << what;
  }
  // Queries never wrote, so the file in "with" is as it was.
  EXPECT_EQ(ReadBytes(folder / "with/machine.reg"), kStore);
}

// --- The program --------------------------------------------------------------------------

// build/liaison-reg is this command on the store the build was configured
// with, and says the project's version.
TEST(RegCommandProgramTest, NamesTheConfiguredStoreAndItsVersionAndRefusesBadWords) {
  // Runs the built program through a shell and returns its exit status, or -1 when it could not
  // start or did not exit normally.
  const auto run = [](const std::string& arguments, std::string& out) {
    // LIAISON_REG_PROGRAM comes from the build; "2>&1" sends error messages into the same pipe so
    // the refusal below can be read.
    const std::string command = std::string(LIAISON_REG_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    // The pipe is read in 512-byte chunks until fread returns 0 at end of output.
    char chunk[512];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    // pclose gives the wait status, which the WIF macros turn into an exit code.
    const int status = ::pclose(pipe);
    // A program killed by a signal gives -1, which matches no expected status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string usage;
  // The usage is printed with status 0 and must name the store path the build configured.
  EXPECT_EQ(run("/?", usage), 0);
  EXPECT_NE(usage.find(LIAISON_CONFIGURED_REGISTRY), std::string::npos) << usage;
  EXPECT_NE(usage.find("liaison-reg add KEY"), std::string::npos) << usage;
  // The project's version heads the usage, and --version gives it alone.
  EXPECT_EQ(usage.rfind(std::string("Liaison ") + LIAISON_PROJECT_VERSION + "\n", 0), 0u) << usage;
  // --version prints one line naming the program, the project and its version.
  std::string version;
  EXPECT_EQ(run("--version", version), 0);
  EXPECT_EQ(version, std::string("liaison-reg (Liaison) ") + LIAISON_PROJECT_VERSION + "\n");
  // The key is quoted for the shell; the refusal of another root must reach the caller with status
  // 1.
  std::string refused;
  EXPECT_EQ(run("add 'HKCU\\Software' /v X /d 1 /f", refused), 1);
  EXPECT_EQ(refused,
            "ERROR: Invalid key name: \"HKCU\\Software\". Liaison keeps HKEY_LOCAL_MACHINE (HKLM) "
            "only.\n");
}

// In another language the question names that language's words, and an
// answer that starts as its yes says yes too ("o" of "oui"); "y" still
// does. A stand-in for the French catalogue gives the texts.
const char* FrenchStandIn(const char* english) {
  // Maps English message texts to French ones; each key must equal the text the command asks for,
  // placeholder included.
  const std::map<std::string, const char*> texts = {
      {"Yes", "Oui"},
      {"{1} (Yes/No)? ", "{1} (Oui/Non) ? "},
      {"Value {1} exists, overwrite", "La valeur {1} existe, la remplacer"},
      {"The operation completed successfully.", "L'opération a réussi."},
      {"The operation was canceled by the user.", "L'opération a été annulée."},
  };
  // Any text not in the table gives nullptr.
  const auto found = texts.find(english);
  return found == texts.end() ? nullptr : found->second;
}

// With the French texts installed, the question and results are French, and the yes check accepts
// French yes answers as well as "y".
TEST(RegCommandLanguageTest, TheAnswerIsReadInTheUsersLanguage) {
  // Set before any command so every message in the loop goes through this table.
  SetTranslator(&FrenchStandIn);
  struct Answer {
    const char* typed;
    bool yes;
  };
  // Yes: "o", "Oui", " oui\r\n" and "y". No: "n", "non", an empty line and anything else such as
  // "x".
  for (const Answer& a :
       {Answer{"o\n", true}, Answer{"Oui\n", true}, Answer{" oui\r\n", true}, Answer{"y\n", true},
        Answer{"n\n", false}, Answer{"non\n", false}, Answer{"\n", false}, Answer{"x\n", false}}) {
    SCOPED_TRACE(a.typed);
    // A fresh folder and store per answer, so a yes in one case cannot change the next.
    TempFolder folder;
    const std::string path = folder / "machine.reg";
    WriteBytes(path, kStore);
    const Outcome outcome =
        RunCommand(path, {"add", kMovelka, "/v", "PasAff", "/d", "no"}, a.typed);
    // The placeholder {1} is filled with the value name, and the French spacing before "?" is
    // kept.
    const std::string question = "La valeur PasAff existe, la remplacer (Oui/Non) ? ";
    if (a.yes) {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.out, question + "L'opération a réussi.\n");
      EXPECT_EQ(ReadBytes(path),
                "REGEDIT4\n\n" + kKey + "\n\"PasAff\"=\"no\"\n\"RES_ORIGINE\"=\"\"\n");
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, question + "L'opération a été annulée.\n");
      EXPECT_EQ(ReadBytes(path), kStore);
    }
  }
  // Put back so later tests see the English messages.
  SetTranslator(nullptr);
}

}  // namespace
}  // namespace liaison
