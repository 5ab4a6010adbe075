/*
 * Checks how command outcomes become codes, messages and the one-line reports shown to the user.
 * The error helpers build an error with a fixed code and a formatted message, ExtractCodeMessage
 * reduces an optional error to a pair, and PrintCommandResult writes a line worded from the
 * command's place in the tree.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "cli/command.h"
#include "tvoutput/result.h"
#include "tvoutput/status_error.h"

namespace tvoutput {
namespace {

// A small tree: tolvactl → list → physical_drive.
class ItemLineTest : public ::testing::Test {
 protected:
  // Streams are set on the root alone, and lines printed through pd_ must still reach them.
  void SetUp() override {
    root_.use = "tolvactl";
    root_.SetOut(&out_);
    root_.SetErr(&err_);
    auto list = std::make_unique<cli::Command>();
    list->use = "list";
    auto pd = std::make_unique<cli::Command>();
    pd->use = "physical_drive [flags]";
    // The child is attached before list is moved into the root, since list is null afterwards.
    // Both commands stay at their heap addresses, so pd_ remains valid as long as root_ does.
    pd_ = &list->AddCommand(std::move(pd));
    root_.AddCommand(std::move(list));
  }

  cli::Command root_;
  cli::Command* pd_ = nullptr;
  std::ostringstream out_, err_;
};

// No error gives code 0 and an empty message, an error without a code gives 2, and a code already
// present, such as 14, passes through.
TEST(ExtractCodeMessageTest, Kinds) {
  EXPECT_EQ(ExtractCodeMessage(std::nullopt), std::make_pair(0u, std::string()));
  EXPECT_EQ(ExtractCodeMessage(SyntaxError("bad %s", "arg")),
            std::make_pair(3u, std::string("bad arg")));
  EXPECT_EQ(ExtractCodeMessage(base::Error::Plain("no code")),
            std::make_pair(2u, std::string("no code")));
  EXPECT_EQ(ExtractCodeMessage(base::Error::Status(14, "unreachable")),
            std::make_pair(14u, std::string("unreachable")));
}

TEST(StatusErrorTest, CodesAndFormatting) {
  struct Case {
    base::Error err;
    uint32_t code;
    std::string message;
  };
  const Case cases[] = {
      {SyntaxError("Requires at least %d argument(s)", 1), 3, "Requires at least 1 argument(s)"},
      {GeneralError("TOLVA service is not running"), 9, "TOLVA service is not running"},
      {CommandPartialError("Failed to delete some %ss", std::string("DG")), 1001,
       "Failed to delete some DGs"},
      {NonExistError("PD%d does not exist", uint64_t{31}), 5, "PD31 does not exist"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.err.has_code());
    EXPECT_EQ(c.err.code(), c.code);
    EXPECT_EQ(c.err.message(), c.message);
  }
}

TEST_F(ItemLineTest, ItemLines) {
  struct Case {
    base::MaybeError err;
    std::string format;
    int arg;
    std::string want;
  };
  // The root's name, the underscore and the [flags] part do not show in the line. An empty format
  // leaves out the item, so its argument has no effect.
  const Case cases[] = {
      {std::nullopt, "PD%d", 0, "List physical drive PD0 successfully.\n"},
      {GeneralError("busy"), "PD%d", 4, "List physical drive PD4 failed: busy\n"},
      {base::Error::Plain("odd"), "", 0, "List physical drive failed: odd\n"},
  };
  for (const auto& c : cases) {
    // The stream gathers text across cases, so it is emptied before each one.
    err_.str("");
    auto back = PrintCommandResult(*pd_, c.err, c.format, c.arg);
    EXPECT_EQ(err_.str(), c.want);
    // The error comes back to the caller as well as being printed; a mismatch must stop here
    // because the next lines read both optionals.
    ASSERT_EQ(back.has_value(), c.err.has_value());
    if (back) {
      EXPECT_EQ(back->message(), c.err->message());
    }
  }
  // Success lines go to the error stream too, so standard output stays empty.
  EXPECT_EQ(out_.str(), "");
  err_.str("");
  base::Error e = PrintGeneralError(*pd_, "Daemon %s", "gone");
  EXPECT_EQ(err_.str(), "List physical drive failed: Daemon gone\n");
  EXPECT_EQ(e.code(), 9u);
}

}  // namespace
}  // namespace tvoutput
