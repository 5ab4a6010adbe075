#include "mount/unit_name.h"

#include <gtest/gtest.h>

#include <random>

#include "os/run.h"

namespace mount {
namespace {

struct EscapeCase {
  std::string path;
  std::string name;  // empty: the path has no name
};

// Mount points and the names systemd gives their units.
const std::vector<EscapeCase>& EscapeCases() {
  static const std::vector<EscapeCase> cases = {
      {"/", "-"},
      {"/mnt/data", "mnt-data"},
      {"/srv/db/wal", "srv-db-wal"},
      {"/mnt/my-data", "mnt-my\\x2ddata"},
      {"/-", "\\x2d"},
      {"/a/-b-", "a-\\x2db\\x2d"},
      {"/mnt/my data", "mnt-my\\x20data"},
      {"/mnt/tab\tx", "mnt-tab\\x09x"},
      {"/mnt/a:b_c.d", "mnt-a:b_c.d"},
      {"/mnt/x.", "mnt-x."},
      {"/mnt/a\\b", "mnt-a\\x5cb"},
      {"/mnt/a\\x2db", "mnt-a\\x5cx2db"},
      {"/mnt/~x", "mnt-\\x7ex"},
      {"/mnt/\xc3\xa9t\xc3\xa9", "mnt-\\xc3\\xa9t\\xc3\\xa9"},
      {"/mnt/data/", "mnt-data"},
      {"//mnt//x/", "mnt-x"},
      {"/mnt/./x", "mnt-x"},
      {"/mnt/x/.", "mnt-x"},
      {"/.", "-"},
      {"//", "-"},
      {"/./", "-"},
      {"/.hidden", "\\x2ehidden"},
      {"/a/.b", "a-.b"},
      {"/...", "\\x2e.."},
      {"/a..b", "a..b"},
      {"none", "none"},
      {"mnt/x", "mnt-x"},
      {"./a", "a"},
      {"/" + std::string(255, 'x'), std::string(255, 'x')},
      {"/mnt/../x", ""},
      {"/..", ""},
      {"/a/b/..", ""},
      {".", ""},
      {"./", ""},
      {"/" + std::string(256, 'x'), ""},
      {std::string(2048, '/') + std::string(4, 'y'), "yyyy"},
  };
  return cases;
}

// What `systemd-escape` prints for `args`, or nothing when it fails or is not installed.
std::optional<std::string> SystemdEscape(std::vector<std::string> args) {
  args.insert(args.begin(), "systemd-escape");
  os::ProgramOutput out;
  if (os::RunProgram(args, false, &out)) return std::nullopt;
  if (!out.out.empty() && out.out.back() == '\n') out.out.pop_back();
  return out.out;
}

bool HaveSystemdEscape() { return SystemdEscape({"--path", "/"}).has_value(); }

TEST(UnitNamePathEscape, NamesMountPointsAsSystemdDoes) {
  for (const EscapeCase& c : EscapeCases()) {
    auto r = UnitNamePathEscape(c.path);
    if (c.name.empty()) {
      ASSERT_FALSE(r.ok()) << c.path << " gave " << r.value;
      EXPECT_EQ(r.error->message(), c.path + " is not a normalized path");
    } else {
      ASSERT_TRUE(r.ok()) << c.path;
      EXPECT_EQ(r.value, c.name) << c.path;
    }
  }
}

std::vector<std::string> SplitWords(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t sp = s.find(' ', pos);
    if (sp == std::string::npos) sp = s.size();
    out.push_back(s.substr(pos, sp - pos));
    pos = sp + 1;
  }
  return out;
}

TEST(UnitNamePathEscape, AgreesWithSystemdEscape) {
  if (!HaveSystemdEscape()) GTEST_SKIP() << "systemd-escape (Debian package systemd) is missing";
  std::vector<std::string> paths;
  for (const EscapeCase& c : EscapeCases()) paths.push_back(c.path);
  // Random paths over the characters that matter: separators, dots, dashes, escapes, blanks,
  // control and non-ASCII bytes.
  std::mt19937 rng(20240516);
  const std::string alphabet = "//..--ab:_\\x \t~\x01\x7f\xc3\xa9\xff";
  for (int i = 0; i < 400; ++i) {
    std::string p = i % 5 == 0 ? "" : "/";
    for (int n = static_cast<int>(rng() % 12); n > 0; --n) p += alphabet[rng() % alphabet.size()];
    paths.push_back(p.empty() ? "x" : p);
  }
  // The paths that have names go to systemd-escape in one call (names hold no blanks, so its
  // output splits at them); each of the others must fail there too.
  std::vector<std::string> args = {"--path", "--"};
  std::vector<std::string> names;
  for (const std::string& p : paths) {
    auto got = UnitNamePathEscape(p);
    if (got.ok()) {
      args.push_back(p);
      names.push_back(got.value);
    } else {
      EXPECT_FALSE(SystemdEscape({"--path", "--", p})) << "\"" << p << "\" has a name";
    }
  }
  std::optional<std::string> want = SystemdEscape(args);
  ASSERT_TRUE(want);
  EXPECT_EQ(SplitWords(*want), names);

  // Names map back as systemd maps them; paths with blanks are left out so that the output
  // still splits.
  std::vector<std::string> back_args = {"--unescape", "--path", "--"};
  std::vector<std::string> back;
  for (const std::string& name : names) {
    auto path = UnitNamePathUnescape(name);
    if (!path.ok() || path.value.find_first_of(" \t\n") != std::string::npos) continue;
    back_args.push_back(name);
    back.push_back(path.value);
  }
  ASSERT_GT(back.size(), 100u);
  std::optional<std::string> back_want = SystemdEscape(back_args);
  ASSERT_TRUE(back_want);
  EXPECT_EQ(SplitWords(*back_want), back);
}

struct UnescapeCase {
  std::string name;
  std::string path;  // empty: not a name that escaping makes
};

const std::vector<UnescapeCase>& UnescapeCases() {
  static const std::vector<UnescapeCase> cases = {
      {"-", "/"},
      {"mnt-data", "/mnt/data"},
      {"mnt-my\\x2ddata", "/mnt/my-data"},
      {"mnt-my-data", "/mnt/my/data"},
      {"mnt-my\\x20data", "/mnt/my data"},
      {"mnt-\\xC3\\xA9", "/mnt/\xc3\xa9"},
      {"a\\x2fb", "/a/b"},
      {".foo", "/.foo"},
      {"\\x2ea", "/.a"},
      {"data-", ""},
      {"-data", ""},
      {"mnt--x", ""},
      {"a\\x2f", ""},
      {"a\\X2d", ""},
      {"a\\x2", ""},
      {"a\\x", ""},
      {"a\\", ""},
      {"a\\xg0", ""},
      {"\\x2e", ""},
      {"mnt-.-x", ""},
      {"mnt-..-x", ""},
      {".", ""},
      {"..", ""},
      {"--", ""},
      {"", ""},
      {std::string(256, 'x'), ""},
  };
  return cases;
}

TEST(UnitNamePathUnescape, MapsNamesBackAsSystemdDoes) {
  for (const UnescapeCase& c : UnescapeCases()) {
    auto r = UnitNamePathUnescape(c.name);
    if (c.path.empty()) {
      EXPECT_FALSE(r.ok()) << c.name << " gave " << r.value;
    } else {
      ASSERT_TRUE(r.ok()) << c.name;
      EXPECT_EQ(r.value, c.path) << c.name;
    }
  }
  // A NUL byte, escaped or not, never reaches a path.
  EXPECT_FALSE(UnitNamePathUnescape("a\\x00b").ok());
  EXPECT_FALSE(UnitNamePathUnescape(std::string("a\0b", 3)).ok());
  EXPECT_FALSE(UnitNamePathEscape(std::string("/a\0b", 4)).ok());
}

TEST(UnitNamePathUnescape, AgreesWithSystemdEscape) {
  if (!HaveSystemdEscape()) GTEST_SKIP() << "systemd-escape (Debian package systemd) is missing";
  for (const UnescapeCase& c : UnescapeCases()) {
    if (c.name.empty()) continue;  // systemd-escape refuses an empty argument outright
    std::optional<std::string> want = SystemdEscape({"--unescape", "--path", "--", c.name});
    auto got = UnitNamePathUnescape(c.name);
    ASSERT_EQ(got.ok(), want.has_value()) << c.name;
    if (want) {
      EXPECT_EQ(got.value, *want) << c.name;
    }
  }
}

}  // namespace
}  // namespace mount
