/*
 * Checks that OneLineJson strips a JSON document's layout while strings keep their spaces and
 * escapes.
 */
#include "tolvamon/run.h"

#include <gtest/gtest.h>

#include "tvoutput/json_encode.h"

namespace tolvamon {
namespace {

struct Rec {
  std::string Text;
  std::vector<int> Ids;
  static constexpr auto Fields() {
    return std::tuple{base::Field("Text", &Rec::Text), base::Field("Ids", &Rec::Ids)};
  }
};

TEST(OneLineJson, DropsLayoutButNotTextInStrings) {
  Rec r{"a: b\n  \"c\" \\ d", {1, 2}};
  tvoutput::JsonWriter w;
  tvoutput::WriteJson(w, r);
  // Without a line break in the input, the comparison below would not prove that layout is
  // dropped.
  ASSERT_NE(w.str().find('\n'), std::string::npos);
  EXPECT_EQ(OneLineJson(w.str()), R"({"Text":"a: b\n  \"c\" \\ d","Ids":[1,2]})");
}

}  // namespace
}  // namespace tolvamon
