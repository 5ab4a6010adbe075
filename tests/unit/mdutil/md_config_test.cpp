/*
 * Checks how the MD configuration is loaded, saved, read under the lock and stripped of a drive
 * group. The tests place a file on the fake host, call mdutil, then compare the file with an
 * expected record or with its earlier bytes. Failure cases also check that the old file survives
 * untouched and that error texts carry the path on the fake host.
 */
#include "mdutil/md_config.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "fake_host.h"
#include "mdutil/md_lock.h"

namespace mdutil_test {
namespace {

using google::protobuf::util::MessageDifferencer;

// This path is relative to the fake host; host_.Path() gives the real one, which error messages
// show.
constexpr const char* kConf = md_fixture::kMDConfigPath;

// Bytes that are no MDConfig.
const struct Undecodable {
  // DeleteDGFailures picks entries 0 and 3 by position, so the order of this table matters.
  const char* what;
  std::string bytes;
} kUndecodable[] = {
    {"wire type 7", std::string("\x0f", 1)},
    {"length past the end", std::string("\x0a\x05\x08\x01", 4)},
    {"truncated varint", std::string("\x0a\x02\x08\xff", 4)},
    {"text", "not a configuration\n"},
    {"invalid UTF-8 in a string", std::string("\x0a\x06\x08\x20\x12\x02\xff\xfe", 8)},
};

class MDConfigTest : public MDHostTest {};

TEST_F(MDConfigTest, LoadWithoutFileIsEmpty) {
  auto config = mdutil::LoadMDConfig();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config.value.ByteSizeLong(), 0u);
  // Loading must not create the file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(host_.Path(kConf)));
}

TEST_F(MDConfigTest, LoadRefusesWhatDoesNotDecode) {
  for (const auto& u : kUndecodable) {
    host_.Write(kConf, u.bytes);
    auto config = mdutil::LoadMDConfig();
    ASSERT_FALSE(config.ok()) << u.what;
    EXPECT_NE(config.error->message().find(host_.Path(kConf)), std::string::npos) << u.what;
  }
}

TEST_F(MDConfigTest, LoadRefusesWhatIsNotARegularFileWithoutBlocking) {
  // A FIFO would block a plain open until a writer came, holding the MD lock all the while.
  const std::vector<std::function<void(const std::string&)>> makers = {
      [](const std::string& p) { std::filesystem::create_directories(p); },
      [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
  };
  for (const auto& make : makers) {
    // The directory made in the first pass has to go, or mkfifo would fail on the existing name.
    host_.Remove(kConf);
    make(host_.Path(kConf));
    auto config = mdutil::LoadMDConfig();
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error->message(), "read " + host_.Path(kConf) + ": not a regular file");
  }
}

TEST_F(MDConfigTest, SaveThenLoadKeepsEveryField) {
  // With the folder gone, the save has to create it, which lets the test check the folder's mode
  // as well as the file's.
  host_.Remove("/etc/tolva");
  // A fixed umask makes the modes below independent of the caller's environment. It is put back
  // before the first assertion, so a failure cannot leak it into later tests.
  mode_t old_mask = ::umask(022);
  const auto sample = SampleConfig();
  auto err = mdutil::SaveMDConfig(sample);
  ::umask(old_mask);
  ASSERT_FALSE(err) << err->message();

  auto loaded = mdutil::LoadMDConfig();
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(MessageDifferencer::Equals(loaded.value, sample));

  struct stat st {};
  ASSERT_EQ(::stat(host_.Path("/etc/tolva").c_str(), &st), 0);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so a stray one of those
  // fails the test too.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat(host_.Path(kConf).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The old file is replaced, never rewritten: a reader holding it keeps the whole old record, and
// no temporary file is left beside it.
TEST_F(MDConfigTest, SaveReplacesTheFile) {
  host_.WriteConfig(SampleConfig());
  const std::string old_bytes = host_.Read(kConf);
  const std::string held = host_.Path("/held");
  // The second link shares the file's inode. Rewriting in place would show through /held, while
  // replacing the name leaves the old bytes there.
  std::filesystem::create_hard_link(host_.Path(kConf), held);

  tvapi::MDConfig smaller;
  (*smaller.mutable_pd_map())[50] = MakePD(50, DriveNQN(0), -1);
  ASSERT_FALSE(mdutil::SaveMDConfig(smaller));

  EXPECT_EQ(host_.Read("/held"), old_bytes);
  EXPECT_TRUE(MessageDifferencer::Equals(host_.ReadConfig(), smaller));
  std::vector<std::string> names;
  // The whole folder is listed because a leftover temporary file could have any name.
  for (const auto& e : std::filesystem::directory_iterator(host_.Path("/etc/tolva"))) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"tolva_md.conf"});
}

TEST_F(MDConfigTest, SaveFailsWhereTheFolderCannotBe) {
  host_.Remove("/etc/tolva");
  host_.Write("/etc/tolva", "a file where the folder should be");
  auto err = mdutil::SaveMDConfig(SampleConfig());
  ASSERT_TRUE(err);
  // Save errors carry no code of their own, only the text.
  EXPECT_FALSE(err->has_code());
  EXPECT_EQ(err->message(), "mkdir " + host_.Path("/etc/tolva") + ": not a directory");
  EXPECT_EQ(host_.Read("/etc/tolva"), "a file where the folder should be");
}

TEST_F(MDConfigTest, DeleteDGRemovesTheGroupAndItsDrivesOnly) {
  struct Case {
    uint32_t dg;
    std::vector<uint32_t> gone_pds;
  } cases[] = {{4, {32, 33}}, {5, {34, 35}}, {6, {36}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dg);
    auto config = SampleConfig();
    // A drive of the group that pd_map does not know is no trouble.
    (*(*config.mutable_dg_map())[c.dg].mutable_pds())[-1] = DriveNQN(9);
    host_.WriteConfig(config);

    ASSERT_FALSE(mdutil::DeleteDG(c.dg));

    // The expected record starts from the same config, so the extra drive -1 vanishes with its
    // group, while PD 40 and the other groups must remain.
    auto want = config;
    want.mutable_dg_map()->erase(c.dg);
    for (uint32_t pd : c.gone_pds) want.mutable_pd_map()->erase(pd);
    EXPECT_TRUE(MessageDifferencer::Equals(host_.ReadConfig(), want));
  }
}

TEST_F(MDConfigTest, DeleteDGFailures) {
  // A missing group and a missing file both give code 5, since no file loads as an empty
  // configuration. Bytes that do not decode give code 9 instead.
  struct Case {
    const char* what;
    bool write_sample;
    std::string bytes;  // written when not empty
    uint32_t dg;
    uint32_t code;
    std::string message;
  } cases[] = {
      {"no such group", true, "", 9, 5, "DG9 not found"},
      {"daemon range", true, "", 0, 5, "DG0 not found"},
      {"no file", false, "", 4, 5, "DG4 not found"},
      {"undecodable", false, kUndecodable[0].bytes, 4, 9, "Failed to load MD config"},
      {"undecodable text", false, kUndecodable[3].bytes, 4, 9, "Failed to load MD config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a file, so nothing from the case before it can leak in.
    host_.Remove(kConf);
    if (c.write_sample) host_.WriteConfig(SampleConfig());
    if (!c.bytes.empty()) host_.Write(kConf, c.bytes);
    // Existence is compared as well as content, so a failed delete that creates an empty file is
    // caught.
    const bool existed = std::filesystem::exists(host_.Path(kConf));
    const std::string before = host_.Read(kConf);

    auto err = mdutil::DeleteDG(c.dg);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code(), c.code);
    EXPECT_EQ(err->message(), c.message);
    EXPECT_EQ(std::filesystem::exists(host_.Path(kConf)), existed);
    EXPECT_EQ(host_.Read(kConf), before);
  }
}

// Deleting needs the lock and gives up without it, unlike ReadMDConfig, which still reads.
TEST_F(MDConfigTest, DeleteDGWithoutLockFolderChangesNothing) {
  host_.WriteConfig(SampleConfig());
  host_.Remove("/var/lock");
  auto err = mdutil::DeleteDG(4);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code(), 9u);
  EXPECT_EQ(err->message(), "Failed to lock MD config: open " +
                                host_.Path("/var/lock/tolva_md.lock") +
                                ": no such file or directory");
  EXPECT_TRUE(MessageDifferencer::Equals(host_.ReadConfig(), SampleConfig()));
}

// A write that fails half-way leaves the old record whole (the file is replaced, not rewritten).
TEST_F(MDConfigTest, DeleteDGWithAFailedWriteKeepsTheOldRecord) {
  auto config = SampleConfig();
  // The extra drives push the record far past the 64-byte limit set below. Keys from 1000 up stay
  // clear of the sample's 32 to 40.
  for (int i = 0; i < 200; ++i) (*config.mutable_pd_map())[1000 + i] = MakePD(i, DriveNQN(i), -1);
  host_.WriteConfig(config);
  const std::string before = host_.Read(kConf);

  // The size limit and the signal setting apply to the whole process, and an unprivileged process
  // cannot raise a hard limit again, so both are confined to a child.
  std::string message = RunInChild([] {
    // Writes past 64 bytes fail with EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are the same. The limit covers regular files, so the message can still
    // go back through the pipe.
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto err = mdutil::DeleteDG(4);
    if (!err) return std::string("no error");
    // The leading digit is has_code(): "0 " means the error has no code.
    return std::to_string(err->has_code()) + " " + err->message();
  });
  // The temporary file's name ends in a part that varies, so only the text before and after it is
  // compared.
  EXPECT_TRUE(message.starts_with("0 write " + host_.Path("/etc/tolva/.tolva_md.conf.")))
      << message;
  EXPECT_TRUE(message.ends_with(": file too large")) << message;
  EXPECT_EQ(host_.Read(kConf), before);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(host_.Path("/etc/tolva"))) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"tolva_md.conf"});
}

TEST_F(MDConfigTest, ReadMDConfigHoldsTheLock) {
  host_.WriteConfig(SampleConfig());
  {
    // The lock belongs to the returned value and lasts as long as it does. A second Acquire fails
    // even within this process, and succeeds once the scope ends.
    auto reading = mdutil::ReadMDConfig();
    EXPECT_TRUE(reading.lock.held());
    EXPECT_FALSE(reading.lock_error);
    ASSERT_TRUE(reading.config.ok());
    EXPECT_TRUE(MessageDifferencer::Equals(reading.config.value, SampleConfig()));
    EXPECT_FALSE(mdutil::MDLock::Acquire().ok());
  }
  EXPECT_TRUE(mdutil::MDLock::Acquire().ok());
}

TEST_F(MDConfigTest, ReadMDConfigReadsWithoutLockFolder) {
  host_.WriteConfig(SampleConfig());
  host_.Remove("/var/lock");
  auto reading = mdutil::ReadMDConfig();
  EXPECT_FALSE(reading.lock.held());
  // The lock failure is reported beside the configuration, not in place of it, so a caller must
  // look at both fields.
  ASSERT_TRUE(reading.lock_error);
  EXPECT_EQ(reading.lock_error->code(), 9u);
  ASSERT_TRUE(reading.config.ok());
  EXPECT_EQ(reading.config.value.dg_map_size(), 3);
}

TEST(MDVDTexts, ModelAndNQN) {
  EXPECT_STREQ(mdutil::kMDVDModel, "TOLVA MD");
  EXPECT_EQ(mdutil::MDVDNQN("u-1"), std::string(mdutil::kMDVDNQNPrefix) + "u-1");
}

}  // namespace
}  // namespace mdutil_test
