// Message texts of the daemon's events. Events carry a type, a message version and named values;
// the localisation file installed beside the product holds one template per type and version,
// whose "${name}" placeholders are filled from the named values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tvutils {

// One entry of the localisation file.
struct TolvaEvent {
  int64_t Code = 0;
  std::string Severity;                         // read, not used
  std::map<std::string, std::string> Messages;  // template by message version ("1", "2", ...)
};

// Entries by the decimal text of their code. Of two entries with the same code one is kept.
using TolvaEventMap = std::map<std::string, TolvaEvent>;

// Where the localisation file lies: <product root>/l10n/en-us.json.
std::string EventL10nPath();

// Reads and decodes the localisation file (it is opened without blocking and refused unless it
// is a regular file). Errors are plain errors: the open or read error ("open <path>: no such file
// or directory"), or "decode <path>: <what is wrong>" for text that is not the expected JSON.
base::Result<TolvaEventMap> GetEventL10nMap();

// Decodes the content of a localisation file: a JSON object whose member values are objects with
// "code" (an integer), "severity" (text) and "messages" (an object of texts); other keys are
// ignored, a missing key or null leaves its zero value, and member names are not used. On failure
// the text says what is wrong.
base::Result<TolvaEventMap> DecodeEventL10n(std::string_view json);

// Where the next placeholder at or after `from` lies in `tmpl`: the offsets of its "${" and just
// past its "}". Nullopt when there is none.
struct PlaceholderSpan {
  size_t begin = 0, end = 0;
};
std::optional<PlaceholderSpan> FindPlaceholder(std::string_view tmpl, size_t from);

// Appends `tmpl` to `out` with every placeholder filled: left to right and without overlap, each
// "${" followed by the shortest run of characters without a line break and then "}" is a
// placeholder whose name is the text between the braces. A name with a value (exact,
// case-sensitive match) is replaced by the value, verbatim and not scanned again; any other
// placeholder stays as it is, braces included. Text outside placeholders is copied unchanged.
// `value(name)` gives the value of a name as an optional text (nullopt: no value).
template <class Lookup>
void AppendParseAndReplace(std::string& out, std::string_view tmpl, Lookup&& value) {
  size_t pos = 0;
  while (auto span = FindPlaceholder(tmpl, pos)) {
    out.append(tmpl.substr(pos, span->begin - pos));
    std::string_view name = tmpl.substr(span->begin + 2, span->end - span->begin - 3);
    if (auto v = value(name)) {
      out.append(*v);
    } else {
      out.append(tmpl.substr(span->begin, span->end - span->begin));
    }
    pos = span->end;
  }
  out.append(tmpl.substr(pos));
}

// The filled template, as AppendParseAndReplace with the values of `values`.
std::string ParseAndReplace(std::string_view tmpl,
                            const std::map<std::string, std::string>& values);

}  // namespace tvutils
