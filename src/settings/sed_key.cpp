#include "settings/sed_key.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/args.h"
#include "os/host_fs.h"
#include "os/secret_text.h"
#include "os/utf8.h"

namespace settings {
namespace {

base::Error LineError(const char* what, const std::string& file_name, size_t line) {
  return base::Error::Plain(std::string(what) + " in file " + file_name + ", line " +
                            std::to_string(line));
}

// Gives `buf` room for more bytes when it is full, up to `limit` bytes in all. The content moves
// to a larger buffer; the old one is wiped before it is given back.
void Grow(std::string* buf, size_t limit) {
  if (buf->size() < buf->capacity()) return;
  std::string bigger;
  bigger.reserve(std::min(std::max<size_t>(buf->capacity() * 2, 4096), limit));
  bigger.append(*buf);
  os::WipeString(buf);
  buf->swap(bigger);
}

// One line of the file without its blanks; every key byte passes through here only.
base::MaybeError FileLine(std::string_view raw, const std::string& file_name, size_t number,
                          tvapi::SedConfig* conf) {
  std::string line;
  line.reserve(raw.size());
  for (char c : raw) {
    if (c != ' ') line.push_back(c);
  }
  base::MaybeError err;
  const size_t comma = line.find(',');
  // The part before the comma is wiped too: a key written in the wrong column lands there.
  std::string guid = line.substr(0, comma);
  if (line.empty()) {
    // skipped
  } else if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) {
    err = LineError("Invalid format", file_name, number);
  } else if (!common::IsValidGUID(guid)) {
    err = LineError("Invalid GUID", file_name, number);
  } else if (!os::IsValidUTF8(line)) {
    err = LineError("Invalid UTF-8", file_name, number);
  } else {
    tvapi::SedKey& key = (*conf->mutable_key_map())[guid];
    for (auto& [range, text] : *key.mutable_range_key()) os::WipeString(&text);
    key.mutable_range_key()->clear();
    std::string& slot = (*key.mutable_range_key())[0];
    slot.assign(line, comma + 1, std::string::npos);
  }
  os::WipeString(&guid);
  os::WipeString(&line);
  return err;
}

}  // namespace

base::MaybeError ParseSedKeys(std::string_view text, const std::string& file_name,
                              tvapi::SedConfig* conf) {
  size_t number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    const bool last = end == std::string_view::npos;
    std::string_view raw = text.substr(pos, last ? std::string_view::npos : end - pos);
    // CRLF ends a line like LF; a CR anywhere else is part of the line.
    if (!last && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    ++number;
    if (auto err = FileLine(raw, file_name, number, conf)) {
      WipeSedConfig(conf);
      return err;
    }
    if (last) break;
    pos = end + 1;
  }
  return std::nullopt;
}

base::MaybeError ReadSedKey(const std::string& file_name, tvapi::SedConfig* conf) {
  int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return os::OsError("open", file_name, errno);
  const auto too_large = [&] {
    return base::Error::Plain("read " + file_name + ": file too large (more than " +
                              std::to_string(kMaxSedKeyFileBytes >> 20) + " MiB)");
  };
  std::string data;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > kMaxSedKeyFileBytes) {
      close(fd);
      return too_large();
    }
    data.reserve(static_cast<size_t>(st.st_size) + 1);
  }
  base::MaybeError err;
  // One byte more than the limit tells a file that is too large.
  const size_t limit = kMaxSedKeyFileBytes + 1;
  for (;;) {
    Grow(&data, limit);
    const size_t have = data.size();
    if (have >= limit) {
      err = too_large();
      break;
    }
    data.resize(data.capacity());  // read straight into the buffer: no copy on the stack
    ssize_t n = read(fd, data.data() + have, std::min(data.size(), limit) - have);
    data.resize(have + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n == 0) break;
    if (n < 0 && errno != EINTR) {
      err = os::OsError("read", file_name, errno);
      break;
    }
  }
  close(fd);
  if (!err) err = ParseSedKeys(data, file_name, conf);
  os::WipeString(&data);
  return err;
}

void WipeSedConfig(tvapi::SedConfig* conf) {
  for (auto& [guid, key] : *conf->mutable_key_map()) {
    for (auto& [range, text] : *key.mutable_range_key()) os::WipeString(&text);
  }
  conf->mutable_key_map()->clear();
}

}  // namespace settings
