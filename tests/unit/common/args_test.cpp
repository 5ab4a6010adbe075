/*
 * Exercises the argument helpers with tables of inputs and expected results. The count and prefix
 * checks return a message, where an empty string means that the arguments were accepted. The other
 * helpers test an identifier's prefix, filter completion-like candidate lists by prefix, or remove
 * arguments already given. The last test covers turning a GeneralError into a base::Error.
 */
#include "common/args.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace common {
namespace {

using Strings = std::vector<std::string>;

// Both checks run on the same args and n, and an empty expected text stands for success. Two
// arguments with n = 1 tell them apart: "at least" accepts them, "exactly" refuses.
struct CountCase {
  Strings args;
  int n;
  std::string min_want;
  std::string exact_want;
};

class ArgCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(ArgCountTest, Counts) {
  EXPECT_EQ(MinArgs(GetParam().args, GetParam().n), GetParam().min_want);
  EXPECT_EQ(ExactArgs(GetParam().args, GetParam().n), GetParam().exact_want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgCountTest,
    testing::Values(
        CountCase{{}, 1, "Requires at least 1 argument(s)", "Requires exactly 1 argument(s)"},
        CountCase{{"a"}, 1, "", ""}, CountCase{{"a", "b"}, 1, "", "Requires exactly 1 argument(s)"},
        CountCase{{"a"}, 2, "Requires at least 2 argument(s)", "Requires exactly 2 argument(s)"},
        CountCase{{}, 0, "", ""}));

struct PrefixCase {
  std::vector<std::string_view> prefixes;
  Strings args;
  std::string want;
};

class CheckValidPrefixTest : public testing::TestWithParam<PrefixCase> {};

TEST_P(CheckValidPrefixTest, Checks) {
  EXPECT_EQ(CheckValidPrefix(GetParam().prefixes, GetParam().args), GetParam().want);
}

// An argument needs to match just one of the prefixes. With no arguments there is nothing to
// refuse, whereas an empty prefix list refuses the argument it is given and prints "[]".
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckValidPrefixTest,
    testing::Values(
        PrefixCase{{"/dev/nvme", "nqn."}, {"/dev/nvme0n1"}, ""},
        PrefixCase{{"/dev/nvme", "nqn."}, {"/dev/nvme0n1", "nqn.2014-08.x"}, ""},
        PrefixCase{{"/dev/nvme", "nqn."},
                   {"/dev/sda"},
                   "Invalid prefix: /dev/sda (Expects: [/dev/nvme nqn.])"},
        // the first refused argument is named; the comparison is case-sensitive
        PrefixCase{{"nqn."}, {"nqn.a", "NQN.b", "x"}, "Invalid prefix: NQN.b (Expects: [nqn.])"},
        PrefixCase{
            {"/dev/nvme", "\\\\?\\scsi#disk&ven_nvme"}, {"\\\\?\\scsi#disk&ven_nvme&prod_x"}, ""},
        PrefixCase{{"a"}, {}, ""}, PrefixCase{{}, {"a"}, "Invalid prefix: a (Expects: [])"}));

struct GuidCase {
  std::string text;
  bool want;
};

class IsValidGUIDTest : public testing::TestWithParam<GuidCase> {};

TEST_P(IsValidGUIDTest, Checks) { EXPECT_EQ(IsValidGUID(GetParam().text), GetParam().want); }

// The accepted forms start with "nqn.", "t10." or "naa.", in lower case and with the dot; "nqn."
// alone is enough. The last case passes its length of 7 explicitly, because a plain literal would
// end at the embedded NUL and lose the part that makes it invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsValidGUIDTest,
    testing::Values(GuidCase{"nqn.2014-08.org.nvmexpress:uuid:1", true},
                    GuidCase{"t10.NVMe____Model____0001", true},
                    GuidCase{"naa.5000c500a1b2c3d4", true}, GuidCase{"nqn.", true},
                    GuidCase{"eui.0025385b71b0a1b2", false}, GuidCase{"NQN.x", false},
                    GuidCase{"nqn", false}, GuidCase{"na", false}, GuidCase{"", false},
                    GuidCase{" nqn.x", false}, GuidCase{std::string("nqn.a\0b", 7), false}));

TEST(GetAllMatchedPrefix, KeepsOrder) {
  EXPECT_EQ(GetAllMatchedPrefix({"10", "2", "1", "11"}, "1"), (Strings{"10", "1", "11"}));
  // The empty prefix matches each candidate, so the list comes back whole.
  EXPECT_EQ(GetAllMatchedPrefix({"10", "2"}, ""), (Strings{"10", "2"}));
  EXPECT_EQ(GetAllMatchedPrefix({"10", "2"}, "3"), Strings{});
}

struct RemoveCase {
  Strings candidates;
  Strings args;
  Strings want;
};

class RemoveExistArgsTest : public testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveExistArgsTest, Removes) {
  EXPECT_EQ(RemoveExistArgs(GetParam().candidates, GetParam().args), GetParam().want);
}

// Removing "0" from {0, 1, 2} moves 2 to the front, giving {2, 1}; removing "2" then leaves {1}.
// Arguments that match nothing are skipped, as are repeats once the candidate is gone: for {5, 0,
// 0} the second "0" finds an empty list. Callers therefore can't rely on the order of what
// remains.
INSTANTIATE_TEST_SUITE_P(Cases, RemoveExistArgsTest,
                         testing::Values(
                             // the last candidate moves into the removed one's place
                             RemoveCase{{"0", "1", "2", "3"}, {"1"}, {"0", "3", "2"}},
                             RemoveCase{{"0", "1", "2", "3"}, {"3"}, {"0", "1", "2"}},
                             RemoveCase{{"0", "1", "2"}, {"0", "2"}, {"1"}},
                             // only the first equal candidate goes per argument
                             RemoveCase{{"1", "1", "2"}, {"1"}, {"2", "1"}},
                             RemoveCase{{"0"}, {"5", "0", "0"}, {}}, RemoveCase{{}, {"0"}, {}}));

TEST(GeneralError, IsAPlainError) {
  base::GeneralError e{"boom"};
  EXPECT_EQ(e.Error(), "boom");
  // The conversion keeps the message and adds no code, so has_code() tells such an error from one
  // that carries a status.
  base::Error err = e;
  EXPECT_FALSE(err.has_code());
  EXPECT_EQ(err.message(), "boom");
}

}  // namespace
}  // namespace common
