/*
 * Checks how protobuf messages come out of EncodeJson. Ordinary fields keep their names from the
 * schema and are skipped at zero, while a oneof appears under a camel-case key that holds its
 * chosen member, or null when none is chosen. The last test covers the name conversion by itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "sample.pb.h"
#include "tvoutput/json_encode.h"
#include "tvoutput/proto_json.h"

namespace tvoutput {
namespace {

TEST(ProtoJsonTest, ZeroValuesAreLeftOutButTheOneofIsNot) {
  tvtest::Sample s;
  EXPECT_EQ(EncodeJson(s), "{\n    \"Value\": null\n}");
}

TEST(ProtoJsonTest, EveryKindOfField) {
  tvtest::Sample s;
  s.set_pd_id(7);
  // The standard protobuf JSON mapping would quote a 64-bit integer and name the enum value; here
  // both are written as bare numbers.
  s.set_far_field(18446744073709551615ULL);
  s.set_name("nvme<0>");
  s.set_color(tvtest::COLOR_BLUE);
  // Four bytes make one full Base64 group, AQID, and a padded one, /w==.
  s.set_blob(std::string("\x01\x02\x03\xff", 4));
  (*s.mutable_counts())["zeta"] = 3;
  (*s.mutable_counts())["alpha"] = 0;
  (*s.mutable_labels())[10] = "ten";
  (*s.mutable_labels())[9] = "nine";
  s.mutable_led_conf()->set_blink(2);
  s.add_sizes(1);
  s.add_sizes(0);
  s.mutable_conf();  // set but empty
  s.set_maybe(0);    // set to zero: still written
  s.set_ratio(0.5);
  s.set_level(1.25f);
  s.set_flag(true);
  s.add_confs()->set_name("a");
  (*s.mutable_by_id())[3].set_name("x");
  s.GetReflection()->MutableUnknownFields(&s)->AddVarint(99, 1);  // ignored

  const char* want = R"({
    "pd_id": 7,
    "far_field": 18446744073709551615,
    "name": "nvme\u003c0\u003e",
    "color": 2,
    "blob": "AQID/w==",
    "counts": {
        "alpha": 0,
        "zeta": 3
    },
    "labels": {
        "10": "ten",
        "9": "nine"
    },
    "Value": {
        "LedConf": {
            "blink": 2
        }
    },
    "sizes": [
        1,
        0
    ],
    "conf": {},
    "maybe": 0,
    "ratio": 0.5,
    "level": 1.25,
    "flag": true,
    "confs": [
        {
            "name": "a"
        }
    ],
    "by_id": {
        "3": {
            "name": "x"
        }
    }
})";
  EXPECT_EQ(EncodeJson(s).value_or("<failed>"), want);
}

// Choosing a oneof member counts as setting it, so its value plays no part in whether it is
// written.
TEST(ProtoJsonTest, OneofScalarMemberKeepsItsZero) {
  tvtest::Sample s;
  s.set_number(0);
  EXPECT_EQ(EncodeJson(s), "{\n    \"Value\": {\n        \"Number\": 0\n    }\n}");
}

TEST(ProtoJsonTest, NotFiniteDoubleFails) {
  tvtest::Sample s;
  s.set_ratio(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(EncodeJson(s), std::nullopt);
}

// An underscore before a lowercase letter is dropped and the letter raised; before a digit or a
// capital it stays. A leading underscore becomes X, so _hidden gives XHidden.
TEST(ProtoJsonTest, CamelCaseNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"value", "Value"},
      {"led_conf", "LedConf"},
      {"pd_id2", "PdId2"},
      {"_hidden", "XHidden"},
      {"a_b_c", "ABC"},
      {"raid_10_level", "Raid_10Level"},
      {"already_Upper", "Already_Upper"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CamelCaseName(in), want) << in;
}

}  // namespace
}  // namespace tvoutput
