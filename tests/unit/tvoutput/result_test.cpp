#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/command.h"
#include "cli/config.h"
#include "cli/flag.h"
#include "tvoutput/result.h"
#include "tvoutput/status_error.h"

namespace tvoutput {
namespace {

struct Row {
  uint32_t id = 0;
  double ratio = 0;
  static constexpr auto Fields() {
    return std::tuple{Field("Id", &Row::id), Field("Ratio", &Row::ratio)};
  }
};

// A small tree: tolvactl → list → physical_drive, tolvactl → version, and a noun with more
// than three underscores.
class ResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.use = "tolvactl";
    root_.SetOut(&out_);
    root_.SetErr(&err_);
    auto list = std::make_unique<cli::Command>();
    list->use = "list";
    list->aliases = {"ls"};
    auto pd = std::make_unique<cli::Command>();
    pd->use = "physical_drive [flags]";
    pd->aliases = {"pd"};
    auto odd = std::make_unique<cli::Command>();
    odd->use = "a_b_c_d_e";
    pd_ = &list->AddCommand(std::move(pd));
    odd_ = &list->AddCommand(std::move(odd));
    root_.AddCommand(std::move(list));
    auto version = std::make_unique<cli::Command>();
    version->use = "version";
    version_ = &root_.AddCommand(std::move(version));
    cli::BindFlag("format", &format_);
    SetFormat("default");
  }
  void TearDown() override { cli::BindFlag("format", nullptr); }

  void SetFormat(const std::string& f) {
    bool bad = false;
    format_.Set(f, &bad);
  }

  cli::Command root_;
  cli::Command* pd_ = nullptr;
  cli::Command* odd_ = nullptr;
  cli::Command* version_ = nullptr;
  cli::Flag format_{"format", 0, cli::FlagType::kString, "output format <default|json>"};
  std::ostringstream out_, err_;
};

TEST(ExtractCodeMessageTest, Kinds) {
  EXPECT_EQ(ExtractCodeMessage(std::nullopt), std::make_pair(0u, std::string()));
  EXPECT_EQ(ExtractCodeMessage(SyntaxError("bad %s", "arg")),
            std::make_pair(3u, std::string("bad arg")));
  EXPECT_EQ(ExtractCodeMessage(cli::Error::Plain("no code")),
            std::make_pair(2u, std::string("no code")));
  EXPECT_EQ(ExtractCodeMessage(cli::Error::Status(14, "unreachable")),
            std::make_pair(14u, std::string("unreachable")));
}

TEST(StatusErrorTest, CodesAndFormatting) {
  struct Case {
    cli::Error err;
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

TEST_F(ResultTest, StatusLines) {
  struct Case {
    cli::Command* cmd;
    cli::MaybeError err;
    std::string want;
  };
  const Case cases[] = {
      {pd_, std::nullopt, "List physical drive successfully.\n"},
      {pd_, cli::Error::Status(14, "daemon down"), "List physical drive failed: daemon down\n"},
      {pd_, cli::Error::Plain("parse error"), "List physical drive failed: parse error\n"},
      {version_, std::nullopt, "Tolvactl version successfully.\n"},
      {odd_, std::nullopt, "List a b c d_e successfully.\n"},
  };
  for (const auto& c : cases) {
    err_.str("");
    out_.str("");
    auto back = OutputCommandResult(*c.cmd, c.err);
    EXPECT_EQ(err_.str(), c.want);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(back.has_value(), c.err.has_value());
  }
}

TEST_F(ResultTest, PrinterRunsWhateverTheOutcome) {
  std::vector<Row> rows = {{1, 0.5}};
  auto printer = [](cli::Command& cmd, const std::vector<Row>& r) {
    cmd.out() << "rows=" << r.size() << "\n";
  };
  OutputCommandResult(*pd_, CommandPartialError("Failed to list some PDs"), rows, printer);
  EXPECT_EQ(err_.str(), "List physical drive failed: Failed to list some PDs\n");
  EXPECT_EQ(out_.str(), "rows=1\n");

  out_.str("");
  OutputCommandResult(*pd_, std::nullopt, rows);  // no printer: nothing on the output
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ResultTest, JsonDocuments) {
  SetFormat("json");
  OutputCommandResult(*pd_, GeneralError("TOLVA service is not running"));
  EXPECT_EQ(out_.str(),
            "{\n    \"ErrorCode\": 9,\n    \"ErrorMessage\": \"TOLVA service is not running\",\n"
            "    \"Result\": null\n}\n");
  EXPECT_EQ(err_.str(), "List physical drive failed: TOLVA service is not running\n");

  out_.str("");
  bool printed = false;
  OutputCommandResult(*pd_, std::nullopt, std::vector<Row>{{3, 1}},
                      [&](cli::Command&, const std::vector<Row>&) { printed = true; });
  EXPECT_FALSE(printed);
  EXPECT_EQ(out_.str(),
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": [\n"
            "        {\n            \"Id\": 3,\n            \"Ratio\": 1\n        }\n    ]\n}\n");

  out_.str("");
  OutputCommandResult(*pd_, cli::Error::Plain("flag"), std::vector<FailedIdStatus>{{2, 5, "gone"}});
  EXPECT_EQ(out_.str(),
            "{\n    \"ErrorCode\": 2,\n    \"ErrorMessage\": \"flag\",\n    \"Result\": [\n"
            "        {\n            \"Id\": 2,\n            \"ErrorCode\": 5,\n"
            "            \"ErrorMessage\": \"gone\"\n        }\n    ]\n}\n");
}

TEST_F(ResultTest, UnencodableResultLeavesAnEmptyLine) {
  SetFormat("json");
  OutputCommandResult(*pd_, std::nullopt, Row{1, std::nan("")});
  EXPECT_EQ(out_.str(), "\n");
  EXPECT_EQ(err_.str(), "List physical drive successfully.\n");
}

TEST_F(ResultTest, ItemLines) {
  struct Case {
    cli::MaybeError err;
    std::string format;
    int arg;
    std::string want;
  };
  const Case cases[] = {
      {std::nullopt, "PD%d", 0, "List physical drive PD0 successfully.\n"},
      {GeneralError("busy"), "PD%d", 4, "List physical drive PD4 failed: busy\n"},
      {cli::Error::Plain("odd"), "", 0, "List physical drive failed: odd\n"},
  };
  for (const auto& c : cases) {
    err_.str("");
    auto back = PrintCommandResult(*pd_, c.err, c.format, c.arg);
    EXPECT_EQ(err_.str(), c.want);
    ASSERT_EQ(back.has_value(), c.err.has_value());
    if (back) {
      EXPECT_EQ(back->message(), c.err->message());
    }
  }
  SetFormat("json");  // item lines ignore the format
  err_.str("");
  PrintCommandResult(*pd_, std::nullopt, "DG%d", 3);
  EXPECT_EQ(err_.str(), "List physical drive DG3 successfully.\n");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ResultTest, PrintErrorHelpers) {
  struct Case {
    cli::Error err;
    uint32_t code;
  };
  const Case cases[] = {
      {PrintSyntaxError(*pd_, "Invalid PD ID %s", "x"), 3},
      {PrintOperationCanceled(*pd_, "Operation canceled"), 1},
      {PrintGeneralError(*pd_, "Daemon %s", "gone"), 9},
  };
  EXPECT_EQ(err_.str(),
            "List physical drive failed: Invalid PD ID x\n"
            "List physical drive failed: Operation canceled\n"
            "List physical drive failed: Daemon gone\n");
  for (const auto& c : cases) EXPECT_EQ(c.err.code(), c.code);
}

}  // namespace
}  // namespace tvoutput

namespace tvoutput {
namespace {

struct Item {
  uint64_t Id = 0;
  std::string Text;
  static constexpr auto Fields() {
    return std::tuple{Field("Id", &Item::Id), Field("Text", &Item::Text)};
  }
};

// A list made one element at a time; `probe` runs after each element is handed out.
struct ItemSequence {
  using value_type = Item;
  size_t n = 0;
  std::function<void(size_t)> probe;
  void ForEach(const std::function<void(const Item&)>& fn) const {
    Item item;
    for (size_t i = 0; i < n; ++i) {
      item.Id = i;
      item.Text = "item <" + std::to_string(i) + ">";
      fn(item);
      if (probe) probe(i);
    }
  }
};

static_assert(JsonCannotFail<Item>());
static_assert(JsonCannotFail<ItemSequence>());
static_assert(JsonCannotFail<std::vector<std::optional<Item>>>());
static_assert(!JsonCannotFail<Row>());  // a double may be NaN
static_assert(!JsonCannotFail<std::vector<Row>>());

TEST_F(ResultTest, SequencesStreamTheSameDocumentAsVectors) {
  SetFormat("json");
  for (size_t n : {size_t{0}, size_t{1}, size_t{5000}}) {
    std::vector<Item> items;
    ItemSequence seq{n, nullptr};
    seq.ForEach([&](const Item& i) { items.push_back(i); });
    out_.str("");
    OutputCommandResult(*pd_, std::nullopt, items);
    const std::string whole = out_.str();
    out_.str("");
    size_t written_midway = 0;
    seq.probe = [&](size_t i) {
      if (i == n / 2) written_midway = out_.str().size();
    };
    OutputCommandResult(*pd_, std::nullopt, seq);
    EXPECT_EQ(out_.str(), whole) << n;
    // A long document leaves in pieces while it is made, not at its end.
    if (n == 5000) {
      EXPECT_GT(written_midway, 0u);
    }
  }
  out_.str("");
  OutputCommandResult(*pd_, std::nullopt, ItemSequence{0, nullptr});
  EXPECT_EQ(out_.str(),
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": []\n}\n");
}

}  // namespace
}  // namespace tvoutput
