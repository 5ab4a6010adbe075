/*
 * Checks the reader that turns lines of GUID, comma and key into a SedConfig, first from text in
 * memory and then from paths. The table-driven part passes each ParseCase to ParseSedKeys and
 * compares either the resulting keys or the exact error. The fixture part gives ReadSedKey regular
 * files, a pipe, a directory and an endless device. Across both parts, failures are expected to
 * leave the key map empty.
 */
#include "settings/sed_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace settings {
namespace {

using Keys = std::map<std::string, std::string>;

// Flattens the message to GUID and key so that a whole result fits one comparison. Each GUID
// should hold exactly one key, under range 0; without it a marker text takes its place, so the
// test fails with a readable difference.
Keys KeysOf(const tvapi::SedConfig& conf) {
  Keys out;
  for (const auto& [guid, key] : conf.key_map()) {
    EXPECT_EQ(key.range_key().size(), 1u) << guid;
    out[guid] = key.range_key().count(0) ? key.range_key().at(0) : "<no range 0>";
  }
  return out;
}

struct ParseCase {
  // Becomes part of the test name, so it must be unique in the table and consist of letters and
  // digits.
  std::string name;
  // A std::string and not a C string, because one case holds a NUL byte and gives its length of 18
  // explicitly.
  std::string text;
  Keys keys;
  std::string error;  // with "F" as the file name
};

class ParseSedKeysTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseSedKeysTest, Reads) {
  tvapi::SedConfig conf;
  base::MaybeError err = ParseSedKeys(GetParam().text, "F", &conf);
  if (GetParam().error.empty()) {
    ASSERT_FALSE(err.has_value()) << err->message();
    // Spaces vanish even inside a key ("my key" becomes "mykey"), but tabs stay. One CR before the
    // line feed belongs to the line end, so "k\r\r\n" keeps a single CR.
    EXPECT_EQ(KeysOf(conf), GetParam().keys);
  } else {
    ASSERT_TRUE(err.has_value());
    EXPECT_FALSE(err->has_code());
    // The exact match also shows that the message does not quote the line, which matters when a
    // key stands in the GUID column.
    EXPECT_EQ(err->message(), GetParam().error);
    EXPECT_TRUE(conf.key_map().empty());  // what came before the bad line is not kept
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSedKeysTest,
    testing::Values(
        ParseCase{"OneLine", "nqn.a,k1\n", {{"nqn.a", "k1"}}, ""},
        ParseCase{"CrLf", "nqn.a,k1\r\nt10.b,k2\r\n", {{"nqn.a", "k1"}, {"t10.b", "k2"}}, ""},
        ParseCase{"BlanksRemovedEverywhere", "  nqn.a , my key \n", {{"nqn.a", "mykey"}}, ""},
        ParseCase{"TabsKept", "nqn.a,\tk\t\n", {{"nqn.a", "\tk\t"}}, ""},
        ParseCase{"LoneCrKept", "nqn.a,k\r\r\n", {{"nqn.a", "k\r"}}, ""},
        ParseCase{"NoFinalLineFeed", "naa.1,k", {{"naa.1", "k"}}, ""},
        ParseCase{"EmptyKey", "nqn.a,\n", {{"nqn.a", ""}}, ""},
        ParseCase{"LastOfDuplicatesWins", "nqn.a,k1\nnqn.a,k2\n", {{"nqn.a", "k2"}}, ""},
        ParseCase{"BlankLinesSkipped", "\n   \r\n\nnqn.a,k\n\n", {{"nqn.a", "k"}}, ""},
        ParseCase{"EmptyFile", "", {}, ""},
        ParseCase{"TwoCommasCountBlankLines",
                  "nqn.a,k\n\n  \nnqn.b,k,2\n",
                  {},
                  "Invalid format in file F, line 4"},
        ParseCase{"NoComma", "nqn.a k\n", {}, "Invalid format in file F, line 1"},
        ParseCase{"TabOnlyLineIsNotBlank", "\t\n", {}, "Invalid format in file F, line 1"},
        ParseCase{"UpperCasePrefix", "NQN.a,k\n", {}, "Invalid GUID in file F, line 1"},
        ParseCase{
            "KeyInTheGuidColumn", "nqn.a,k\nhunter2,nqn.b\n", {}, "Invalid GUID in file F, line 2"},
        ParseCase{"TabBeforeGuid", "\tnqn.a,k\n", {}, "Invalid GUID in file F, line 1"},
        // A GUID with a NUL byte could never be named again to delete its keys.
        ParseCase{"NulInGuid",
                  std::string("nqn.a,k\nnqn.b\0c,k\n", 18),
                  {},
                  "Invalid GUID in file F, line 2"},
        ParseCase{"InvalidUtf8Key", "nqn.a,k\xff\n", {}, "Invalid UTF-8 in file F, line 1"},
        ParseCase{"InvalidUtf8Guid", "nqn.\xc3,k\n", {}, "Invalid UTF-8 in file F, line 1"}),
    [](const testing::TestParamInfo<ParseCase>& i) { return i.param.name; });

class ReadSedKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sed-key-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // Runs after a failed ASSERT in the test body too, so an early return leaves no files behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(ReadSedKeyTest, ReadsAFile) {
  tvapi::SedConfig conf;
  ASSERT_FALSE(ReadSedKey(Write("keys", "nqn.a, k1\nt10.b,k2"), &conf));
  EXPECT_EQ(KeysOf(conf), (Keys{{"nqn.a", "k1"}, {"t10.b", "k2"}}));
}

TEST_F(ReadSedKeyTest, ReadsAPipe) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // More than one read's worth, so the buffer grows while it reads.
  std::string text;
  // Makes 33,780 bytes: 10 fixed characters a line plus each number twice.
  for (int i = 0; i < 2000; ++i)
    text += "nqn.d" + std::to_string(i) + ",key" + std::to_string(i) + "\n";
  // A write to a full pipe blocks until someone reads, so writing happens on a thread of its own.
  std::thread writer([&] {
    (void)!write(p[1], text.data(), text.size());
    // Closing the write end is what gives the reader its end of file.
    close(p[1]);
  });
  tvapi::SedConfig conf;
  base::MaybeError err = ReadSedKey("/proc/self/fd/" + std::to_string(p[0]), &conf);
  // Joined before the assertions, since a failed ASSERT returns and destroying an unjoined thread
  // ends the process.
  writer.join();
  close(p[0]);
  ASSERT_FALSE(err) << err->message();
  EXPECT_EQ(conf.key_map().size(), 2000u);
  EXPECT_EQ(conf.key_map().at("nqn.d1999").range_key().at(0), "key1999");
}

TEST_F(ReadSedKeyTest, RefusesWhatIsNotAKeyFile) {
  tvapi::SedConfig conf;
  base::MaybeError err = ReadSedKey(dir_ + "/missing", &conf);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "open " + dir_ + "/missing: no such file or directory");
  err = ReadSedKey(dir_, &conf);
  ASSERT_TRUE(err);
  // A directory can be opened for reading, so the failure comes from the read and the message
  // names that step.
  EXPECT_EQ(err->message(), "read " + dir_ + ": is a directory");

  // A sparse file of 100 MB: refused by its size, before it is read.
  std::string big = Write("big", "");
  // Sets only the size and writes no data; 100,000,000 bytes is above the limit of 67,108,864.
  ASSERT_EQ(truncate(big.c_str(), 100 * 1000 * 1000), 0);
  err = ReadSedKey(big, &conf);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "read " + big + ": file too large (more than 64 MiB)");
  // A device that never ends: refused once the limit is read.
  err = ReadSedKey("/dev/zero", &conf);
  // A device reports no useful size, so only counting the bytes read can stop this one.
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "read /dev/zero: file too large (more than 64 MiB)");
  EXPECT_TRUE(conf.key_map().empty());
}

TEST_F(ReadSedKeyTest, UnreadableFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string path = Write("locked", "nqn.a,k\n");
  // TearDown can still delete the file, because that depends on the directory's permissions and
  // not on the file's.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  tvapi::SedConfig conf;
  base::MaybeError err = ReadSedKey(path, &conf);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "open " + path + ": permission denied");
}

}  // namespace
}  // namespace settings
