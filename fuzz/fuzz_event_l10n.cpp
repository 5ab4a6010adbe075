// libFuzzer target for the event localisation file and placeholder filling: the input is a
// localisation file, or a template followed by named values. Besides crashes and sanitizer reports
// it checks what ParseAndReplace promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "tvutils/event_l10n.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// "name=value" lines after the first line.
std::map<std::string, std::string> Values(const std::string& text) {
  std::map<std::string, std::string> values;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return values;
}

void CheckFilling(const std::string& tmpl, const std::map<std::string, std::string>& values) {
  std::string out = tvutils::ParseAndReplace(tmpl, values);
  // Without values, or without an opening, the template comes out unchanged.
  Check(tvutils::ParseAndReplace(tmpl, {}) == tmpl);
  if (tmpl.find("${") == std::string::npos) Check(out == tmpl);
  // Each placeholder is replaced by a value or kept whole, so the output is bounded.
  size_t longest = 0;
  for (const auto& [k, v] : values) longest = std::max(longest, v.size());
  Check(out.size() <= tmpl.size() + (tmpl.size() / 3 + 1) * longest);
  // Text before the first placeholder is copied unchanged.
  auto first = tvutils::FindPlaceholder(tmpl, 0);
  size_t head = first ? first->begin : tmpl.size();
  Check(out.compare(0, head, tmpl, 0, head) == 0);
  if (first) {
    Check(tmpl.compare(first->begin, 2, "${") == 0 && tmpl[first->end - 1] == '}');
    Check(tmpl.substr(first->begin, first->end - first->begin).find('\n') == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto map = tvutils::DecodeEventL10n(text);
  if (map.ok()) {
    for (const auto& [code, entry] : map.value) {
      Check(code == std::to_string(entry.Code));
      for (const auto& [version, tmpl] : entry.Messages) CheckFilling(tmpl, {{"pd_id", "3"}});
    }
  } else {
    Check(!map.error->message().empty() && !map.error->has_code());
  }
  size_t nl = text.find('\n');
  CheckFilling(text.substr(0, nl), nl == std::string::npos ? std::map<std::string, std::string>{}
                                                           : Values(text.substr(nl + 1)));
  return 0;
}
