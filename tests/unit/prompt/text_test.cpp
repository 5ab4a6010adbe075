/*
 * Pins down how strings are made printable, measured in terminal columns, cut, wrapped and stepped
 * through backwards. Non-ASCII input is spelled as UTF-8 byte escapes, because bytes, characters
 * and columns differ here: a CJK character takes three bytes but two columns. The cases share no
 * state and can run in any order.
 */
#include "prompt/text.h"

#include <gtest/gtest.h>

namespace prompt {
namespace {

TEST(Printable, ReplacesControlsEscapesAndBrokenUtf8) {
  EXPECT_EQ(Printable("plain text"), "plain text");
  EXPECT_EQ(Printable("a\x1b[2Jb"), "a?[2Jb");  // no escape sequence reaches the terminal
  EXPECT_EQ(Printable("tab\there\r\n"), "tab?here??");
  // Each broken byte gets its own mark: \xff can never start a character and \xc3 lacks its
  // continuation byte, so two bytes give two marks.
  EXPECT_EQ(Printable("bad\xff\xc3"), "bad??");
  // The literal is split because a hex escape takes in all hex digits that follow; joined, the 3
  // and 1 would become part of \x9b.
  EXPECT_EQ(Printable("\xc2\x9b"
                      "31m"),
            "?31m");  // C1 control (CSI)
  EXPECT_EQ(Printable("Gr\xc3\xbc\xc3\x9f"
                      "e"),
            "Gr\xc3\xbc\xc3\x9f"
            "e");
  EXPECT_EQ(Printable("\xed\xa0\x80"), "???");  // a surrogate is not UTF-8
}

TEST(DisplayWidth, CountsColumns) {
  EXPECT_EQ(DisplayWidth(""), 0u);
  EXPECT_EQ(DisplayWidth("abc"), 3u);
  EXPECT_EQ(DisplayWidth("\xe7\xa3\x81\xe7\x9b\x98"), 4u);  // two CJK characters
  EXPECT_EQ(DisplayWidth("e\xcc\x81"), 1u);                 // e with a combining accent
}

TEST(Truncate, CutsToColumnsWithEllipsis) {
  EXPECT_EQ(Truncate("abcdef", 6), "abcdef");
  EXPECT_EQ(Truncate("abcdefgh", 6), "abc...");
  // Three dots would fill all 3 columns, so the text is cut without them.
  EXPECT_EQ(Truncate("abcdefgh", 3), "abc");
  // The dots take 3 of the 5 columns, which leaves room for one wide character.
  EXPECT_EQ(Truncate("\xe7\xa3\x81\xe7\x9b\x98\xe7\xa3\x81", 5), "\xe7\xa3\x81...");
  for (size_t w = 0; w < 12; ++w) EXPECT_LE(DisplayWidth(Truncate("0123456789ab", w)), w);
}

TEST(Wrap, PiecesFitTheWidth) {
  EXPECT_EQ(Wrap("", 5), std::vector<std::string>{""});
  EXPECT_EQ(Wrap("abcdefg", 3), (std::vector<std::string>{"abc", "def", "g"}));
  // The wide character needs 2 columns and only 1 is left after "ab", so it moves whole to the
  // next piece.
  EXPECT_EQ(Wrap("ab\xe7\xa3\x81"
                 "c",
                 3),
            (std::vector<std::string>{"ab",
                                      "\xe7\xa3\x81"
                                      "c"}));
  // A character wider than the line is kept whole, so this piece exceeds the width.
  EXPECT_EQ(Wrap("\xe7\xa3\x81", 1), std::vector<std::string>{"\xe7\xa3\x81"});
}

TEST(WrapWords, BreaksBetweenWordsOnly) {
  struct Case {
    std::string text;
    size_t columns;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", 5, {""}},
      {"Capacity:932 GiB", 14, {"Capacity:932", "GiB"}},
      {"Capacity:932 GiB", 16, {"Capacity:932 GiB"}},
      // The blanks at a break go; runs inside a piece stay.
      {"a  b    c", 4, {"a  b", "c"}},
      {"ab, cd, ef", 7, {"ab, cd,", "ef"}},
      // Only a word wider than the line is cut.
      {"x abcdefgh y", 3, {"x", "abc", "def", "gh", "y"}},
      {"  indented text", 20, {"  indented text"}},
      {"\xe7\xa3\x81\xe7\x9b\x98 ab", 5, {"\xe7\xa3\x81\xe7\x9b\x98", "ab"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapWords(c.text, c.columns), c.pieces) << c.text << " in " << c.columns;
  }
}

TEST(LastCharLength, StepsBackOneCharacter) {
  EXPECT_EQ(LastCharLength(""), 0u);
  EXPECT_EQ(LastCharLength("ab"), 1u);
  EXPECT_EQ(LastCharLength("a\xc3\xbc"), 2u);
  EXPECT_EQ(LastCharLength("a\xf0\x9f\x98\x80"), 4u);
  EXPECT_EQ(LastCharLength("a\x80"), 1u);  // a stray continuation byte
}

}  // namespace
}  // namespace prompt
