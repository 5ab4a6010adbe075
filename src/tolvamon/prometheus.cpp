/*
 * Renders metric families as text, one pass over families, samples and labels. Label values and
 * HELP texts are first made valid UTF-8 and then escaped, while names and types are written as
 * they are, so callers must supply valid ones. The functions keep no state between calls.
 */
#include "tolvamon/prometheus.h"

#include <charconv>
#include <cmath>

#include "os/utf8.h"

namespace tolvamon {
namespace {

// `v` with every byte sequence that is not well-formed UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view v) {
  if (os::IsValidUTF8(v)) return std::string(v);
  std::string out;
  size_t i = 0;
  while (i < v.size()) {
    // The longest well-formed sequence starting here is at most 4 bytes.
    size_t len = 0;
    for (size_t n = 1; n <= 4 && i + n <= v.size(); ++n) {
      if (os::IsValidUTF8(v.substr(i, n))) {
        len = n;
        break;
      }
    }
    // Only one byte is skipped, so each stray byte gets its own U+FFFD and decoding resumes at the
    // next: "a", 0xFF, "b" keeps both letters.
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(v.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace

// Going byte by byte is sound because no byte of a multi-byte UTF-8 character equals an ASCII one.
std::string EscapeLabelValue(std::string_view v) {
  std::string out;
  for (char c : ValidUtf8(v)) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeHelp(std::string_view v) {
  std::string out;
  for (char c : ValidUtf8(v)) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormatSampleValue(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Below 1e15 a double holds whole numbers exactly and the cast cannot overflow: 3.0 becomes "3",
  // while 0.5 goes on to to_chars.
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    return std::to_string(static_cast<long long>(v));
  }
  char buf[64];
  // to_chars writes no terminator; res.ptr marks the end.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string RenderExposition(const std::vector<MetricFamily>& families) {
  std::string out;
  for (const MetricFamily& f : families) {
    out += "# HELP " + f.name + " " + EscapeHelp(f.help) + "\n";
    out += "# TYPE " + f.name + " " + f.type + "\n";
    for (const MetricSample& s : f.samples) {
      out += f.name;
      if (!s.labels.empty()) {
        out += '{';
        for (size_t i = 0; i < s.labels.size(); ++i) {
          if (i) out += ',';
          out += s.labels[i].first + "=\"" + EscapeLabelValue(s.labels[i].second) + "\"";
        }
        out += '}';
      }
      out += " " + FormatSampleValue(s.value) + "\n";
    }
  }
  return out;
}

}  // namespace tolvamon
