/*
 * Checks the text tables printed for records, along with the number shortening and word wrapping
 * behind their cells. Row and Drive show two ways for a type to state its columns: Fields() with a
 * header as third argument, or a Columns() list that takes precedence. PrintTable writes to a
 * stream, so the tests can compare complete tables, in which widths, alignment and rules are all
 * visible.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tvoutput/table.h"

namespace tvoutput {
namespace {

// The single decimal is cut, not rounded: 1999 gives 1.9K, and 999999 stays at 999.9K instead of
// becoming 1.0M. T is the largest unit, so INT64_MAX keeps a long whole part.
TEST(TableTest, CompactNumbers) {
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1.0K"},
      {1500, "1.5K"},
      {1999, "1.9K"},
      {4420, "4.4K"},
      {999999, "999.9K"},
      {1234567, "1.2M"},
      {12345678901, "12.3B"},
      {1000000000000, "1.0T"},
      {std::numeric_limits<int64_t>::max(), "9223372.0T"},
      // Every negative number lies below 1000: plain decimal, whatever its magnitude.
      {-1, "-1"},
      {-999, "-999"},
      {-1000, "-1000"},
      {-1500, "-1500"},
      {-4420, "-4420"},
      {-1234567, "-1234567"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CompactNumber(in), want) << in;
}

TEST(TableTest, Wrapping) {
  struct Case {
    std::string text;
    size_t limit;
    std::vector<std::string> want;
  };
  // A limit of 0 turns wrapping off, and a line may be exactly as long as the limit, as with 13. A
  // word over the limit gets a line of its own, uncut. Lengths count characters: "é é" is three
  // characters in five bytes and fits a limit of 3.
  const Case cases[] = {
      {"one two three", 0, {"one two three"}},
      {"one two three", 13, {"one two three"}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 3, {"one", "two", "three"}},
      {"averyverylongword x", 5, {"averyverylongword", "x"}},
      {"é é é é", 3, {"é é", "é é"}},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapCell(c.text, c.limit), c.want) << c.text;
}

// Headers are shown in capitals with underscores turned into spaces. Size and Count have the same
// type to show what the text option changes: 4420 appears right-aligned as 4.4K in one and
// left-aligned in full in the other.
struct Row {
  uint32_t id = 0;
  std::string name;
  int64_t size = 0;
  int64_t count = 0;
  double ratio = 0;
  bool on = false;
  std::string hidden;  // no header: no column

  static constexpr auto Fields() {
    return std::tuple{
        base::Field("Id", &Row::id, "id"),          base::Field("Name", &Row::name, "dev_name"),
        base::Field("Size", &Row::size, "size"),    base::Field("Count", &Row::count, "count,text"),
        base::Field("Ratio", &Row::ratio, "ratio"), base::Field("On", &Row::on, "on"),
        base::Field("Hidden", &Row::hidden)};
  }
};

std::string Render(const std::vector<Row>& rows, size_t limit, bool row_lines) {
  std::ostringstream os;
  PrintTable(rows, limit, row_lines, os);
  return os.str();
}

TEST(TableTest, CellsAndBorders) {
  // A column is as wide as its widest cell or header, so Yes makes the ON column three wide. Ratio
  // is rounded to two decimals, which turns 12.345 into 12.35.
  std::vector<Row> rows = {{0, "nvme0", 4420, 4420, 0.5, true, "x"},
                           {12, "n1", -12, -12, 12.345, false, "y"}};
  EXPECT_EQ(Render(rows, 0, false),
            "│────│──────────│──────│───────│───────│─────│\n"
            "│ ID │ DEV NAME │ SIZE │ COUNT │ RATIO │ ON  │\n"
            "│────│──────────│──────│───────│───────│─────│\n"
            "│ 0  │ nvme0    │ 4.4K │ 4420  │  0.50 │ Yes │\n"
            "│ 12 │ n1       │  -12 │ -12   │ 12.35 │ No  │\n"
            "│────│──────────│──────│───────│───────│─────│\n");
}

// A record whose table columns are its own list: another order, cells computed from the row,
// fields that have no column.
struct Drive {
  uint32_t id = 0;
  uint64_t bytes = 0;
  std::string state;
  std::string progress;
  std::string numa;
  // The header given to Id here must not show up in the table, because Columns() decides the
  // headers.
  static constexpr auto Fields() {
    return std::tuple{base::Field("Id", &Drive::id, "ignored"), base::Field("Bytes", &Drive::bytes),
                      base::Field("State", &Drive::state),
                      base::Field("Progress", &Drive::progress), base::Field("Numa", &Drive::numa)};
  }
  // The unary plus turns each lambda without captures into a plain function pointer, so
  // base::Column receives either a member pointer or a function that builds the cell from the
  // whole row.
  static constexpr auto Columns() {
    return std::tuple{
        base::Column("id", &Drive::id), base::Column("numa_node", &Drive::numa),
        base::Column(
            "size", +[](const Drive& d) { return std::to_string(d.bytes / 1000) + " kB"; }),
        base::Column(
            "state", +[](const Drive& d) { return d.state + " (" + d.progress + ")"; })};
  }
};

TEST(TableTest, ColumnsOfTheirOwnTakeTheirOrderAndCells) {
  std::ostringstream os;
  PrintTable(std::vector<Drive>{{3, 4000, "REBUILD", "12%", "1"}}, 0, false, os);
  EXPECT_EQ(os.str(),
            "│────│───────────│──────│───────────────│\n"
            "│ ID │ NUMA NODE │ SIZE │ STATE         │\n"
            "│────│───────────│──────│───────────────│\n"
            "│ 3  │ 1         │ 4 kB │ REBUILD (12%) │\n"
            "│────│───────────│──────│───────────────│\n");
}

TEST(TableTest, RowCountInTheFirstHeader) {
  struct Case {
    size_t rows;
    std::string header_line;
  };
  // Three rows leave the header alone, while four add the count to the first column's header.
  const Case cases[] = {
      {3, "│ ID │ DEV NAME │ SIZE │ COUNT │ RATIO │ ON │\n"},
      {4, "│ ID (4) │ DEV NAME │ SIZE │ COUNT │ RATIO │ ON │\n"},
  };
  for (const auto& c : cases) {
    // Default rows are enough because just the header line is compared; their No keeps ON two
    // wide.
    std::vector<Row> rows(c.rows);
    std::string table = Render(rows, 0, false);
    // The first newline ends the top rule, so the header starts one past it. The length runs
    // through the header's own newline, which the expected text includes.
    size_t first = table.find('\n') + 1;
    EXPECT_EQ(table.substr(first, table.find('\n', first) + 1 - first), c.header_line);
  }
}

TEST(TableTest, WrappedCellsAndRowLines) {
  // With the limit of 10 used below, "alpha beta" fits exactly and gamma moves to a second line,
  // on which the other cells are blank.
  std::vector<Row> rows = {{1, "alpha beta gamma", 1, 1, 0, false, ""},
                           {2, "d", 2, 2, 0, true, ""}};
  struct Case {
    bool row_lines;
    std::string want;
  };
  const std::string rule = "│────│────────────│──────│───────│───────│─────│\n";
  const std::string head = "│ ID │ DEV NAME   │ SIZE │ COUNT │ RATIO │ ON  │\n";
  const std::string row1 =
      "│ 1  │ alpha beta │    1 │ 1     │  0.00 │ No  │\n"
      "│    │ gamma      │      │       │       │     │\n";
  const std::string row2 = "│ 2  │ d          │    2 │ 2     │  0.00 │ Yes │\n";
  // Row lines separate records, not the wrapped lines within one, and the last record is followed
  // by the closing rule alone.
  const Case cases[] = {
      {false, rule + head + rule + row1 + row2 + rule},
      {true, rule + head + rule + row1 + rule + row2 + rule},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(rows, 10, c.row_lines), c.want) << c.row_lines;
}

// The column takes the width of the longest line, the 10 characters of "longer two", not that of
// the whole cell.
TEST(TableTest, LineBreaksInACellSplitItWithoutALimit) {
  std::vector<Row> rows = {{1, "one\nlonger two", 1, 1, 0, false, ""}};
  EXPECT_EQ(Render(rows, 0, false),
            "│────│────────────│──────│───────│───────│────│\n"
            "│ ID │ DEV NAME   │ SIZE │ COUNT │ RATIO │ ON │\n"
            "│────│────────────│──────│───────│───────│────│\n"
            "│ 1  │ one        │    1 │ 1     │  0.00 │ No │\n"
            "│    │ longer two │      │       │       │    │\n"
            "│────│────────────│──────│───────│───────│────│\n");
}

// An empty list prints neither header nor rules, even with row lines on.
TEST(TableTest, NoRowsPrintsNothing) { EXPECT_EQ(Render({}, 0, true), ""); }

// A single record can be passed without a vector and gives one row. An unset optional leaves its
// cell blank. The word état has five bytes but four characters, so padding by bytes would put the
// borders out of line.
TEST(TableTest, OneRecordAndWideCharacters) {
  struct Item {
    std::string key;
    std::string value;
    std::optional<int64_t> none;
    static constexpr auto Fields() {
      return std::tuple{base::Field("Key", &Item::key, "key"),
                        base::Field("Value", &Item::value, "value"),
                        base::Field("None", &Item::none, "none")};
    }
  };
  std::ostringstream os;
  PrintTable(Item{"état", "ok", std::nullopt}, 0, true, os);
  EXPECT_EQ(os.str(),
            "│──────│───────│──────│\n"
            "│ KEY  │ VALUE │ NONE │\n"
            "│──────│───────│──────│\n"
            "│ état │ ok    │      │\n"
            "│──────│───────│──────│\n");
}

}  // namespace
}  // namespace tvoutput
