/*
 * Checks the JSON writer from its smallest parts up to whole documents. The first tests call the
 * string, number and Base64 helpers with tables of input and expected text; the later ones pass
 * records and bare values to EncodeJson, which takes a record's keys and their order from its
 * Fields() list. Inner and Outer bring together kinds of member that must stay distinct in the
 * output, such as an empty vector and an unset optional. EncodeJson returns an optional, which is
 * empty when no document could be written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/record.h"
#include "tvoutput/json.h"
#include "tvoutput/json_encode.h"

namespace tvoutput {
namespace {

// AppendJsonString adds to the string it is given, so this starts from an empty one to get just
// the quoted text.
std::string Quoted(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

TEST(JsonStringTest, Escaping) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"back\\slash", R"("back\\slash")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"("a\u2028b\u2029")"},
      {"\xff", R"("\ufffd")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},                      // cut short
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.in), c.want) << c.in;
}

TEST(JsonNumberTest, Doubles) {
  struct Case {
    double in;
    std::string want;
  };
  // Digits are the fewest that read back as the same double. Plain notation covers 0.000001 and
  // 1e20, while 1e-7 and 1e21 switch to an exponent, which has no leading zeros.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {123456789, "123456789"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-10, "-2.5e-10"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonDouble(c.in), c.want) << c.in;
}

// A float needs its own shortest digits: widened to double first, 0.1f would print as
// 0.10000000149011612.
TEST(JsonNumberTest, Floats) {
  EXPECT_EQ(JsonFloat(0.1f), "0.1");
  EXPECT_EQ(JsonFloat(3.4e38f), "3.4e+38");
  EXPECT_EQ(JsonFloat(1e-7f), "1e-7");
}

// JSON has no spelling for NaN or infinity, so one such element leaves the whole result empty,
// even after the valid 1 in front of it.
TEST(JsonNumberTest, NotFiniteFailsTheDocument) {
  for (double v : {std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(EncodeJson(std::vector<double>{1, v}), std::nullopt) << v;
  }
  EXPECT_EQ(EncodeJson(std::numeric_limits<float>::quiet_NaN()), std::nullopt);
}

// The last group is filled up to four characters: one byte needs two equals signs, two bytes need
// one, three need none. The last case covers the slash of the standard alphabet and a final NUL
// that counts as data.
TEST(JsonBase64Test, Padding) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64(std::string("\xff\xfe\x00", 3)), "//4A");
}

struct Inner {
  std::string name;
  bool on = false;
  static constexpr auto Fields() {
    return std::tuple{base::Field("Name", &Inner::name), base::Field("On", &Inner::on)};
  }
};

// Declared keys in declared order, whatever the member order.
struct Outer {
  int64_t small = 0;
  uint64_t big = 0;
  std::string text;
  std::vector<uint32_t> ids;
  std::optional<std::vector<uint32_t>> maybe_ids;
  std::map<int, std::string> by_number;
  std::map<std::string, Inner> by_name;
  Inner inner;
  std::unique_ptr<Inner> missing;
  std::optional<Inner> present;
  std::vector<Inner> list;
  double ratio = 0;

  static constexpr auto Fields() {
    return std::tuple{
        base::Field("Zeta", &Outer::text),
        base::Field("Small", &Outer::small),
        base::Field("Big", &Outer::big),
        base::Field("Ids", &Outer::ids),
        base::Field("MaybeIds", &Outer::maybe_ids),
        base::Field("ByNumber", &Outer::by_number),
        base::Field("ByName", &Outer::by_name),
        base::Field("Inner", &Outer::inner),
        base::Field("Missing", &Outer::missing),
        base::Field("Present", &Outer::present),
        base::Field("List", &Outer::list),
        base::Field("Ratio", &Outer::ratio),
    };
  }
};

TEST(JsonRecordTest, DocumentLayout) {
  Outer o;
  // Both extremes lie beyond 2^53, up to which a double holds every integer, so going through
  // double would change their digits.
  o.small = std::numeric_limits<int64_t>::min();
  o.big = std::numeric_limits<uint64_t>::max();
  o.text = "a<b";
  // The map iterates as 1, 2, 10, but the document orders keys by their text: 1, 10, 2.
  o.by_number = {{2, "two"}, {10, "ten"}, {1, "one"}};
  o.present = Inner{"p", true};
  o.ratio = 0.25;
  const char* want = R"({
    "Zeta": "a\u003cb",
    "Small": -9223372036854775808,
    "Big": 18446744073709551615,
    "Ids": [],
    "MaybeIds": null,
    "ByNumber": {
        "1": "one",
        "10": "ten",
        "2": "two"
    },
    "ByName": {},
    "Inner": {
        "Name": "",
        "On": false
    },
    "Missing": null,
    "Present": {
        "Name": "p",
        "On": true
    },
    "List": [],
    "Ratio": 0.25
})";
  // The fallback text makes a failed encoding show up as a readable mismatch.
  EXPECT_EQ(EncodeJson(o).value_or("<failed>"), want);
}

TEST(JsonRecordTest, NonEmptyContainers) {
  Outer o;
  o.small = std::numeric_limits<int64_t>::max();
  o.ids = {1, 2};
  // An optional holding an empty vector is written as [], whereas an unset one is null.
  o.maybe_ids = std::vector<uint32_t>{};
  o.by_name = {{"b", {}}, {"a", {"x", true}}};
  o.missing = std::make_unique<Inner>();
  o.list = {Inner{"l", false}};
  std::string doc = EncodeJson(o).value_or("<failed>");
  EXPECT_NE(doc.find("\"Small\": 9223372036854775807,"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"Ids\": [\n        1,\n        2\n    ],"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"MaybeIds\": [],"), std::string::npos) << doc;
  EXPECT_LT(doc.find("\"a\": {"), doc.find("\"b\": {")) << doc;
  // A set pointer is written as the record it points to, with default members included.
  EXPECT_NE(doc.find("\"Missing\": {\n        \"Name\": \"\","), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"List\": [\n        {\n            \"Name\": \"l\","), std::string::npos)
      << doc;
}

TEST(JsonRecordTest, TopLevelValues) {
  EXPECT_EQ(EncodeJson(std::vector<int>{}), "[]");
  EXPECT_EQ(EncodeJson(std::optional<std::vector<int>>{}), "null");
  EXPECT_EQ(EncodeJson(std::string("x")), "\"x\"");
  EXPECT_EQ(EncodeJson(std::map<std::string, int>{}), "{}");
}

}  // namespace
}  // namespace tvoutput
