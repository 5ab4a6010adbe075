/*
 * Builds sparse disk images that carry configuration records and offers helpers to watch and run
 * programs against them. A record starts as a RecordFields, becomes bytes in EncodeRecord, and is
 * written by AddImageDrive at the offset RecordPosition computes. ImageChecksum and FolderWatch
 * both observe files without altering them: take a checksum before and after a run, or construct
 * the watch before it, since inotify reports nothing from earlier. RunInTerminal is independent of
 * the drives and holds a scripted dialogue with a child process on a pseudo-terminal.
 */
#include "restore_drives.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// string must already reach past `at + 3`, as nothing here grows it.
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void Put64(std::string& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Fills a zeroed 4096-byte block, so bytes without a field stay zero. The magic is cut at 16
// bytes, and a shorter one is padded by those zeros.
std::string Header(const RecordFields& fields) {
  std::string h(4096, '\0');
  std::memcpy(h.data(), fields.magic.data(), std::min<size_t>(fields.magic.size(), 16));
  Put64(h, 24, 1);
  Put64(h, 32, static_cast<uint64_t>(fields.timestamp));
  Put64(h, 40, fields.uuid_low);
  Put64(h, 48, fields.uuid_high);
  Put32(h, 56, fields.conf_size.value_or(static_cast<uint32_t>(fields.config.size())));
  Put32(h, 60, fields.conf_crc.value_or(ZlibCrc(fields.config)));
  // This must come last: the CRC covers bytes 0 to 63, which hold all the fields above, and is
  // stored just behind them at 64. Overridden sizes and CRCs are therefore covered by a valid
  // header CRC.
  Put32(h, 64, ZlibCrc(h.substr(0, 64)));
  return h;
}

}  // namespace

uint32_t ZlibCrc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

uint32_t HeaderCrcOf(const RecordFields& fields) { return ZlibCrc(Header(fields).substr(0, 64)); }

std::string EncodeRecord(const RecordFields& fields) {
  std::string r = Header(fields);
  // Only the stored CRC changes, so the other header bytes still match an intact record.
  if (fields.break_header_crc) Put32(r, 64, HeaderCrcOf(fields) + 1);
  r += fields.config;
  // Rounds the configuration area up to whole blocks: 1 byte gives 4096 + 4096 = 8192 in total,
  // while an empty configuration adds nothing and leaves the header alone.
  r.resize(4096 + (fields.config.size() + 4095) / 4096 * 4096, '\0');
  return r;
}

tvapi::TolvaConfig ConfigOfSize(size_t size, uint64_t epoch) {
  tvapi::TolvaConfig cfg;
  if (size == 0) return cfg;
  cfg.set_config_epoch(epoch);
  // Lengthens the group name one character at a time until the encoding fits. The size can jump by
  // more than one when a length prefix needs another byte, as when the name grows from 127 to 128
  // characters, so some sizes are skipped and end in the exception, as do sizes too small for the
  // epoch and the group.
  for (size_t len = 0; len <= size; ++len) {
    (*cfg.mutable_dg_map())[0].set_name(std::string(len, 'n'));
    if (cfg.ByteSizeLong() == size) return cfg;
    if (cfg.ByteSizeLong() > size) break;
  }
  throw std::runtime_error("no configuration of " + std::to_string(size) + " bytes");
}

tvapi::TolvaConfig SampleConfig(uint64_t epoch) {
  tvapi::TolvaConfig cfg;
  cfg.set_config_epoch(epoch);
  cfg.set_config_ver(3);
  auto& dg = (*cfg.mutable_dg_map())[0];
  dg.set_dg_id(0);
  dg.set_name("dg" + std::to_string(epoch));
  dg.set_mode(tvapi::DGM_RAID5);
  // Ids repeat every 32 epochs: epochs 1 and 33 both give PD 1, and the name and guid still tell
  // them apart.
  auto& pd = (*cfg.mutable_pd_map_v3())[static_cast<int32_t>(epoch % 32)];
  pd.set_pd_id(static_cast<int32_t>(epoch % 32));
  pd.set_guid("nqn.2014.08.org.nvmexpress:sample" + std::to_string(epoch));
  return cfg;
}

// Rounds the end of the drive down to a 4096-byte boundary and steps back 64 MiB. For 80 MiB with
// 512-byte blocks, 163840 - 131072 = block 32768, or byte 16777216. The drive must hold at least
// 64 MiB, or the unsigned subtraction wraps, and `block_len` must divide 4096.
uint64_t RecordPosition(uint64_t bytes, uint32_t block_len) {
  const uint64_t blocks = bytes / block_len;
  const uint64_t end = blocks - blocks % (4096 / block_len);
  return block_len * (end - (64 * kMiB) / block_len);
}

std::string UtcTimeText(int64_t epoch) {
  std::time_t t = static_cast<std::time_t>(epoch);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000 UTC", &tm);
  return buf;
}

// Prints the bytes in stored order, not the numbers' digits: a low half of 0x0706050403020100
// starts the text with 00010203-0405-0607.
std::string UuidTextOf(uint64_t low, uint64_t high) {
  std::string b(16, '\0');
  Put64(b, 0, low);
  Put64(b, 8, high);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    // Without the unsigned cast, a byte from 0x80 up could be negative and index outside kHex.
    text += kHex[static_cast<unsigned char>(b[i]) >> 4];
    text += kHex[static_cast<unsigned char>(b[i]) & 0xf];
  }
  return text;
}

void AddSysBlock(const Sandbox& sb, const std::string& name) {
  fs::create_directories(sb.host_root() + "/sys/block/" + name);
}

void AddImageDrive(const Sandbox& sb, const std::string& name, uint64_t bytes,
                   const std::string& record, uint32_t block_len,
                   const std::optional<std::string>& sysfs_block_len) {
  AddSysBlock(sb, name);
  if (sysfs_block_len) {
    fs::create_directories(sb.host_root() + "/sys/block/" + name + "/queue");
    std::ofstream(sb.host_root() + "/sys/block/" + name + "/queue/logical_block_size")
        << *sysfs_block_len;
  }
  fs::create_directories(sb.host_root() + "/dev");
  const std::string image = sb.host_root() + "/dev/" + name;
  int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Extending with ftruncate sets the size without writing data, so a large drive takes hardly any
  // disk space and its unwritten parts read as zeros.
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    throw std::runtime_error("cannot make " + image);
  }
  if (!record.empty()) {
    const uint64_t at = RecordPosition(bytes, block_len);
    if (::pwrite(fd, record.data(), record.size(), static_cast<off_t>(at)) !=
        static_cast<ssize_t>(record.size())) {
      throw std::runtime_error("cannot write the record of " + image);
    }
  }
  ::close(fd);
}

void MakeConfFolder(const Sandbox& sb) { fs::create_directories(sb.product_root() + "/conf"); }

std::string ConfPath(const Sandbox& sb) { return sb.product_root() + "/conf/tolva.conf"; }

std::string ImageChecksum(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  struct stat st {};
  ::fstat(fd, &st);
  // The extents' offsets and lengths go into the text beside the CRC, so writing zeros into a hole
  // can show even though the content reads the same. Access time is left out, because reading may
  // change it.
  std::string sum = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec);
  uLong crc = crc32(0, Z_NULL, 0);
  off_t at = 0;
  std::string buf(1 << 20, '\0');
  while (at < st.st_size) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) break;  // only a hole is left
    // The end of the file counts as a hole, so this succeeds for the last extent too.
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    sum += " " + std::to_string(data) + "+" + std::to_string(hole - data);
    for (off_t p = data; p < hole;) {
      ssize_t n = ::pread(fd, buf.data(), std::min<off_t>(hole - p, buf.size()), p);
      if (n <= 0) break;
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
      p += n;
    }
    at = hole;
  }
  ::close(fd);
  return sum + " crc " + std::to_string(crc);
}

FolderWatch::FolderWatch(const std::string& dir) {
  // Non-blocking mode is what ends Take: once the queue is empty, read fails instead of waiting
  // for the next event.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 ||
      inotify_add_watch(fd_, dir.c_str(),
                        IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                            IN_CLOSE_NOWRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO) < 0) {
    throw std::runtime_error("cannot watch " + dir);
  }
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::pair<std::string, uint32_t>> FolderWatch::Take() {
  std::vector<std::pair<std::string, uint32_t>> events;
  alignas(inotify_event) char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
      // An event on the folder itself has no name and gives an empty string. Names are padded with
      // NULs that `len` counts, so the text stops at the first NUL while the step below skips the
      // padding.
      events.emplace_back(e->len ? std::string(e->name) : std::string(), e->mask);
      i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return events;
}

RunResult RunInTerminal(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& env,
                        const std::vector<TerminalStep>& steps, int timeout_ms) {
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Pointers are taken only after env_strings is complete, since a later push_back could move the
  // strings and leave them dangling.
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    // execve does not search PATH, so argv[0] must be a path. If it fails, the child leaves with
    // 127 through _exit, without running the parent's exit handlers.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  RunResult result;
  size_t step = 0, seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // One read can bring the text for several steps, hence a loop. `seen` moves past each match,
    // so a repeated prompt needs a fresh appearance. Searching the whole transcript also finds
    // text split across two reads.
    while (step < steps.size()) {
      size_t at = result.out.find(steps[step].wait_for, seen);
      if (at == std::string::npos) break;
      seen = at + steps[step].wait_for.size();
      (void)!write(master, steps[step].send.data(), steps[step].send.size());
      ++step;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      // The killed child is still reaped below, and its status is then -1 because it did not exit
      // by itself.
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{master, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    // A poll that ran out of time goes back to the top, where the deadline check ends the run.
    if (n <= 0) continue;
    char buf[4096];
    ssize_t got = read(master, buf, sizeof buf);
    if (got > 0) {
      result.out.append(buf, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the terminal's last user has gone
    }
  }
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace e2e
