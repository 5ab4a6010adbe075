/*
 * Checks the path from the text of /etc/fstab to usable entries. ReadFstab opens the table under a
 * given host root, refuses what is not a regular file or is too large, and returns the entries.
 * ParseFstab splits the text into fields and fails as a whole on the first bad line. Its entries
 * keep their octal escapes, so a caller that needs the real path has to pass the field through
 * UnescapeFstabField.
 */
#include "mount/fstab.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mount_host.h"

namespace mount {
namespace {

TEST(ParseFstab, ReadsEntriesAndSkipsCommentsAndEmptyLines) {
  // Four of the eight lines hold entries. The third entry line has signs on its numbers and two
  // fields too many, which are ignored; the last one has no newline and carries both limits of a
  // 64-bit integer.
  const std::string text =
      "# /etc/fstab: static file system information.\n"
      "   # an indented comment\n"
      "\n"
      " \t \n"
      "  /dev/tvd0n1   /data\text4 defaults 0 2  \n"
      "UUID=1b2c /mnt/my-data xfs rw,noatime\r\n"
      "LABEL=x /y ext4 defaults +1 -1 extra fields\n"
      "tmpfs /tmp tmpfs nosuid,nodev 9223372036854775807 -9223372036854775808";
  auto r = ParseFstab(text);
  ASSERT_TRUE(r.ok()) << r.error->message();
  ASSERT_EQ(r.value.size(), 4u);
  const FstabEntry& a = r.value[0];
  EXPECT_EQ(a.Device, "/dev/tvd0n1");
  EXPECT_EQ(a.File, "/data");
  EXPECT_EQ(a.VfsType, "ext4");
  EXPECT_EQ(a.MntOps, "defaults");
  EXPECT_EQ(a.Freq, 0);
  EXPECT_EQ(a.PassNo, 2);
  EXPECT_EQ(r.value[1].Device, "UUID=1b2c");
  EXPECT_EQ(r.value[1].File, "/mnt/my-data");
  // The line ends in CR LF, so a carriage return left in place would show up at the end of the
  // options.
  EXPECT_EQ(r.value[1].MntOps, "rw,noatime");
  EXPECT_EQ(r.value[2].Freq, 1);
  EXPECT_EQ(r.value[2].PassNo, -1);
  EXPECT_EQ(r.value[3].Freq, INT64_MAX);
  EXPECT_EQ(r.value[3].PassNo, INT64_MIN);
}

// The literals are split before the b because a hex escape takes as many hex digits as follow, and
// b is one of them.
TEST(ParseFstab, OnlyASCIIWhiteSpaceSeparatesFields) {
  // A no-break space (U+00A0) is part of a field, as the mount tools read the table.
  auto r = ParseFstab(
      "/dev/tvd0n1 /mnt/a\xc2\xa0"
      "b ext4 defaults\n");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0].File,
            "/mnt/a\xc2\xa0"
            "b");
}

TEST(ParseFstab, ANulByteInAFieldIsKeptAsItsEscape) {
  // The length is given because a plain literal would end at the first NUL, after 18 of the 36
  // bytes.
  auto r = ParseFstab(std::string("/dev/tvd0n1 /mnt/a\0b\0 ext4 defaults\n", 36));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0].File, "/mnt/a\\000b\\000");
  EXPECT_EQ(UnescapeFstabField(r.value[0].File), std::string("/mnt/a\0b\0", 9));
}

TEST(ParseFstab, EmptyTableHasNoEntries) {
  // A table without entries is a success with an empty list, not an error.
  for (const char* text : {"", "\n", "# only a comment", "\n\n  \n#x\n"}) {
    auto r = ParseFstab(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_TRUE(r.value.empty()) << text;
  }
}

TEST(ParseFstab, BadLineNamesItsNumberAndReason) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/dev/a /a ext4\n", "Syntax error at line 1: too few fields (3), at least 4 are expected"},
      {"# c\n\n  \n/dev/a\n",
       "Syntax error at line 4: too few fields (1), at least 4 are expected"},
      {"/dev/a /a ext4 defaults 0 0\n/dev/b /b ext4 rw x 0\n",
       "Syntax error at line 2: x is not a number"},
      {"/dev/a /a ext4 rw 0 two\n", "Syntax error at line 1: two it not a number"},
      // The fifth field is checked first.
      {"/dev/a /a ext4 rw 1x y\n", "Syntax error at line 1: 1x is not a number"},
      {"/dev/a /a ext4 rw - 0\n", "Syntax error at line 1: - is not a number"},
      {"/dev/a /a ext4 rw 0x10\n", "Syntax error at line 1: 0x10 is not a number"},
      {"/dev/a /a ext4 rw 9223372036854775808\n",
       "Syntax error at line 1: 9223372036854775808 is not a number"},
      {"/dev/a /a ext4 rw 0 -9223372036854775809\n",
       "Syntax error at line 1: -9223372036854775809 it not a number"},
      // A bad line after good ones fails the whole table; CR LF lines count once each.
      {"/dev/a /a ext4 rw\r\n\r\n/dev/b /b\r\n",
       "Syntax error at line 3: too few fields (2), at least 4 are expected"},
  };
  for (const Case& c : cases) {
    auto r = ParseFstab(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_FALSE(r.error->has_code());
    EXPECT_EQ(r.error->message(), c.message) << c.text;
  }
}

TEST(ReadFstab, ReadsTheHostFileAndReportsWhyItCannot) {
  MountHost host;
  auto missing = ReadFstab(host.fs());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error->message(),
            "open " + host.root() + "/etc/fstab: no such file or directory");

  // A FIFO in the file's place is refused at once instead of blocking the run.
  host.MakeDir("/etc");
  ASSERT_EQ(::mkfifo(host.Path("/etc/fstab").c_str(), 0644), 0);
  auto fifo = ReadFstab(host.fs());
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error->message(), "read " + host.root() + "/etc/fstab: not a regular file");

  // A table of the largest size taken is read; one byte more is refused unread.
  ::unlink(host.Path("/etc/fstab").c_str());
  const std::string line = "/dev/tvd0n1 /data ext4 defaults 0 0\n";
  std::string full;
  while (full.size() + line.size() <= kMaxFstabBytes) full += line;
  // Newlines fill the rest up to the limit without adding entries, so the expected count is the
  // limit divided by the line length, rounded down. With 16 MiB and lines of 36 bytes that is
  // 466033 entries and 28 newlines.
  full.append(kMaxFstabBytes - full.size(), '\n');
  host.Write("/etc/fstab", full);
  auto largest = ReadFstab(host.fs());
  ASSERT_TRUE(largest.ok());
  EXPECT_EQ(largest.value.size(), kMaxFstabBytes / line.size());
  // The extra byte is a blank line that would parse well, so the size alone can cause the refusal.
  host.Write("/etc/fstab", full + "\n");
  auto too_large = ReadFstab(host.fs());
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error->message(),
            "read " + host.root() + "/etc/fstab: file too large (more than 16 MiB)");

  host.Write("/etc/fstab", "/dev/tvd0n1 /data ext4 defaults 0 0\n");
  auto ok = ReadFstab(host.fs());
  ASSERT_TRUE(ok.ok());
  ASSERT_EQ(ok.value.size(), 1u);
  EXPECT_EQ(ok.value[0].File, "/data");
}

// An escape is a backslash and three octal digits: \040 is 32, a space. Shorter runs such as \04,
// or \089 with its digit 8, stay as written. \400 is 256, which wraps to 0 in one byte. In \\040
// the first backslash starts no escape and is kept, and the second one decodes to a space.
TEST(UnescapeFstabField, DecodesThreeDigitOctalEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/mnt/my\\040data", "/mnt/my data"},
      {"/mnt/tab\\011x", "/mnt/tab\tx"},
      {"/mnt/back\\134slash", "/mnt/back\\slash"},
      {"/mnt/\\377", "/mnt/\xff"},
      {"/mnt/plain", "/mnt/plain"},
      {"/mnt/short\\04", "/mnt/short\\04"},
      {"/mnt/not\\089", "/mnt/not\\089"},
      {"/mnt/x\\", "/mnt/x\\"},
      {"/mnt/\\\\040", "/mnt/\\ "},
      // A NUL byte, decoded or written, is kept: cut there, the text would be another path.
      {"/mnt/a\\000b", std::string("/mnt/a\0b", 8)},
      {"/mnt/a\\400b", std::string("/mnt/a\0b", 8)},
      {std::string("/mnt/a\0b", 8), std::string("/mnt/a\0b", 8)},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(UnescapeFstabField(in), want) << in;
}

}  // namespace
}  // namespace mount
