/*
 * Checks how raw terminal bytes become key events. Kinds feeds a whole string to a fresh decoder
 * and drains it with flushing on, and the table of cases compares the kinds that come out, in
 * order. The standalone tests keep flushing off and feed bytes in pieces or beyond the buffer's
 * capacity, which shows when Next holds back and when it gives up on a sequence.
 */
#include "prompt/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace prompt {
namespace {

// Flushing tells Next that no more bytes will come, so a tail cut short is decoded instead of held
// back: a lone Esc gives kOther, and e2 82 gives two kByte.
std::vector<KeyKind> Kinds(const std::string& bytes, bool flush = true) {
  KeyDecoder d;
  d.Feed(bytes.data(), bytes.size());
  std::vector<KeyKind> out;
  while (auto k = d.Next(flush)) out.push_back(k->kind);
  return out;
}

struct KeyCase {
  std::string bytes;
  std::vector<KeyKind> kinds;
};

class KeyDecodeTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecodeTest, Decodes) { EXPECT_EQ(Kinds(GetParam().bytes), GetParam().kinds); }

using K = KeyKind;
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyDecodeTest,
    testing::Values(KeyCase{"\x1b[A\x1b[B\x1b[C\x1b[D", {K::kUp, K::kDown, K::kRight, K::kLeft}},
                    KeyCase{"\x1bOA\x1bOB", {K::kUp, K::kDown}},  // application cursor mode
                    KeyCase{"\x1b[5~\x1b[6~", {K::kPageUp, K::kPageDown}},
                    KeyCase{"\x1b[H\x1b[F\x1b[1~\x1b[4~", {K::kHome, K::kEnd, K::kHome, K::kEnd}},
                    KeyCase{"\r\n", {K::kEnter, K::kEnter}},
                    KeyCase{"\x7f\x08\x15", {K::kBackspace, K::kBackspace, K::kKillLine}},
                    KeyCase{"\x03\x04", {K::kInterrupt, K::kEndOfInput}},
                    KeyCase{"\x10\x0e", {K::kUp, K::kDown}},
                    KeyCase{"\x1b", {K::kOther}},    // Esc alone
                    KeyCase{"\x1b[1;5A", {K::kUp}},  // with a modifier
                    KeyCase{"\x1b[200~x", {K::kOther, K::kChar}},
                    KeyCase{"\x1bx", {K::kOther}},  // Alt-x
                    KeyCase{"\x1b[12;40R", {K::kCursorReport}},
                    KeyCase{std::string("\xff") + "a", {K::kByte, K::kChar}},
                    KeyCase{"\xc3(", {K::kByte, K::kChar}},     // a lead byte without its tail
                    KeyCase{"\xe2\x82", {K::kByte, K::kByte}},  // cut short at the end
                    KeyCase{"\t", {K::kOther}}));

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  KeyDecoder d;
  d.Feed("\x1b[", 2);
  // Without flushing, an unfinished sequence yields nothing and its bytes stay buffered, so the B
  // fed next completes Down.
  EXPECT_FALSE(d.Next(false).has_value());
  d.Feed("B", 1);
  auto k = d.Next(false);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->kind, KeyKind::kDown);
  d.Feed("\xe2\x82", 2);  // the first two bytes of a euro sign
  EXPECT_FALSE(d.Next(false).has_value());
  d.Feed("\xac", 1);
  k = d.Next(false);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->kind, KeyKind::kChar);
  EXPECT_EQ(std::string(k->text, k->length), "\xe2\x82\xac");
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, CursorReportCarriesThePosition) {
  KeyDecoder d;
  d.Feed("\x1b[7;33R", 7);
  auto k = d.Next(false);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->kind, KeyKind::kCursorReport);
  EXPECT_EQ(k->row, 7);
  EXPECT_EQ(k->col, 33);
}

TEST(KeyDecoder, AnEndlessSequenceDoesNotStallTheInput) {
  KeyDecoder d;
  // Two bytes longer than the buffer, so Feed leaves the last two ones behind. With the buffer
  // full and no final byte in it, Next has to give up the whole sequence as one kOther, or no room
  // would come free.
  std::string junk = "\x1b[" + std::string(KeyDecoder::kCapacity, '1');
  size_t fed = d.Feed(junk.data(), junk.size());
  EXPECT_EQ(fed, KeyDecoder::kCapacity);
  auto k = d.Next(false);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->kind, KeyKind::kOther);
  EXPECT_FALSE(d.Pending());
}

}  // namespace
}  // namespace prompt
