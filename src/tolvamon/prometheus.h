// The Prometheus text exposition format (version 0.0.4): metric families with their HELP and
// TYPE lines and one line per sample, as node_exporter's textfile collector and promtool read it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvamon {

struct MetricSample {
  std::vector<std::pair<std::string, std::string>> labels;  // in the order written
  double value = 0;
};

struct MetricFamily {
  std::string name;
  std::string help;
  std::string type;  // "gauge" or "counter"
  std::vector<MetricSample> samples;
};

// A label value as the format quotes it: backslash, double quote and line feed escaped, and bytes
// that are not well-formed UTF-8 replaced by U+FFFD (the format is UTF-8).
std::string EscapeLabelValue(std::string_view v);
// A HELP text: backslash and line feed escaped, invalid UTF-8 replaced.
std::string EscapeHelp(std::string_view v);
// A sample value: integers in plain decimal, other numbers in the shortest form that reads back
// the same, and "NaN", "+Inf", "-Inf".
std::string FormatSampleValue(double v);

// The families in the given order; a family without samples still has its HELP and TYPE lines.
// The text ends with a line feed.
std::string RenderExposition(const std::vector<MetricFamily>& families);

}  // namespace tolvamon
