/*
 * Checks the event message catalogue, from JSON text to filled-in message. DecodeEventL10n turns
 * the text into a map keyed by event code, GetEventL10nMap does the same for the file at
 * EventL10nPath(), and ParseAndReplace puts values into a message's ${name} places. Failures to
 * read or decode come back in the result's error, which names the file when one was involved.
 */
#include "tvutils/event_l10n.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tvutils {
namespace {

TEST(DecodeEventL10n, EntriesByCode) {
  // The decimal code is the key, not the entry's name: EVT_PD_STATE is found under "12", and
  // EVT_BARE, which has no code, under "0". Keys such as "other" are ignored, and a null message
  // reads as empty text.
  auto m = DecodeEventL10n(R"({
    "EVT_PD_STATE": {"code": 12, "severity": "WARNING", "other": [1, 2],
                     "messages": {"1": "PD ${pd_id} changed", "2": "PD ${pd_id} in slot ${slot_id}"}},
    "EVT_BARE": {},
    "EVT_NULLS": {"code": 7, "severity": null, "messages": {"1": null}},
    "EVT_NEGATIVE": {"code": -3, "messages": {}}
  })");
  // Stop on failure, because at() below throws when an entry is absent.
  ASSERT_TRUE(m.ok()) << m.error->message();
  ASSERT_EQ(m.value.size(), 4u);
  const TolvaEvent& pd = m.value.at("12");
  EXPECT_EQ(pd.Code, 12);
  EXPECT_EQ(pd.Severity, "WARNING");
  EXPECT_EQ(pd.Messages.at("2"), "PD ${pd_id} in slot ${slot_id}");
  EXPECT_EQ(m.value.at("0").Messages.size(), 0u);  // missing keys leave zero values
  EXPECT_EQ(m.value.at("7").Messages.at("1"), "");
  EXPECT_EQ(m.value.at("-3").Code, -3);
  EXPECT_TRUE(DecodeEventL10n("null").ok());
  EXPECT_TRUE(DecodeEventL10n("{}").value.empty());
}

TEST(DecodeEventL10n, WrongTypesAndBrokenTextAreErrors) {
  struct Case {
    const char* json;
    const char* want;  // the start of the error text
  };
  // Type errors name the path to the offending value, so a translator can find it. A code must be
  // a whole number in range, and a byte that is not valid UTF-8 counts as a parse error.
  const Case cases[] = {
      {"", "parse error at line 1, column 1"},
      {"{\"a\": {\"code\": 1}", "parse error"},
      {"not json", "parse error"},
      {"[1, 2]", "the document is array, not an object"},
      {"\"text\"", "the document is string, not an object"},
      {"{\"A\": 5}", "entry \"A\" is number, not an object"},
      {"{\"A\": {\"code\": \"12\"}}", "\"A\".code is string, not an integer"},
      {"{\"A\": {\"code\": 1.5}}", "\"A\".code is a fractional number, not an integer"},
      {"{\"A\": {\"code\": 18446744073709551615}}",
       "\"A\".code is too large: 18446744073709551615"},
      {"{\"A\": {\"severity\": 3}}", "\"A\".severity is number, not text"},
      {"{\"A\": {\"messages\": [\"x\"]}}", "\"A\".messages is array, not an object"},
      {"{\"A\": {\"messages\": {\"1\": 2}}}", "\"A\".messages[\"1\"] is number, not text"},
      {"{\"A\": {\"messages\": {\"1\": \"\xff\"}}}", "parse error"},
  };
  for (const Case& c : cases) {
    auto m = DecodeEventL10n(c.json);
    ASSERT_FALSE(m.ok()) << c.json;
    // A result of 0 from rfind with start 0 means that the message begins with the expected text.
    // The rest may be the parser's own wording, but without the JSON library's "[json.exception"
    // tag.
    EXPECT_EQ(m.error->message().rfind(c.want, 0), 0u) << c.json << " -> " << m.error->message();
    EXPECT_FALSE(m.error->has_code());
    EXPECT_EQ(m.error->message().find("[json.exception"), std::string::npos);
  }
}

class L10nFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/l10n-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    // The path is built from this variable, so it must be set before the tests ask for it. The
    // file itself is not created, which lets the first read find nothing.
    setenv("ProgramFiles", dir_.c_str(), 1);
    std::filesystem::create_directories(dir_ + "/Vantorix/l10n");
    path_ = dir_ + "/Vantorix/l10n/en-us.json";
  }
  void TearDown() override {
    // The variable would otherwise point later tests in this process at a deleted directory.
    unsetenv("ProgramFiles");
    std::filesystem::remove_all(dir_);
  }
  std::string dir_, path_;
};

TEST_F(L10nFileTest, ReadsTheProductFileAndNamesItInErrors) {
  EXPECT_EQ(EventL10nPath(), path_);
  auto m = GetEventL10nMap();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error->message(), "open " + path_ + ": no such file or directory");

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next read. That read must see it, so the earlier failure may not be remembered.
  std::ofstream(path_) << R"({"E": {"code": 1, "messages": {"1": "x"}}})";
  m = GetEventL10nMap();
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.value.at("1").Messages.at("1"), "x");

  std::ofstream(path_) << "{\"E\": ";
  m = GetEventL10nMap();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error->message().rfind("decode " + path_ + ": parse error", 0), 0u)
      << m.error->message();

  // A FIFO in the file's place is refused at once instead of blocking the run.
  std::filesystem::remove(path_);
  // mkfifo fails if the path exists, hence the removal just before.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  m = GetEventL10nMap();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error->message(), "read " + path_ + ": not a regular file");
}

TEST(ParseAndReplace, FillsKnownNamesOnly) {
  const std::map<std::string, std::string> values = {
      {"pd_id", "3"},     {"a", "A"},       {"b", "B"},          {"", "EMPTY"},
      {"a${b", "NESTED"}, {"self", "${a}"}, {"bad", "\xff\xfe"}, {"nl", "x\ny"}};
  struct Case {
    const char* tmpl;
    const char* want;
  };
  // A name runs from ${ to the next closing brace on the same line and must match a key exactly,
  // including case. In "${a${b}" the name is therefore "a${b". A line break ends the attempt and
  // scanning goes on, so "${a\n${b}" still fills in b. Unknown names stay as written.
  const Case cases[] = {
      {"PD ${pd_id} is offline", "PD 3 is offline"},
      {"PD ${PD_ID} is offline", "PD ${PD_ID} is offline"},
      {"${a}${b}", "AB"},
      {"${a}}", "A}"},
      {"$${a}", "$A"},
      {"${}", "EMPTY"},
      {"${a${b}", "NESTED"},
      {"${missing} and ${a}", "${missing} and A"},
      {"${self}", "${a}"},  // a value is not scanned again
      {"${a", "${a"},
      {"${a\n}", "${a\n}"},
      {"${a\n${b}", "${a\nB"},
      {"${a\r}", "${a\r}"},
      {"${bad}", "\xff\xfe"},
      {"\xff${a}\xfe",
       "\xff"
       "A\xfe"},
      {"${nl}", "x\ny"},
      {"no placeholders", "no placeholders"},
      {"", ""},
      {"$", "$"},
      {"{a}", "{a}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseAndReplace(c.tmpl, values), c.want) << c.tmpl;
  // Without the value the template comes out unchanged.
  EXPECT_EQ(ParseAndReplace("PD ${pd_id} is offline", {}), "PD ${pd_id} is offline");
}

// No time is measured; slow scanning would show as a very long run. Searching to the end from each
// of the 200000 openings would take about 4e10 character steps.
TEST(ParseAndReplace, LargeInputsStayLinear) {
  std::string huge(1 << 20, 'v');
  EXPECT_EQ(ParseAndReplace("<${v}>", {{"v", huge}}), "<" + huge + ">");
  // Many openings and no closing brace: each is looked at once.
  std::string opens;
  for (int i = 0; i < 200000; ++i) opens += "${";
  EXPECT_EQ(ParseAndReplace(opens, {}), opens);
  // Here a closing brace does exist, but behind line breaks, so each search has to stop at its own
  // line.
  std::string lines;
  for (int i = 0; i < 200000; ++i) lines += "${\n";
  lines += "}";
  EXPECT_EQ(ParseAndReplace(lines, {}), lines);
}

}  // namespace
}  // namespace tvutils
