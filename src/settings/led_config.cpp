/*
 * Turns the daemon's LED message into a display record and the record into YAML text.
 * ConvertLedConf does the first half, turning numbers into hex strings and enum values into words,
 * so that LedConfYaml only has to lay out finished texts. The writer goes through small helpers
 * over one emitter: KeyOf must be followed by exactly one value, and each key and string passes
 * through Text, which decides on quotes with YamlTakesAsNonText.
 */
#include "settings/led_config.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <regex>

namespace settings {
namespace {

// Pads with zeros to `min_digits` but never cuts: Hex(5, 2) gives "0x05" and Hex(0x1234, 2) gives
// "0x1234". The buffer has room for the prefix and the 16 digits of a full 64-bit value.
std::string Hex(uint64_t v, int min_digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%0*" PRIx64, min_digits, v);
  return buf;
}

void Text(YAML::Emitter& out, const std::string& s) {
  // The quoting applies to the next scalar only. The state words show why it is needed: "off" and
  // "on" are booleans to a YAML 1.1 reader and get quotes, while "blink" is written plain.
  if (YamlTakesAsNonText(s)) out << YAML::DoubleQuoted;
  out << s;
}

void KeyOf(YAML::Emitter& out, const std::string& key) {
  out << YAML::Key;
  // Keys take the same test as values, so the "off" and "on" keys under led_state are quoted too.
  Text(out, key);
  out << YAML::Value;
}

// A block map; an empty one as {} (block style has no form for it).
template <class F>
void Map(YAML::Emitter& out, F body, bool empty = false) {
  if (empty) out << YAML::Flow;
  out << YAML::BeginMap;
  body();
  out << YAML::EndMap;
}

// A block sequence; an empty one as [].
template <class F>
void Seq(YAML::Emitter& out, F body, bool empty) {
  if (empty) out << YAML::Flow;
  out << YAML::BeginSeq;
  body();
  out << YAML::EndSeq;
}

}  // namespace

std::string LedStateWord(int state) {
  switch (state) {
    case tvapi::LS_ON:
      return "on";
    case tvapi::LS_BLINK:
      return "blink";
    default:
      return "off";
  }
}

std::string LedTypeWord(int type) {
  switch (type) {
    case tvapi::LT_PWR:
      return "pwr";
    case tvapi::LT_ATTN:
      return "attn";
    default:
      return "unknown";
  }
}

std::string LedPatternName(int pattern) {
  switch (pattern) {
    case tvapi::LP_NORMAL:
      return "normal";
    case tvapi::LP_FAILURE:
      return "failure";
    case tvapi::LP_REBUILD:
      return "rebuild";
    case tvapi::LP_LOCATE:
      return "locate";
    case tvapi::LP_HOTSPARE:
      return "hotspare";
    case tvapi::LP_MISSING:
      return "missing";
    default:
      return "unknown";
  }
}

// Parts whose flag is off, and the registers, keep their default empty strings, which LedConfYaml
// then writes as "".
LedConfig ConvertLedConf(const tvapi::LedConfig& m) {
  LedConfig c;
  c.AutoImport = m.auto_import();
  c.Vendor = m.vendor();
  c.Product = m.product();
  c.EnabledCmd = m.enabled_cmd();
  c.InitAllLed = m.init_all_led();
  c.SlotIdOffset = m.slot_id_offset();
  c.UseConfAddr = m.use_conf_addr();
  c.UseConfPattern = m.use_conf_pattern();
  if (m.led_bdf_size() > 0) {
    c.LedBdf.emplace();
    for (int i = 0; i < m.led_bdf_size(); ++i) {
      // Domains are a separate list matched to the BDFs by index; a BDF beyond its end gets domain
      // 0.
      uint64_t domain = i < m.led_domain_size() ? m.led_domain(i) : 0;
      // Domain 1 with BDF 0x100 gives 0x1000100, shown as "0x0001000100". The domain is 64 bits
      // wide before the shift, so its high bits are not lost.
      c.LedBdf->push_back(Hex((domain << 24) + m.led_bdf(i), 10));
    }
  }
  if (m.use_conf_addr()) {
    auto value = [](const google::protobuf::Map<int32_t, uint32_t>& states, int32_t key) {
      // Looked up with find, since the message is const and a state may be absent; an absent one
      // shows as "0x00".
      auto it = states.find(key);
      return Hex(it == states.end() ? 0 : it->second, 2);
    };
    // Map keys 0, 1 and 2 fill Off, On and Blink, in the order the fields of LedStateEntry are
    // declared.
    c.State.Pwr = {value(m.pwr_state(), 0), value(m.pwr_state(), 1), value(m.pwr_state(), 2)};
    c.State.Attn = {value(m.attn_state(), 0), value(m.attn_state(), 1), value(m.attn_state(), 2)};
  }
  if (m.use_conf_pattern()) {
    auto pair = [&m](int32_t key) {
      auto it = m.pattern().find(key);
      // A pattern the message leaves out shows both LEDs as off, the same word LedStateWord gives
      // an unknown state.
      if (it == m.pattern().end()) return LedPairStatesEntry{"off", "off"};
      return LedPairStatesEntry{LedStateWord(it->second.pwr()), LedStateWord(it->second.attn())};
    };
    c.Pattern = {pair(tvapi::LP_NORMAL), pair(tvapi::LP_FAILURE), pair(tvapi::LP_REBUILD),
                 pair(tvapi::LP_LOCATE)};
  }
  // In key order, so that of two keys with the same name the higher one is kept, every time.
  std::vector<int32_t> keys;
  // A protobuf map iterates in no fixed order, hence the sorted copy of its keys.
  for (const auto& [key, steps] : m.special_pattern()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  for (int32_t key : keys) {
    std::vector<LedSpecialPatternStep> list;
    for (const auto& s : m.special_pattern().at(key).pattern_steps())
      list.push_back({LedTypeWord(s.type()), LedStateWord(s.stat()), s.ms()});
    // Assignment replaces an earlier list of the same name; this happens when several keys map to
    // "unknown".
    c.SpecialPattern[LedPatternName(key)] = std::move(list);
  }
  return c;
}

bool YamlTakesAsNonText(const std::string& s) {
  // The pattern opens with an empty alternative, which is what matches the empty string. It is
  // static so that the expression is compiled once, not for every text written.
  static const std::regex kNonText(
      // null
      "|~|null|Null|NULL"
      // booleans of YAML 1.1 and 1.2
      "|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      // integers: binary, octal, decimal, hexadecimal, base 60
      "|[-+]?0b[01_]+|[-+]?0o[0-7]+|[-+]?0[0-7_]+|[-+]?[0-9][0-9_]*"
      "|[-+]?0x[0-9a-fA-F_]+|[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+"
      // floats
      "|[-+]?[0-9][0-9_]*\\.[0-9_]*([eE][-+]?[0-9]+)?|[-+]?\\.[0-9_]+([eE][-+]?[0-9]+)?"
      "|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*"
      "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)");
  // The whole text must match: "12:30" counts as a base 60 number and is quoted, while "12:30 x"
  // is not a match.
  return std::regex_match(s, kNonText);
}

std::optional<std::string> LedConfYaml(const LedConfig& c) {
  YAML::Emitter out;
  out.SetIndent(2);
  auto entry = [&out](const std::string& key, const std::string& value) {
    KeyOf(out, key);
    Text(out, value);
  };
  Map(out, [&] {
    KeyOf(out, "auto_import");
    out << c.AutoImport;
    entry("vendor", c.Vendor);
    entry("product", c.Product);
    entry("enabled_cmd", c.EnabledCmd);
    KeyOf(out, "init_all_led");
    out << c.InitAllLed;
    KeyOf(out, "slot_id_offset");
    out << c.SlotIdOffset;
    KeyOf(out, "use_conf_addr");
    out << c.UseConfAddr;
    KeyOf(out, "use_conf_pattern");
    out << c.UseConfPattern;
    KeyOf(out, "led_bdf");
    // An absent list and an empty one both come out as [], although the record tells them apart.
    Seq(
        out,
        [&] {
          if (c.LedBdf) {
            for (const auto& b : *c.LedBdf) Text(out, b);
          }
        },
        !c.LedBdf || c.LedBdf->empty());
    KeyOf(out, "led_reg");
    Map(out, [&] {
      // The pairs hold pointers, so the loop reads the record's own entries without copying them.
      for (const auto& named : {std::pair{"pwr", &c.Reg.Pwr}, std::pair{"attn", &c.Reg.Attn}}) {
        const LedRegEntry* reg = named.second;
        KeyOf(out, named.first);
        Map(out, [&] {
          entry("addr", reg->Addr);
          entry("mask", reg->Mask);
        });
      }
    });
    KeyOf(out, "led_state");
    Map(out, [&] {
      for (const auto& named : {std::pair{"pwr", &c.State.Pwr}, std::pair{"attn", &c.State.Attn}}) {
        const LedStateEntry* st = named.second;
        KeyOf(out, named.first);
        Map(out, [&] {
          entry("off", st->Off);
          entry("on", st->On);
          entry("blink", st->Blink);
        });
      }
    });
    KeyOf(out, "led_pattern");
    Map(out, [&] {
      for (const auto& named :
           {std::pair{"normal", &c.Pattern.Normal}, std::pair{"failure", &c.Pattern.Failure},
            std::pair{"rebuild", &c.Pattern.Rebuild}, std::pair{"locate", &c.Pattern.Locate}}) {
        const LedPairStatesEntry* p = named.second;
        KeyOf(out, named.first);
        Map(out, [&] {
          entry("pwr", p->Pwr);
          entry("attn", p->Attn);
        });
      }
    });
    KeyOf(out, "special_pattern");
    // The std::map iterates in name order, which keeps the output the same from run to run.
    Map(
        out,
        [&] {
          for (const auto& named : c.SpecialPattern) {
            const std::vector<LedSpecialPatternStep>& steps = named.second;
            KeyOf(out, named.first);
            Seq(
                out,
                [&] {
                  for (const auto& s : steps) {
                    Map(out, [&] {
                      entry("led_type", s.LedType);
                      entry("stat", s.Stat);
                      KeyOf(out, "ms");
                      out << s.Ms;
                    });
                  }
                },
                steps.empty());
          }
        },
        c.SpecialPattern.empty());
  });
  // The emitter records a misuse or bad input as a state instead of throwing, so one test at the
  // end covers all the writes above.
  if (!out.good()) return std::nullopt;
  return std::string(out.c_str(), out.size()) + "\n";
}

}  // namespace settings
