/*
 * Builds the list of simulated NVMe drives and puts them on disk. BuildInventory takes one
 * InventoryLine per drive, from a file through ParseInventoryLine or from the options, and
 * FillIdentity turns each into a drive whose identity follows from its index, the seed and that
 * line. CreateImages then makes and sizes the backing files, and PublishDevices gives them device
 * names and sysfs attributes under a host root. Run them in that order, since publishing links to
 * the images. Errors come back as text, empty on success.
 */
#include "inventory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "files.h"
#include "os/host_fs.h"
#include "status.h"

namespace sim {
namespace {

// One SplitMix64 step as a pure function: equal inputs give equal outputs, which keeps a drive's
// identity the same from run to run.
uint64_t SplitMix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// "1.92 TB" style text of a capacity, as vendors put it into model names.
std::string MarketingSize(uint64_t bytes) {
  // Decimal units: 1920383410176 bytes give "1.92TB" and 960197124096 give "960GB".
  double tb = static_cast<double>(bytes) / 1e12;
  if (tb >= 1.0) return Fmt("%.2fTB", tb);
  return Fmt("%.0fGB", static_cast<double>(bytes) / 1e9);
}

// The hash depends on seed and index alone, so the same position gets the same serial tail and
// UUID each time. Changing a constant or the order of the steps gives existing drives new
// identities.
void FillIdentity(int index, const InventoryLine& drive_line, uint64_t seed, NvmeDrive* d) {
  uint64_t h = SplitMix(seed ^ (static_cast<uint64_t>(index) * 0x100000001b3ull));
  d->index = index;
  d->capacity = drive_line.capacity;
  d->numa_node = drive_line.numa;
  // -2 marks a slot that was not given, and the index takes its place; other values, -1 included,
  // are kept.
  d->slot_id = drive_line.slot != -2 ? drive_line.slot : index;
  d->in_use = drive_line.in_use;
  d->smart = drive_line.smart;
  static const char kAlnum[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  std::string tail;
  uint64_t v = h;
  for (int i = 0; i < 8; ++i) {
    tail += kAlnum[v % 34];
    v /= 34;
  }
  // Two product lines: the smaller drives report the generic NVMe NQN made of vendor ID, serial
  // and model (so it carries the model's trailing blanks); the larger ones a vendor NQN.
  bool large = drive_line.capacity > 2500000000000ull;
  std::string size = MarketingSize(drive_line.capacity);
  // Of the default capacities, 1920383410176 takes this branch and 3840755982336 the other.
  if (!large) {
    d->vendor = FixedWidth("KESTREL", 8);
    d->model = FixedWidth("KS-NV4200 " + size, 40);
    d->serial = FixedWidth("KS" + Fmt("%02d", 21 + static_cast<int>(h % 4)) + "A0" + tail, 20);
    d->fw_rev = FixedWidth("4B2QGXA7", 8);
    // Serial and model go in with their padding, so the NQN holds blanks; trimming them would
    // change the drive's name.
    d->nqn = "nqn.2014.08.org.nvmexpress:1d6f1d6f" + d->serial + d->model;
  } else {
    d->vendor = FixedWidth("NORDVIK", 8);
    d->model = FixedWidth("NORDVIK NX7-U2 " + size, 40);
    d->serial = FixedWidth("NX" + tail + Fmt("%04u", static_cast<unsigned>(h >> 40) % 10000), 20);
    d->fw_rev = FixedWidth("NX1.3.0", 8);
    // The serial is 14 characters padded to 20, with no blank inside, so cutting at the first
    // blank removes just the padding.
    std::string trimmed = d->serial.substr(0, d->serial.find(' '));
    d->nqn = "nqn.2021-03.example.nordvik:nvm-subsys-sn-" + trimmed;
  }
  uint64_t u1 = SplitMix(h), u2 = SplitMix(u1);
  // Laid out as a version 4 UUID: 0x4000 over 12 hash bits sets the version digit, and 0x8000 over
  // 14 bits makes the fourth group start with 8, 9, a or b.
  d->ns_uuid =
      Fmt("%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(u1 >> 32),
          static_cast<unsigned>((u1 >> 16) & 0xffff), static_cast<unsigned>(0x4000 | (u1 & 0x0fff)),
          static_cast<unsigned>(0x8000 | ((u2 >> 48) & 0x3fff)),
          static_cast<unsigned long long>(u2 & 0xffffffffffffull));
  // Buses by socket, as a two-socket server numbers its root ports.
  int bus_base = drive_line.numa == 1 ? 0x86 : drive_line.numa == 0 ? 0x3b : 0x5e;
  // The index counts over all drives, not per node: drive 2 on node 0 gets 0x3b + 2,
  // "0000:3d:00.0".
  d->address = Fmt("0000:%02x:00.0", bus_base + index);
}

// A SMART value: decimal or 0x-prefixed hexadecimal, at most `max`.
bool ParseSmartValue(const std::string& text, uint32_t max, std::optional<uint32_t>* out) {
  // Requiring a leading digit shuts out the blanks and signs that stoul would accept; "-1" would
  // otherwise wrap to a huge number.
  if (text.empty() || text.size() > 10 || !std::isdigit(static_cast<unsigned char>(text[0]))) {
    return false;
  }
  size_t used = 0;
  unsigned long v = 0;
  try {
    // The base is chosen explicitly, so "010" is ten and not octal eight.
    v = std::stoul(text, &used, text.rfind("0x", 0) == 0 ? 16 : 10);
  } catch (const std::exception&) {
    return false;
  }
  // Trailing text is refused: "12C" parses as 12 with only 2 of 3 characters used. The output is
  // written only after all checks pass.
  if (used != text.size() || !std::isxdigit(static_cast<unsigned char>(text.back())) || v > max) {
    return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

// Only the keys present are written, so defaults set by the caller survive, and a repeated key
// takes its last value. A blank or comment line returns "" and changes nothing. On an error, keys
// before the bad one have already been stored.
std::string ParseInventoryLine(const std::string& line, InventoryLine* drive_line) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A '#' starts a comment only where a key would begin; inside a value it is an ordinary
    // character.
    if (i >= line.size() || line[i] == '#') break;
    size_t eq = line.find('=', i);
    if (eq == std::string::npos) return "expected key=value at \"" + line.substr(i) + "\"";
    std::string key = line.substr(i, eq - i);
    std::string value;
    i = eq + 1;
    // Quotes allow blanks in a value, such as an in_use text. There is no escape, so the value
    // ends at the next quote.
    if (i < line.size() && line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return "unterminated quote after " + key + "=";
      value = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      size_t end = line.find_first_of(" \t", i);
      if (end == std::string::npos) end = line.size();
      value = line.substr(i, end - i);
      i = end;
    }
    // stoi throws on text without a number and on one out of range; the handler below turns both
    // into an error text.
    try {
      if (key == "capacity") {
        if (!ParseBytes(value, &drive_line->capacity)) return "bad capacity \"" + value + "\"";
      } else if (key == "numa") {
        drive_line->numa = std::stoi(value);
      } else if (key == "slot") {
        drive_line->slot = std::stoi(value);
      } else if (key == "in_use") {
        drive_line->in_use = value;
      } else if (key == "critical_warning" || key == "temperature" || key == "available_spare" ||
                 key == "percent_used") {
        SmartOverride& sm = drive_line->smart;
        std::optional<uint32_t>* field = key == "critical_warning"  ? &sm.critical_warning
                                         : key == "temperature"     ? &sm.temperature
                                         : key == "available_spare" ? &sm.available_spare
                                                                    : &sm.percent_used;
        if (!ParseSmartValue(value, 255, field)) {
          return "bad value \"" + value + "\" for " + key + " (expects 0 to 255, or 0x00 to 0xff)";
        }
      } else {
        return "unknown key \"" + key +
               "\" (expects capacity, numa, slot, in_use, critical_warning, temperature, "
               "available_spare, percent_used)";
      }
    } catch (const std::exception&) {
      return "bad number \"" + value + "\" for " + key;
    }
  }
  return "";
}

// Cuts or pads with blanks to exactly `width`, the form of the NVMe identify strings:
// FixedWidth("KESTREL", 8) gives "KESTREL" and one blank.
std::string FixedWidth(const std::string& s, size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

// Reads a number and a unit, ignoring case and blanks in the unit. Plain units are decimal and the
// "i" ones binary: "2k" is 2000, "2 KiB" is 2048 and "1.5 TiB" is 1649267441664. Text that starts
// with neither a digit nor a point, a sign included, is refused.
bool ParseBytes(const std::string& text, uint64_t* bytes) {
  size_t i = 0;
  while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'))
    ++i;
  if (i == 0) return false;
  double num = 0;
  try {
    num = std::stod(text.substr(0, i));
  } catch (const std::exception&) {
    return false;
  }
  std::string unit;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] != ' ')
      unit += static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
  }
  double mult;
  if (unit.empty() || unit == "b")
    mult = 1;
  else if (unit == "kb" || unit == "k")
    mult = 1e3;
  else if (unit == "mb" || unit == "m")
    mult = 1e6;
  else if (unit == "gb" || unit == "g")
    mult = 1e9;
  else if (unit == "tb" || unit == "t")
    mult = 1e12;
  else if (unit == "kib")
    mult = 1024.0;
  else if (unit == "mib")
    mult = 1024.0 * 1024;
  else if (unit == "gib")
    mult = 1024.0 * 1024 * 1024;
  else if (unit == "tib")
    mult = 1024.0 * 1024 * 1024 * 1024;
  else
    return false;
  double v = num * mult;
  // As a double this constant is 2^64, so whatever passes fits in 64 bits; converting a larger
  // double would be undefined.
  if (v >= 18446744073709551615.0) return false;
  *bytes = static_cast<uint64_t>(v);
  return true;
}

std::string BuildInventory(const InventoryOptions& opts, const std::string& state_dir,
                           std::vector<NvmeDrive>* drives) {
  std::vector<InventoryLine> lines;
  if (!opts.file.empty()) {
    std::ifstream in(opts.file);
    if (!in) return "cannot read inventory file " + opts.file + ": " + std::strerror(errno);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      InventoryLine drive_line;
      // Applies to a line that gives no capacity of its own.
      drive_line.capacity = 1920383410176ull;
      std::string err = ParseInventoryLine(line, &drive_line);
      if (!err.empty()) return Fmt("%s, line %d: %s", opts.file.c_str(), n, err.c_str());
      // Blank and comment lines pass the parser without error and must be dropped here, or each
      // would become a drive with default values. They still count in n, so reported line numbers
      // match the file.
      size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line[first] == '#') continue;
      lines.push_back(drive_line);
    }
  } else {
    std::vector<uint64_t> caps = opts.capacities;
    // The list is used cyclically: with these defaults and four drives, the fourth gets the first
    // capacity again.
    if (caps.empty()) caps = {1920383410176ull, 1920383410176ull, 3840755982336ull};
    for (int i = 0; i < opts.count; ++i) {
      InventoryLine drive_line;
      drive_line.capacity = caps[i % caps.size()];
      if (!opts.numa_nodes.empty()) {
        drive_line.numa = opts.numa_nodes[i % opts.numa_nodes.size()];
      } else {
        // The first half goes to node 0, the rest to node 1, and with more than two drives the
        // last gets -1: five drives give 0, 0, 1, 1, -1. Two drives give 0 and 1.
        drive_line.numa =
            (i == opts.count - 1 && opts.count > 2) ? -1 : (i < opts.count / 2 ? 0 : 1);
      }
      for (int u : opts.in_use) {
        if (u == i) drive_line.in_use = "it holds mounted file systems (/boot, /)";
      }
      lines.push_back(drive_line);
    }
  }
  if (lines.size() > 128) return "at most 128 NVMe drives can be simulated";
  // Errors up to here leave the caller's list as it was; a capacity refused in the loop leaves the
  // drives before it in the list.
  drives->clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].capacity < (1ull << 30)) {
      return Fmt("drive %zu: a capacity below 1 GiB cannot hold the configuration record", i);
    }
    NvmeDrive d;
    FillIdentity(static_cast<int>(i), lines[i], opts.seed, &d);
    // Image and identity both follow the position, so reordering lines in an inventory file pairs
    // the drives with different images.
    d.image = state_dir + "/nvme" + std::to_string(i) + ".img";
    drives->push_back(d);
  }
  return "";
}

std::string CreateImages(const std::vector<NvmeDrive>& drives) {
  for (const NvmeDrive& d : drives) {
    // Without O_TRUNC an existing image keeps its contents, so a drive's data survives a restart.
    int fd = ::open(d.image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot open " + d.image + ": " + std::strerror(errno);
    struct stat st {};
    int rc = ::fstat(fd, &st);
    // Only a differing size is changed. Growing adds a range that reads as zeros, while shrinking
    // cuts off the end.
    if (rc == 0 && static_cast<uint64_t>(st.st_size) != d.capacity) {
      rc = ::ftruncate(fd, static_cast<off_t>(d.capacity));
    }
    // close may overwrite errno, so it is saved for the message first.
    int saved = errno;
    ::close(fd);
    if (rc != 0) return "cannot size " + d.image + ": " + std::strerror(saved);
  }
  return "";
}

std::string PublishDevices(const std::vector<NvmeDrive>& drives, const std::string& host_root) {
  // Every entry is made inside the host root: links in the tree (sys/block entries pointing into
  // sys/devices, say) are followed only within it, and nothing outside is created or removed.
  std::string made = MakeDirs(host_root);
  if (!made.empty()) return made;
  const os::RootedFs host(host_root);
  // This descriptor is closed at the end of the function, which is why the loops below leave with
  // break and not return.
  auto dev = host.OpenDir("/dev", true);
  if (!dev.ok()) return dev.error->message();
  std::string err;
  for (const NvmeDrive& d : drives) {
    const std::string ctrl = "nvme" + std::to_string(d.index);
    for (const std::string& name : {ctrl, ctrl + "n1"}) {
      // The old name has to go first, since linkat and symlinkat both fail on an existing one.
      // ENOENT just means there was nothing to replace.
      if (::unlinkat(dev.value, name.c_str(), 0) != 0 && errno != ENOENT) {
        err = "cannot replace " + host.Real("/dev/" + name) + ": " + std::strerror(errno);
        break;
      }
      // The image itself stands in the device's place (a second name of the same file), so that
      // lookups confined to the host root reach it; across file systems a link has to do.
      if (::linkat(AT_FDCWD, d.image.c_str(), dev.value, name.c_str(), 0) != 0 &&
          ::symlinkat(d.image.c_str(), dev.value, name.c_str()) != 0) {
        // errno is that of symlinkat, the second attempt, not of linkat.
        err = "cannot link " + host.Real("/dev/" + name) + ": " + std::strerror(errno);
        break;
      }
    }
    // The breaks above leave only the loop over the two names; this one ends the loop over the
    // drives.
    if (!err.empty()) break;
    const std::string sys = "/sys/block/" + ctrl + "n1";
    // Despite its name, `written` holds an error and is empty on success, so the second file is
    // written only when the first one succeeded.
    auto written = host.WriteFileAtomic(sys + "/device/subsysnqn", d.nqn + "\n", 0644, true);
    if (!written)
      written = host.WriteFileAtomic(sys + "/queue/logical_block_size", "512\n", 0644, true);
    if (written) {
      err = written->message();
      break;
    }
  }
  ::close(dev.value);
  return err;
}

}  // namespace sim
