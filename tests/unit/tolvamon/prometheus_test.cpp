/*
 * Pins the Prometheus text format as rendered from metric families, then its two building blocks:
 * number formatting and the escaping of label values and help text.
 */
#include "tolvamon/prometheus.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvamon {
namespace {

TEST(Exposition, FamiliesWithHelpTypeAndSamples) {
  // Help text escapes backslashes and newlines; label values also escape double quotes. An empty
  // label value is still written, and a family without samples keeps its HELP and TYPE lines.
  std::vector<MetricFamily> f = {
      {"tolva_up", "Whether it answered.", "gauge", {{{}, 1}}},
      {"tolva_pd_info",
       "Drives.\nSecond line with a \\ backslash.",
       "gauge",
       {{{{"pd", "0"}, {"model", "KS \"fast\" \\ 2GB\nx"}}, 1}, {{{"pd", "1"}, {"model", ""}}, 1}}},
      {"tolva_errors_total", "Errors.", "counter", {}},
  };
  EXPECT_EQ(RenderExposition(f),
            "# HELP tolva_up Whether it answered.\n"
            "# TYPE tolva_up gauge\n"
            "tolva_up 1\n"
            "# HELP tolva_pd_info Drives.\\nSecond line with a \\\\ backslash.\n"
            "# TYPE tolva_pd_info gauge\n"
            "tolva_pd_info{pd=\"0\",model=\"KS \\\"fast\\\" \\\\ 2GB\\nx\"} 1\n"
            "tolva_pd_info{pd=\"1\",model=\"\"} 1\n"
            "# HELP tolva_errors_total Errors.\n"
            "# TYPE tolva_errors_total counter\n");
}

TEST(Exposition, SampleValues) {
  EXPECT_EQ(FormatSampleValue(0), "0");
  EXPECT_EQ(FormatSampleValue(-3), "-3");
  EXPECT_EQ(FormatSampleValue(2000398934016.0), "2000398934016");
  EXPECT_EQ(FormatSampleValue(0.452), "0.452");
  // Sixteen digits are enough to read back the same double.
  EXPECT_EQ(FormatSampleValue(1.0 / 3), "0.3333333333333333");
  EXPECT_EQ(FormatSampleValue(3.4e38), "3.4e+38");
  // The format has its own spellings here, unlike printf's nan and inf.
  EXPECT_EQ(FormatSampleValue(std::nan("")), "NaN");
  EXPECT_EQ(FormatSampleValue(INFINITY), "+Inf");
  EXPECT_EQ(FormatSampleValue(-INFINITY), "-Inf");
}

TEST(Exposition, LabelValuesAreValidUtf8) {
  EXPECT_EQ(EscapeLabelValue("caf\xC3\xA9"), "caf\xC3\xA9");
  // The literal is split because b is a hex digit and would join the \xFF escape. The stray FF and
  // the unfinished C3 become U+FFFD (EF BF BD).
  EXPECT_EQ(EscapeLabelValue("a\xFF"
                             "b\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // The explicit length carries the NUL, which is valid UTF-8 and stays.
  EXPECT_EQ(EscapeLabelValue(std::string("n\0ul", 4)), std::string("n\0ul", 4));
  // C0 AF is an overlong form, replaced byte by byte, hence two U+FFFD.
  EXPECT_EQ(EscapeHelp("a\xC0\xAF"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tolvamon
