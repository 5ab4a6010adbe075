// The command runner's report: the status line, the JSON document or the printer, the lines of
// the wizards, and what becomes of data that cannot be written. The data goes to a file here, so
// that it and the lines on the error stream are told apart, as when the output is redirected.
#include "tolvactl/runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tvoutput/result.h"
#include "tvoutput/status_error.h"

namespace tolvactl {
namespace {

using base::Field;
using tvoutput::Outcome;

// Stands for a result whose JSON can fail, because of the double. The strings given to Field are
// the names printed, not the member names: `Row{3, 1}` comes out with "Id": 3 and "Ratio": 1, a
// whole double having no decimal point.
struct Row {
  uint32_t id = 0;
  double ratio = 0;
  static constexpr auto Fields() {
    return std::tuple{Field("Id", &Row::id), Field("Ratio", &Row::ratio)};
  }
};

// An integer and a string, neither of which can hold a value that JSON has no form for, so
// documents of Items may be written while they are made.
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
  // May be empty; ForEach tests it before the call.
  std::function<void(size_t)> probe;
  // One Item is reused for the whole walk, so the reference given to `fn` holds the next element's
  // values after the next turn. A callee that keeps elements has to copy them, as push_back does
  // in the streaming test.
  void ForEach(const std::function<void(const Item&)>& fn) const {
    Item item;
    for (size_t i = 0; i < n; ++i) {
      item.Id = i;
      item.Text = "item <" + std::to_string(i) + ">";
      fn(item);
      // Called after `fn` has returned, so when probe(i) runs the receiver has already dealt with
      // element i.
      if (probe) probe(i);
    }
  }
};

// Settled at compile time from the fields, looking through vectors, optionals and sequences to the
// element type. Giving Item a double would stop the build here.
static_assert(tvoutput::JsonCannotFail<Item>());
static_assert(tvoutput::JsonCannotFail<ItemSequence>());
static_assert(tvoutput::JsonCannotFail<std::vector<std::optional<Item>>>());
static_assert(!tvoutput::JsonCannotFail<Row>());  // a double may be NaN
static_assert(!tvoutput::JsonCannotFail<std::vector<Row>>());

// A small tree, tolvactl → list → physical_drive and tolvactl → version, whose data goes to a
// fresh file for each report.
class ReportTest : public ::testing::Test {
 protected:
  // Builds the tree from the leaves up. AddCommand takes ownership and returns the command in its
  // place, and pd_ is taken before `list` moves into root_: the move hands over a pointer and
  // leaves the Command where it is, so pd_ stays valid.
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tv-report-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    root_.use = "tolvactl";
    root_.SetErr(&err_);
    auto list = std::make_unique<cli::Command>();
    list->use = "list";
    auto pd = std::make_unique<cli::Command>();
    // The status lines expected below say "physical drive": they use the first word of `use`, with
    // the underscore as a space, and leave "[flags]" out.
    pd->use = "physical_drive [flags]";
    pd_ = &list->AddCommand(std::move(pd));
    root_.AddCommand(std::move(list));
    auto version = std::make_unique<cli::Command>();
    version->use = "version";
    version_ = &root_.AddCommand(std::move(version));
  }
  // The error_code overload does not throw, so a folder that cannot be removed does not fail the
  // test.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Reports `o` for `cmd` with the data going to a new file; returns the report's error.
  base::MaybeError Run(cli::Command& cmd, const Outcome& o, const std::string& format = "default",
                       const std::string& path = "") {
    // Emptied first, so that a test with several runs compares the lines of the latest one.
    err_.str("");
    // Names run data1, data2 and so on within the test's folder; a given path, such as /dev/full,
    // is used as it is.
    file_ = path.empty() ? dir_ + "/data" + std::to_string(++files_) : path;
    auto data = os::DataStream::OpenFile(file_);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(data.ok()) << (data.ok() ? "" : data.error->message());
    data_ = std::move(data.value);
    // The assignment above destroyed the previous stream, which root_ still pointed to, so this
    // must come before Report. Setting it on the root is enough: the printers write to pd_'s out()
    // and their text arrives here.
    root_.SetOut(data_.get());
    return Report(cmd, o, format, *data_);
  }
  // Reads the file by name, so it is meant for after Report. A file that cannot be opened gives
  // "", the same as an empty one.
  std::string Data() const {
    std::ifstream in(file_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  int files_ = 0;
  std::string file_;
  // A member rather than a local of Run, so that a probe can ask for the descriptor while Report
  // is still writing.
  std::unique_ptr<os::DataStream> data_;
  cli::Command root_;
  // Points into the tree owned by root_, as version_ does.
  cli::Command* pd_ = nullptr;
  cli::Command* version_ = nullptr;
  std::ostringstream err_;
};

// The words before the verdict are the command's path without the program name, except directly
// under the root, where the name stays: "List physical drive" but "Tolvactl version". A status
// code such as 14 does not show in the line.
TEST_F(ReportTest, StatusLines) {
  struct Case {
    cli::Command* cmd;
    base::MaybeError err;
    std::string want;
  };
  const Case cases[] = {
      {pd_, std::nullopt, "List physical drive successfully.\n"},
      {pd_, base::Error::Status(14, "daemon down"), "List physical drive failed: daemon down\n"},
      {pd_, base::Error::Plain("parse error"), "List physical drive failed: parse error\n"},
      {version_, std::nullopt, "Tolvactl version successfully.\n"},
  };
  for (const auto& c : cases) {
    auto back = Run(*c.cmd, Outcome(c.err));
    EXPECT_EQ(err_.str(), c.want);
    EXPECT_EQ(Data(), "");
    EXPECT_EQ(back.has_value(), c.err.has_value());
  }
}

TEST_F(ReportTest, PrinterRunsWhateverTheOutcome) {
  std::vector<Row> rows = {{1, 0.5}};
  auto printer = [](cli::Command& cmd, const std::vector<Row>& r) {
    cmd.out() << "rows=" << r.size() << "\n";
    // The format and its argument name the item, so this line reads "List physical drive PD1
    // successfully."
    tvoutput::PrintCommandResult(cmd, std::nullopt, "PD%d", 1);
  };
  Run(*pd_, Outcome::Of(tvoutput::CommandPartialError("Failed to list some PDs"), rows, printer));
  // The printer's item lines follow the status line.
  EXPECT_EQ(err_.str(),
            "List physical drive failed: Failed to list some PDs\n"
            "List physical drive PD1 successfully.\n");
  EXPECT_EQ(Data(), "rows=1\n");

  Run(*pd_, Outcome::Of(std::nullopt, rows));  // no printer: nothing on the output
  EXPECT_EQ(Data(), "");
}

// The code in the document is 0 for success, the error's own when it has one (9 here) and 2 for an
// error without a code. An outcome without a result prints null, while a failure that has a result
// keeps it.
TEST_F(ReportTest, JsonDocuments) {
  Run(*pd_, tvoutput::GeneralError("TOLVA service is not running"), "json");
  EXPECT_EQ(Data(),
            "{\n    \"ErrorCode\": 9,\n    \"ErrorMessage\": \"TOLVA service is not running\",\n"
            "    \"Result\": null\n}\n");
  EXPECT_EQ(err_.str(), "List physical drive failed: TOLVA service is not running\n");

  bool printed = false;
  Run(*pd_,
      Outcome::Of(std::nullopt, std::vector<Row>{{3, 1}},
                  [&](cli::Command&, const std::vector<Row>&) { printed = true; }),
      "json");
  EXPECT_FALSE(printed);
  EXPECT_EQ(Data(),
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": [\n"
            "        {\n            \"Id\": 3,\n            \"Ratio\": 1\n        }\n    ]\n}\n");

  Run(*pd_,
      Outcome::Of(base::Error::Plain("flag"),
                  std::vector<tvoutput::FailedIdStatus>{{2, 5, "gone"}}),
      "json");
  EXPECT_EQ(Data(),
            "{\n    \"ErrorCode\": 2,\n    \"ErrorMessage\": \"flag\",\n    \"Result\": [\n"
            "        {\n            \"Id\": 2,\n            \"ErrorCode\": 5,\n"
            "            \"ErrorMessage\": \"gone\"\n        }\n    ]\n}\n");
}

// NaN has no JSON form, so the document is dropped as a whole and its line break remains. The
// status line still reports the outcome it was given.
TEST_F(ReportTest, UnencodableResultLeavesAnEmptyLine) {
  Run(*pd_, Outcome::Of(std::nullopt, Row{1, std::nan("")}), "json");
  EXPECT_EQ(Data(), "\n");
  EXPECT_EQ(err_.str(), "List physical drive successfully.\n");
}

TEST_F(ReportTest, SequencesStreamTheSameDocumentAsVectors) {
  // Nothing, a single element without a separator, and a document long enough to be written in
  // several pieces.
  for (size_t n : {size_t{0}, size_t{1}, size_t{5000}}) {
    std::vector<Item> items;
    ItemSequence seq{n, nullptr};
    seq.ForEach([&](const Item& i) { items.push_back(i); });
    Run(*pd_, Outcome::Of(std::nullopt, items), "json");
    const std::string whole = Data();
    size_t written_midway = 0;
    // The file takes its name at the end; what was written by then is in its temporary.
    seq.probe = [&](size_t i) {
      struct stat st {};
      // For 5000 elements this is taken at i = 2500. With n = 0 the probe does not run, and a
      // one-element document may still be in the buffer, which is why the size is checked for the
      // long one.
      if (i == n / 2 && ::fstat(data_->fd(), &st) == 0) written_midway = st.st_size;
    };
    Run(*pd_, Outcome::Of(std::nullopt, seq), "json");
    EXPECT_EQ(Data(), whole) << n;
    // A long document leaves in pieces while it is made, not at its end.
    if (n == 5000) {
      EXPECT_GT(written_midway, 0u);
    }
  }
  // The loop compares the two forms with each other; this pins the text itself, where an empty
  // sequence is [] and not null.
  Run(*pd_, Outcome::Of(std::nullopt, ItemSequence{0, nullptr}), "json");
  EXPECT_EQ(Data(),
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": []\n}\n");
}

// Lines has no data, so json prints no document either. Its item lines come before the status
// line, the reverse of a printer's under Outcome::Of, and success without a name prints nothing.
// The same Outcome objects are reported once per format, so reporting must not use them up.
TEST_F(ReportTest, LinesOnlyInEveryFormat) {
  auto items = [](cli::Command& cmd) {
    tvoutput::PrintCommandResult(cmd, tvoutput::GeneralError("busy"), "PD%d", 2);
  };
  struct Case {
    Outcome outcome;
    std::string want;
  };
  const Case cases[] = {
      {Outcome::Lines(std::nullopt, "DG1"), "List physical drive DG1 successfully.\n"},
      {Outcome::Lines(std::nullopt), ""},
      {Outcome::Lines(tvoutput::CommandPartialError("Failed to create some PDs"), "", items),
       "List physical drive PD2 failed: busy\n"
       "List physical drive failed: Failed to create some PDs\n"},
      {Outcome::Lines(tvoutput::OperationCanceledError("operation canceled")),
       "List physical drive failed: operation canceled\n"},
  };
  for (const std::string format : {"default", "json"}) {
    for (const Case& c : cases) {
      Run(*pd_, c.outcome, format);
      EXPECT_EQ(err_.str(), c.want) << format;
      EXPECT_EQ(Data(), "");
    }
  }
}

TEST_F(ReportTest, QuietReportsOnlyAFailure) {
  Run(*version_, Outcome::Quiet());
  EXPECT_EQ(err_.str(), "");
  Run(*version_, Outcome::Quiet(base::Error::Plain("bad")));
  EXPECT_EQ(err_.str(), "Tolvactl version failed: bad\n");
}

// Data that cannot be written is the command's failure, and the status line says so (code 2);
// the command's own failure, if any, stays the one reported.
TEST_F(ReportTest, DataThatCannotBeWrittenFailsTheCommand) {
  // A device on Linux that can be opened but refuses each write as if the disk were full.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  auto print = [](cli::Command& cmd, const std::vector<Row>& rows) {
    cmd.out() << "rows=" << rows.size() << "\n";
    tvoutput::PrintCommandResult(cmd, std::nullopt, "PD%d", 1);
  };
  auto back =
      Run(*pd_, Outcome::Of(std::nullopt, std::vector<Row>{{1, 1}}, print), "default", "/dev/full");
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->has_code());
  EXPECT_EQ(back->message(), "write /dev/full: no space left on device");
  // The status line already knows of the failed write, yet comes before the PD1 line the printer
  // made. So the printer runs and its data is written out first, while its item lines are held
  // back until the status line is out.
  EXPECT_EQ(err_.str(),
            "List physical drive failed: write /dev/full: no space left on device\n"
            "List physical drive PD1 successfully.\n");

  back = Run(*pd_, Outcome::Of(std::nullopt, std::vector<Row>{{1, 1}}), "json", "/dev/full");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(err_.str(), "List physical drive failed: write /dev/full: no space left on device\n");

  back = Run(*pd_, tvoutput::GeneralError("TOLVA service is not running"), "json", "/dev/full");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->code(), 9u);
  EXPECT_EQ(err_.str(), "List physical drive failed: TOLVA service is not running\n");
}

TEST_F(ReportTest, WhatAnOutcomeHoldsLivesUntilItIsReported) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  bool alive_while_printing = false;
  Outcome o =
      Outcome::Of(std::nullopt, std::vector<Row>{}, [&](cli::Command&, const std::vector<Row>&) {
        alive_while_printing = !watch.expired();
      }).Hold(std::move(held));
  Run(*pd_, o);
  EXPECT_TRUE(alive_while_printing);
}

}  // namespace
}  // namespace tolvactl
