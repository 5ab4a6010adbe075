// The LED configuration as the program shows it: a display record built from the daemon's
// LedConfig message, written as YAML (default output) or JSON (its field names as keys).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/record.h"
#include "tolvaapi.pb.h"

namespace settings {

struct LedRegEntry {
  std::string Addr;
  std::string Mask;
  static constexpr auto Fields() {
    return std::tuple{base::Field("Addr", &LedRegEntry::Addr),
                      base::Field("Mask", &LedRegEntry::Mask)};
  }
};

struct LedReg {
  LedRegEntry Pwr;
  LedRegEntry Attn;
  static constexpr auto Fields() {
    return std::tuple{base::Field("Pwr", &LedReg::Pwr), base::Field("Attn", &LedReg::Attn)};
  }
};

struct LedStateEntry {
  std::string Off;
  std::string On;
  std::string Blink;
  static constexpr auto Fields() {
    return std::tuple{base::Field("Off", &LedStateEntry::Off),
                      base::Field("On", &LedStateEntry::On),
                      base::Field("Blink", &LedStateEntry::Blink)};
  }
};

struct LedState {
  LedStateEntry Pwr;
  LedStateEntry Attn;
  static constexpr auto Fields() {
    return std::tuple{base::Field("Pwr", &LedState::Pwr), base::Field("Attn", &LedState::Attn)};
  }
};

struct LedPairStatesEntry {
  std::string Pwr;
  std::string Attn;
  static constexpr auto Fields() {
    return std::tuple{base::Field("Pwr", &LedPairStatesEntry::Pwr),
                      base::Field("Attn", &LedPairStatesEntry::Attn)};
  }
};

struct LedPattern {
  LedPairStatesEntry Normal;
  LedPairStatesEntry Failure;
  LedPairStatesEntry Rebuild;
  LedPairStatesEntry Locate;
  static constexpr auto Fields() {
    return std::tuple{
        base::Field("Normal", &LedPattern::Normal), base::Field("Failure", &LedPattern::Failure),
        base::Field("Rebuild", &LedPattern::Rebuild), base::Field("Locate", &LedPattern::Locate)};
  }
};

struct LedSpecialPatternStep {
  std::string LedType;
  std::string Stat;
  uint32_t Ms = 0;
  static constexpr auto Fields() {
    return std::tuple{base::Field("LedType", &LedSpecialPatternStep::LedType),
                      base::Field("Stat", &LedSpecialPatternStep::Stat),
                      base::Field("Ms", &LedSpecialPatternStep::Ms)};
  }
};

struct LedConfig {
  bool AutoImport = false;
  std::string Vendor;
  std::string Product;
  std::string EnabledCmd;
  bool InitAllLed = false;
  uint32_t SlotIdOffset = 0;
  bool UseConfAddr = false;
  bool UseConfPattern = false;
  std::optional<std::vector<std::string>> LedBdf;  // null in JSON when there are none
  LedReg Reg;
  LedState State;
  LedPattern Pattern;
  std::map<std::string, std::vector<LedSpecialPatternStep>> SpecialPattern;

  static constexpr auto Fields() {
    using base::Field;
    using T = LedConfig;
    return std::tuple{Field("AutoImport", &T::AutoImport),
                      Field("Vendor", &T::Vendor),
                      Field("Product", &T::Product),
                      Field("EnabledCmd", &T::EnabledCmd),
                      Field("InitAllLed", &T::InitAllLed),
                      Field("SlotIdOffset", &T::SlotIdOffset),
                      Field("UseConfAddr", &T::UseConfAddr),
                      Field("UseConfPattern", &T::UseConfPattern),
                      Field("LedBdf", &T::LedBdf),
                      Field("Reg", &T::Reg),
                      Field("State", &T::State),
                      Field("Pattern", &T::Pattern),
                      Field("SpecialPattern", &T::SpecialPattern)};
  }
};

// "on" for LS_ON, "blink" for LS_BLINK, "off" for anything else.
std::string LedStateWord(int state);
// "pwr" for LT_PWR, "attn" for LT_ATTN, "unknown" for anything else.
std::string LedTypeWord(int type);
// The name of an LedPattern key of special_pattern: normal, failure, rebuild, locate, hotspare,
// missing; "unknown" for any other (LP_NONE included).
std::string LedPatternName(int pattern);

// The display record of a LedConfig message: BDFs as "0x" and ten or more hex digits of
// (domain << 24) + BDF, register states (only with use_conf_addr) as "0x" and two or more hex
// digits, pattern states (only with use_conf_pattern) as state words; the registers always empty.
LedConfig ConvertLedConf(const tvapi::LedConfig& m);

// The record as a YAML document in block style, keys in the record's order (special patterns
// sorted by name), ending with a line break; texts that a YAML reader would take for a number,
// a boolean or null in double quotes. Nothing when it cannot be written.
std::optional<std::string> LedConfYaml(const LedConfig& c);

// True for a text that a YAML 1.1 or 1.2 reader would take, unquoted, for something other than a
// text: null ("", ~, null), a boolean (true, yes, on, y, ... in their usual cases) or a number
// (decimal, 0x hex, 0o and 0 octal, 0b binary, base 60, floats, .inf, .nan).
bool YamlTakesAsNonText(const std::string& s);

}  // namespace settings
