/*
 * Loads event message templates and finds the placeholders in them. GetEventL10nMap reads the file
 * and passes its bytes to DecodeEventL10n, which parses them and has DecodeEntry check one member
 * at a time; the first bad member discards the whole map. Only the parse itself runs under a try
 * block, so the type checks before the get calls are what keep the JSON library from throwing.
 * FindPlaceholder is the scanner behind AppendParseAndReplace, for which ParseAndReplace supplies
 * a lookup in a map.
 */
#include "tvutils/event_l10n.h"

#include <nlohmann/json.hpp>

#include "os/host_fs.h"
#include "os/paths.h"

namespace tvutils {
namespace {

using Json = nlohmann::json;

// What nlohmann says, without its "[json.exception.type_error.302] " identifier.
std::string JsonErrorText(const std::exception& e) {
  std::string text = e.what();
  if (text.rfind("[json.exception.", 0) == 0) {
    // If the closing bracket is not found, the text is kept whole.
    size_t close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

// The JSON type name as messages use it.
const char* TypeName(const Json& j) {
  // type_name() says just "number" for integers and fractions alike, which would not explain why
  // 1.5 was refused as a code.
  if (j.is_number_float()) return "a fractional number";
  return j.type_name();
}

std::string Where(const std::string& member, const char* key) {
  // Names the faulty spot: member 7 with key code gives "7".code, and with a null key just "7".
  return "\"" + member + "\"" + (key ? std::string(".") + key : std::string());
}

base::Result<TolvaEvent> DecodeEntry(const std::string& member, const Json& j) {
  TolvaEvent ev;
  // A null entry counts as one with no keys, so it ends up in the map under code 0.
  if (j.is_null()) return ev;
  if (!j.is_object()) {
    return base::Error::Plain("entry " + Where(member, nullptr) + " is " + TypeName(j) +
                              ", not an object");
  }
  if (auto it = j.find("code"); it != j.end() && !it->is_null()) {
    // Must come before the integer test, which is also true for unsigned numbers. The parser
    // stores non-negative integers as unsigned, so 9223372036854775808 is caught here instead of
    // turning negative in the cast.
    if (it->is_number_unsigned()) {
      uint64_t v = it->get<uint64_t>();
      if (v > static_cast<uint64_t>(INT64_MAX)) {
        return base::Error::Plain(Where(member, "code") + " is too large: " + it->dump());
      }
      ev.Code = static_cast<int64_t>(v);
    } else if (it->is_number_integer()) {
      ev.Code = it->get<int64_t>();
    } else {
      return base::Error::Plain(Where(member, "code") + " is " + TypeName(*it) +
                                ", not an integer");
    }
  }
  if (auto it = j.find("severity"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) {
      return base::Error::Plain(Where(member, "severity") + " is " + TypeName(*it) + ", not text");
    }
    ev.Severity = it->get<std::string>();
  }
  if (auto it = j.find("messages"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) {
      return base::Error::Plain(Where(member, "messages") + " is " + TypeName(*it) +
                                ", not an object");
    }
    for (const auto& [version, text] : it->items()) {
      if (text.is_null()) {
        // Indexing creates an empty template, so the version exists with no text instead of being
        // absent.
        ev.Messages[version];
        continue;
      }
      if (!text.is_string()) {
        return base::Error::Plain(Where(member, "messages") + "[\"" + version + "\"] is " +
                                  TypeName(text) + ", not text");
      }
      ev.Messages[version] = text.get<std::string>();
    }
  }
  return ev;
}

}  // namespace

std::string EventL10nPath() { return os::ProductPath("/l10n/en-us.json"); }

base::Result<TolvaEventMap> DecodeEventL10n(std::string_view json) {
  Json root;
  try {
    root = Json::parse(json.begin(), json.end());
  } catch (const std::exception& e) {
    return base::Error::Plain(JsonErrorText(e));
  }
  TolvaEventMap map;
  if (root.is_null()) return map;
  if (!root.is_object()) {
    return base::Error::Plain(std::string("the document is ") + TypeName(root) + ", not an object");
  }
  for (const auto& [member, value] : root.items()) {
    auto entry = DecodeEntry(member, value);
    if (!entry.ok()) return *entry.error;
    // The key is the code, not the member name. An entry visited later replaces an earlier one
    // with the same code, and entries without a code share "0".
    map[std::to_string(entry.value.Code)] = std::move(entry.value);
  }
  return map;
}

base::Result<TolvaEventMap> GetEventL10nMap() {
  const std::string path = EventL10nPath();
  auto bytes = os::RootedFs("").ReadFile(path);
  if (!bytes.ok()) return *bytes.error;
  auto map = DecodeEventL10n(bytes.value);
  // The decoder does not know the path, so it is added here; a read error is passed on as it came.
  if (!map.ok()) return base::Error::Plain("decode " + path + ": " + map.error->message());
  return map;
}

std::optional<PlaceholderSpan> FindPlaceholder(std::string_view tmpl, size_t from) {
  while (from < tmpl.size()) {
    size_t begin = tmpl.find("${", from);
    if (begin == std::string_view::npos) return std::nullopt;
    // Whichever comes first decides: "}" completes the placeholder, a line break rules it out. In
    // "${a", a line break and "${b}", the search restarts at offset 4 and returns {4, 8}.
    size_t stop = tmpl.find_first_of("}\n", begin + 2);
    if (stop == std::string_view::npos) return std::nullopt;  // no "}" anywhere after it
    // The leftmost "${" wins, so "${a${b}" is one placeholder named "a${b". "${}" counts too, with
    // an empty name.
    if (tmpl[stop] == '}') return PlaceholderSpan{begin, stop + 1};
    // A line break comes first: no placeholder starts before it.
    from = stop + 1;
  }
  return std::nullopt;
}

std::string ParseAndReplace(std::string_view tmpl,
                            const std::map<std::string, std::string>& values) {
  std::string out;
  AppendParseAndReplace(out, tmpl, [&](std::string_view name) -> std::optional<std::string_view> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    // The view points into `values`, which outlives the append, so the value is not copied in
    // between.
    return it->second;
  });
  return out;
}

}  // namespace tvutils
