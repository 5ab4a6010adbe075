// What hooks and mail receive of an event: environment strings the kernel takes, and a Subject
// that mail readers show as written.
#include "tolvamon/event_actions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "hook_files.h"
#include "os/utf8.h"

namespace tolvamon {
namespace {

using testing::ReadText;
using testing::TempDir;
using testing::WriteScript;

constexpr size_t kLongestEnvString = 131071;  // MAX_ARG_STRLEN less its NUL
const std::string kLinePrefix = "TOLVA_EVENT_LINE=";

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string LineEntry(const std::string& line) {
  EventFacts e;
  e.line = line;
  for (const std::string& entry : HookEnvironment(e)) {
    if (entry.rfind(kLinePrefix, 0) == 0) return entry;
  }
  return "";
}

// A line too long for one environment string is cut at a character and marked; one that fits is
// kept whole.
TEST(HookEnvironment, LongLinesAreCutToFit) {
  const size_t room = kLongestEnvString - kLinePrefix.size();
  EXPECT_EQ(LineEntry(std::string(room, 'x')), kLinePrefix + std::string(room, 'x'));
  for (const std::string& unit : {std::string("x"), std::string("\xc3\xa9"),  // é
                                  std::string("\xe2\x82\xac"),                // €
                                  std::string("\xf0\x9f\x92\xbe")}) {         // a floppy disk
    const std::string line = Repeat(unit, 200 * 1024 / unit.size());
    const std::string entry = LineEntry(line);
    ASSERT_LE(entry.size(), kLongestEnvString) << unit;
    EXPECT_GE(entry.size(), kLongestEnvString - 3) << unit;
    const std::string value = entry.substr(kLinePrefix.size());
    ASSERT_EQ(value.substr(value.size() - 8), "...[cut]") << unit;
    const std::string kept = value.substr(0, value.size() - 8);
    EXPECT_EQ(line.compare(0, kept.size(), kept), 0) << unit;
    EXPECT_TRUE(os::IsValidUTF8(kept)) << unit;
  }
}

// A hook gets an event of 200 KiB, cut, instead of not running at all.
TEST(EventActions, HookRunsForAnEventOf200KiB) {
  TempDir t;
  const std::string hooks = t.path() + "/hooks", out = t.path() + "/out";
  ASSERT_EQ(::mkdir(hooks.c_str(), 0755), 0);
  WriteScript(hooks + "/10-size", "printf '%s' \"$TOLVA_EVENT_LINE\" | wc -c >'" + out + "'\n");
  EventFacts e;
  e.id = 9;
  e.line = "[2026-12-17 18:00:00][INFO] " + std::string(200 * 1024, 'x');
  std::ostringstream log;
  EventActions actions({hooks, "", std::chrono::seconds(10)}, log);
  actions.Act(e);
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(ReadText(out), std::to_string(kLongestEnvString - kLinePrefix.size()) + "\n");
}

std::string Base64Decode(const std::string& in) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int n = 0;
  for (char c : in) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<uint32_t>(abc.find(c));
    n += 6;
    if (n >= 8) {
      n -= 8;
      out += static_cast<char>((bits >> n) & 0xff);
    }
  }
  return out;
}

// The Subject's text, its encoded words decoded; every line of the field at most 76 characters
// and every encoded word at most 75.
std::string SubjectOf(const std::string& mail) {
  const std::string headers = mail.substr(0, mail.find("\n\n") + 1);
  const size_t start = headers.find("\nSubject: ");
  EXPECT_NE(start, std::string::npos) << mail;
  std::istringstream lines(headers.substr(start + 1));
  std::string line, text;
  static const std::regex word("=\\?UTF-8\\?B\\?([A-Za-z0-9+/]+=*)\\?=");
  bool first = true;
  while (std::getline(lines, line) && (first || line[0] == ' ')) {
    EXPECT_LE(line.size(), 76u) << line;
    std::string body = line.substr(first ? 9 : 1);
    first = false;
    std::smatch m;
    if (!std::regex_match(body, m, word)) {
      text += body;  // plain ASCII
      continue;
    }
    EXPECT_LE(body.size(), 75u) << body;
    const std::string bytes = Base64Decode(m[1]);
    EXPECT_TRUE(os::IsValidUTF8(bytes)) << body;  // whole characters in each word
    text += bytes;
  }
  return text;
}

TEST(MailText, SubjectIsAsciiOrEncodedWords) {
  EventFacts e;
  e.severity = "WARNING";
  struct Case {
    std::string message;
    std::string subject;  // as decoded
  };
  const std::string prefix = "[tolvamon] WARNING on host: ";
  const std::string long_text = Repeat("\xc3\xa9t\xc3\xa9 ", 60);  // "été " 60 times
  const Case cases[] = {
      {"PD 1 is hot", prefix + "PD 1 is hot"},
      {"Laufwerk 1 ist \xc3\xbc"
       "berhitzt: 85 \xc2\xb0"
       "C",
       prefix + "Laufwerk 1 ist \xc3\xbc"
                "berhitzt: 85 \xc2\xb0"
                "C"},
      // Cut before the character that would cross 200 bytes.
      {long_text, prefix + long_text.substr(0, 171)},
  };
  for (const Case& c : cases) {
    e.line = "[2026-12-17 18:00:00][WARNING] " + c.message;
    const std::string mail = MailText(e, "root", "host");
    EXPECT_EQ(SubjectOf(mail), c.subject) << mail;
    // The other headers stay as they are: each line a field of its own or a folded Subject line.
    const std::string headers = mail.substr(0, mail.find("\n\n") + 1);
    EXPECT_EQ(headers.rfind("To: root\nSubject: ", 0), 0u) << mail;
    EXPECT_NE(headers.find("\nAuto-Submitted: auto-generated\nMIME-Version: 1.0\n"),
              std::string::npos)
        << mail;
  }
  // ASCII as it always was: one line, as it stands.
  e.line = "[2026-12-17 18:00:00][WARNING] PD 1 is hot";
  EXPECT_NE(MailText(e, "root", "host").find("\nSubject: " + prefix + "PD 1 is hot\nAuto-"),
            std::string::npos);
}

}  // namespace
}  // namespace tolvamon
