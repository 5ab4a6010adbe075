/*
 * Checks the path from the protobuf LED configuration to a record of display texts, and from that
 * record to YAML. Sample builds one message that mixes ordinary values with gaps and odd ones, and
 * the tests convert it whole, with its flags turned off, or replaced by an empty message. The YAML
 * is compared as exact text, so key order, indentation and quoting are all part of what is
 * checked, and then loaded again with yaml-cpp. The last test covers the predicate for texts that
 * a YAML reader could take for something else.
 */
#include "settings/led_config.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

namespace settings {
namespace {

// Expected values in several tests depend on this message, among them the complete YAML text, so a
// change here has to be carried over to them.
tvapi::LedConfig Sample() {
  tvapi::LedConfig m;
  m.set_auto_import(true);
  m.set_vendor("0x1d6f");
  m.set_product("TVX backplane: bay 1-8");
  m.set_enabled_cmd("");
  m.set_init_all_led(false);
  m.set_slot_id_offset(4);
  m.add_led_bdf(0x3a00);
  m.add_led_domain(1);
  m.add_led_bdf(0x3b10);  // no domain entry: domain 0
  m.set_use_conf_addr(true);
  (*m.mutable_pwr_state())[0] = 0;
  (*m.mutable_pwr_state())[1] = 255;
  (*m.mutable_pwr_state())[2] = 4096;
  (*m.mutable_attn_state())[1] = 0x40;  // keys 0 and 2 missing
  m.mutable_pwr_reg()->set_addr(0x48);  // never shown
  m.set_use_conf_pattern(true);
  tvapi::LedPairState p;
  p.set_pwr(tvapi::LS_ON);
  p.set_attn(tvapi::LS_BLINK);
  (*m.mutable_pattern())[tvapi::LP_LOCATE] = p;
  // p is reused, so attn still holds LS_BLINK from the entry above; that is why the YAML shows
  // "normal" with pwr off and attn blink.
  p.set_pwr(static_cast<tvapi::LedState>(7));  // not a state: off
  (*m.mutable_pattern())[tvapi::LP_NORMAL] = p;
  tvapi::LedPatternSteps steps;
  auto* s = steps.add_pattern_steps();
  s->set_type(tvapi::LT_ATTN);
  s->set_stat(tvapi::LS_ON);
  s->set_ms(250);
  s = steps.add_pattern_steps();
  s->set_type(tvapi::LT_UNKNOWN);
  s->set_stat(tvapi::LS_OFF);
  s->set_ms(1250);
  (*m.mutable_special_pattern())[tvapi::LP_HOTSPARE] = steps;
  (*m.mutable_special_pattern())[tvapi::LP_NONE] = tvapi::LedPatternSteps();
  // The expected YAML has no key for this field, so the exact comparison also shows that it is
  // left out.
  m.set_reset_pattern_before_set("normal");
  return m;
}

TEST(ConvertLedConf, FillsTheDisplayRecord) {
  LedConfig c = ConvertLedConf(Sample());
  EXPECT_TRUE(c.AutoImport);
  EXPECT_EQ(c.Vendor, "0x1d6f");
  EXPECT_EQ(c.SlotIdOffset, 4u);
  ASSERT_TRUE(c.LedBdf.has_value());
  // Each text reads as four hex digits of domain followed by six of bdf: domain 1 with 0x3a00
  // gives 0001 and 003a00. The second bdf has no domain entry and gets 0000.
  EXPECT_EQ(*c.LedBdf, (std::vector<std::string>{"0x0001003a00", "0x0000003b10"}));
  // The sample sets this address to 0x48, yet the field stays empty even with use_conf_addr on.
  EXPECT_EQ(c.Reg.Pwr.Addr, "");
  // Keys 0, 1 and 2 of the state map become Off, On and Blink. Values have at least two hex digits
  // and grow as needed: 0 gives 0x00, 4096 gives 0x1000.
  EXPECT_EQ(c.State.Pwr.Off, "0x00");
  EXPECT_EQ(c.State.Pwr.On, "0xff");
  EXPECT_EQ(c.State.Pwr.Blink, "0x1000");
  EXPECT_EQ(c.State.Attn.Off, "0x00");
  EXPECT_EQ(c.State.Attn.On, "0x40");
  EXPECT_EQ(c.State.Attn.Blink, "0x00");
  EXPECT_EQ(c.Pattern.Locate.Pwr, "on");
  EXPECT_EQ(c.Pattern.Locate.Attn, "blink");
  EXPECT_EQ(c.Pattern.Normal.Pwr, "off");
  EXPECT_EQ(c.Pattern.Failure.Pwr, "off");  // missing entry
  EXPECT_EQ(c.Pattern.Failure.Attn, "off");
  ASSERT_EQ(c.SpecialPattern.size(), 2u);
  ASSERT_EQ(c.SpecialPattern["hotspare"].size(), 2u);
  EXPECT_EQ(c.SpecialPattern["hotspare"][1].LedType, "unknown");
  EXPECT_EQ(c.SpecialPattern["hotspare"][1].Ms, 1250u);
  // LP_NONE is listed as "unknown" and keeps its entry although it has no steps.
  EXPECT_TRUE(c.SpecialPattern["unknown"].empty());
}

TEST(ConvertLedConf, AddressesAndPatternsOnlyWhenUsed) {
  tvapi::LedConfig m = Sample();
  m.set_use_conf_addr(false);
  m.set_use_conf_pattern(false);
  m.clear_led_bdf();
  LedConfig c = ConvertLedConf(m);
  EXPECT_FALSE(c.LedBdf.has_value());
  // With the flags off these texts are empty, not "0x00" or "off", even though the message still
  // holds the values.
  EXPECT_EQ(c.State.Pwr.On, "");
  EXPECT_EQ(c.State.Attn.Blink, "");
  EXPECT_EQ(c.Pattern.Locate.Pwr, "");
  EXPECT_EQ(c.Pattern.Normal.Attn, "");
}

TEST(LedConfYaml, BlockStyleInRecordOrderWithQuotedNonTexts) {
  auto yaml = LedConfYaml(ConvertLedConf(Sample()));
  ASSERT_TRUE(yaml.has_value());
  // Texts that could be read as a number, boolean or null are quoted, and this goes for the keys
  // "off" and "on" as well. The product is quoted because a colon followed by a blank would
  // otherwise start a mapping. Real booleans and numbers stay bare.
  EXPECT_EQ(*yaml,
            "auto_import: true\n"
            "vendor: \"0x1d6f\"\n"
            "product: \"TVX backplane: bay 1-8\"\n"
            "enabled_cmd: \"\"\n"
            "init_all_led: false\n"
            "slot_id_offset: 4\n"
            "use_conf_addr: true\n"
            "use_conf_pattern: true\n"
            "led_bdf:\n"
            "  - \"0x0001003a00\"\n"
            "  - \"0x0000003b10\"\n"
            "led_reg:\n"
            "  pwr:\n"
            "    addr: \"\"\n"
            "    mask: \"\"\n"
            "  attn:\n"
            "    addr: \"\"\n"
            "    mask: \"\"\n"
            "led_state:\n"
            "  pwr:\n"
            "    \"off\": \"0x00\"\n"
            "    \"on\": \"0xff\"\n"
            "    blink: \"0x1000\"\n"
            "  attn:\n"
            "    \"off\": \"0x00\"\n"
            "    \"on\": \"0x40\"\n"
            "    blink: \"0x00\"\n"
            "led_pattern:\n"
            "  normal:\n"
            "    pwr: \"off\"\n"
            "    attn: blink\n"
            "  failure:\n"
            "    pwr: \"off\"\n"
            "    attn: \"off\"\n"
            "  rebuild:\n"
            "    pwr: \"off\"\n"
            "    attn: \"off\"\n"
            "  locate:\n"
            "    pwr: \"on\"\n"
            "    attn: blink\n"
            "special_pattern:\n"
            "  hotspare:\n"
            "    - led_type: attn\n"
            "      stat: \"on\"\n"
            "      ms: 250\n"
            "    - led_type: unknown\n"
            "      stat: \"off\"\n"
            "      ms: 1250\n"
            "  unknown: []\n");
  // A YAML reader gets the texts back as texts.
  YAML::Node doc = YAML::Load(*yaml);
  EXPECT_EQ(doc["vendor"].as<std::string>(), "0x1d6f");
  EXPECT_EQ(doc["led_state"]["pwr"]["off"].as<std::string>(), "0x00");
  EXPECT_EQ(doc["led_pattern"]["locate"]["pwr"].as<std::string>(), "on");
  EXPECT_EQ(doc["enabled_cmd"].as<std::string>(), "");
  // Without its quotes an empty value would load as null.
  EXPECT_FALSE(doc["enabled_cmd"].IsNull());
  EXPECT_EQ(doc["special_pattern"]["hotspare"][1]["ms"].as<uint32_t>(), 1250u);
}

TEST(LedConfYaml, EmptyConfiguration) {
  auto yaml = LedConfYaml(ConvertLedConf(tvapi::LedConfig()));
  ASSERT_TRUE(yaml.has_value());
  // Empty containers are written as [] and {}, since a key with nothing after it would load as
  // null.
  EXPECT_NE(yaml->find("led_bdf: []\n"), std::string::npos);
  EXPECT_NE(yaml->find("special_pattern: {}\n"), std::string::npos);
  EXPECT_NE(yaml->find("vendor: \"\"\n"), std::string::npos);
}

TEST(YamlTakesAsNonText, NumbersBooleansAndNull) {
  // The list joins forms from YAML 1.1 and 1.2, as readers differ: on, n, 0b101, 1_000 and 1:20
  // are special in 1.1, while 0o17 is the octal form of 1.2.
  for (const char* s : {"",      "~",    "null", "NULL", "on",    "Off",  "YES", "n",     "true",
                        "False", "0",    "-12",  "0x00", "0xFF",  "0o17", "017", "0b101", "1_000",
                        "1:20",  "3.14", ".5",   "1e3",  "-.inf", ".NaN", "09"}) {
    EXPECT_TRUE(YamlTakesAsNonText(s)) << s;
  }
  // Near misses: a prefix without digits, a wrong digit, a second decimal point, or a known word
  // with something added. The whole text has to match, not just its beginning.
  for (const char* s : {"blink", "pwr", "attn", "unknown", "normal", "0x", "0xg1", "TVX",
                        "ipmitool raw 0x30", "nqn.2022", ".", "1.2.3", "onn", "yes!"}) {
    EXPECT_FALSE(YamlTakesAsNonText(s)) << s;
  }
}

}  // namespace
}  // namespace settings
