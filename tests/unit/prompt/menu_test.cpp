#include "prompt/menu.h"

#include <gtest/gtest.h>

#include <sstream>

#include "prompt/text.h"

namespace prompt {
namespace {

std::vector<std::string> Numbered(size_t n, const std::string& tail = "") {
  std::vector<std::string> v;
  for (size_t i = 0; i < n; ++i) v.push_back("option " + std::to_string(i) + tail);
  return v;
}

TEST(Menu, MovesWrapAndPagesKeepThePlace) {
  Menu m(Numbered(30), 12, true);
  EXPECT_EQ(m.cursor(), 0u);
  m.Up();
  EXPECT_EQ(m.cursor(), 29u);
  m.Down();
  EXPECT_EQ(m.cursor(), 0u);
  m.Down();
  m.Down();
  m.PageDown();
  EXPECT_EQ(m.cursor(), 14u);
  m.PageDown();
  EXPECT_EQ(m.cursor(), 26u);
  m.PageDown();  // from the last page back to the first
  EXPECT_EQ(m.cursor(), 2u);
  m.PageUp();  // the last page holds only 6 options: its last one
  EXPECT_EQ(m.cursor(), 26u);
  m.Home();
  EXPECT_EQ(m.cursor(), 0u);
  m.End();
  EXPECT_EQ(m.cursor(), 29u);
  EXPECT_EQ(m.pages(), 3u);
}

TEST(Menu, ToggleChoosesOnlyInAMultipleChoice) {
  Menu many(Numbered(3), 12, true);
  many.Toggle();
  many.Down();
  many.Down();
  many.Toggle();
  many.Up();
  many.Up();
  many.Toggle();
  many.Toggle();
  EXPECT_EQ(many.Chosen(), (std::vector<size_t>{0, 2}));
  Menu one(Numbered(3), 12, false);
  one.Toggle();
  EXPECT_TRUE(one.Chosen().empty());
}

TEST(Menu, DrawsTheCursorsPageWithMarksAndPageLine) {
  Menu m(Numbered(13), 12, true);
  m.Toggle();
  Frame f = m.Draw("Pick:", 79, 40);
  ASSERT_EQ(f.lines.size(), 15u);
  EXPECT_EQ(f.lines[0], "? Pick:");
  EXPECT_EQ(f.lines[1],
            "  up/down/j/k move, space toggle, enter submit, left/right page, ctrl-c cancel");
  EXPECT_EQ(f.lines[2], "> [x] option 0");
  EXPECT_EQ(f.lines[3], "  [ ] option 1");
  EXPECT_EQ(f.lines[13], "  [ ] option 11");
  EXPECT_EQ(f.lines[14], "  page 1/2, 1 chosen");
  EXPECT_EQ(f.cursor_line, 2u);
  m.Up();  // to option 12, alone on page 2
  f = m.Draw("Pick:", 100, 40);
  ASSERT_EQ(f.lines.size(), 4u);
  EXPECT_EQ(f.lines[2], "> [ ] option 12");
  EXPECT_EQ(f.lines[3], "  page 2/2, 1 chosen");
}

TEST(Menu, NarrowTerminalCutsOtherOptionsAndWrapsTheCurrentOne) {
  Menu m(Numbered(4, " with a long description that does not fit"), 12, false);
  m.Down();
  for (size_t width : {20u, 31u, 47u}) {
    Frame f = m.Draw("Select drive group:", width, 40);
    for (const auto& line : f.lines) EXPECT_LE(DisplayWidth(line), width) << line;
    // The current option is shown whole over several lines, folded between its words.
    std::string joined;
    for (size_t i = f.cursor_line;
         i < f.lines.size() && (i == f.cursor_line || f.lines[i].rfind("  option", 0) != 0); ++i)
      joined += (joined.empty() ? "" : " ") + f.lines[i].substr(2);
    EXPECT_EQ(joined, "option 1 with a long description that does not fit") << width;
  }
}

// The words of `text`, split at blanks.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// A drive's row as the wizard lists NVMe devices, at 80 columns: no word (a capacity, an NQN, a
// model) is cut across two rows.
TEST(Menu, AnOptionRowIsFoldedBetweenWordsAt80Columns) {
  const std::string row =
      "NUMA:0, Device Path:/dev/nvme0n1, NQN/WWID:nqn.2014.08.org.nvmexpress:1d6f1d6fKS22A0REH2NJF9"
      "      KS-NV4200 1.92TB                        , Model:KS-NV4200 1.92TB, Capacity:932 GiB";
  Menu m({row, "NUMA:1, Device Path:/dev/nvme1n1, Capacity:1.7 TiB"}, 12, true);
  const size_t width = 79;  // an 80-column terminal leaves its last column free
  Frame f = m.Draw("Choose one or more NVMe devices:", width, 40);
  std::vector<std::string> shown;
  for (size_t i = f.cursor_line; i < f.lines.size() && f.lines[i].rfind("  [ ]", 0) != 0; ++i) {
    EXPECT_LE(DisplayWidth(f.lines[i]), width) << f.lines[i];
    for (const std::string& w : Words(f.lines[i].substr(6))) shown.push_back(w);
  }
  EXPECT_EQ(shown, Words(row));
  EXPECT_GT(f.lines.size(), 4u);  // the row took more than one line
}

TEST(Menu, ShortTerminalShowsAWindowAroundTheCursor) {
  Menu m(Numbered(12), 12, false);
  for (int i = 0; i < 9; ++i) m.Down();
  Frame f = m.Draw("Q", 60, 6);  // question, hint and four options
  ASSERT_EQ(f.lines.size(), 6u);
  EXPECT_EQ(f.lines[2], "  option 8");
  EXPECT_EQ(f.lines[3], "> option 9");
  EXPECT_EQ(f.lines[5], "  option 11");
  EXPECT_EQ(f.cursor_line, 3u);
}

TEST(Menu, SummaryRecordsTheAnswer) {
  Menu one({"RAID0", "RAID5"}, 12, false);
  one.Down();
  EXPECT_EQ(one.Summary("Drive group RAID mode:"), "? Drive group RAID mode: RAID5");
  Menu many({"a", "b", "c"}, 12, true);
  EXPECT_EQ(many.Summary("Choose:"), "? Choose: 0 chosen");
  many.Toggle();
  many.End();
  many.Toggle();
  EXPECT_EQ(many.Summary("Choose:"), "? Choose: 2 chosen\n  a\n  c");
}

}  // namespace
}  // namespace prompt
