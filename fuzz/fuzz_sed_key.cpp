// libFuzzer target for the SED key file reader: the input is written to an in-memory file and
// read back through ReadSedKey by its /proc/self/fd path, as a key file would be. Besides
// crashes and sanitizer reports it checks the result against a plain reading of the file
// format, and that no error message carries anything of the file but its name and a line number.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include "common/args.h"
#include "os/utf8.h"
#include "settings/sed_key.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The file format read the simple way: CRLF pairs become LF, lines split at LF.
struct Expected {
  std::map<std::string, std::string> keys;
  std::string error;  // "" or the error without the file name part
};

Expected Reference(const std::string& input, const std::string& name) {
  std::string text;
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
    text += input[i];
  }
  Expected e;
  size_t number = 0, pos = 0;
  while (true) {
    size_t nl = text.find('\n', pos);
    std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    ++number;
    std::string line;
    for (char c : raw) {
      if (c != ' ') line += c;
    }
    if (!line.empty()) {
      auto where = " in file " + name + ", line " + std::to_string(number);
      size_t comma = line.find(',');
      if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) {
        e.error = "Invalid format" + where;
      } else if (!common::IsValidGUID(line.substr(0, comma))) {
        e.error = "Invalid GUID" + where;
      } else if (!os::IsValidUTF8(line)) {
        e.error = "Invalid UTF-8" + where;
      } else {
        e.keys[line.substr(0, comma)] = line.substr(comma + 1);
      }
      if (!e.error.empty()) {
        e.keys.clear();
        return e;
      }
    }
    if (nl == std::string::npos) return e;
    pos = nl + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("sed-keys", MFD_CLOEXEC);
  if (fd < 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, input.data(), input.size(), 0) != static_cast<ssize_t>(input.size()))
    return 0;
  const std::string name = "/proc/self/fd/" + std::to_string(fd);

  tvapi::SedConfig conf;
  base::MaybeError err = settings::ReadSedKey(name, &conf);
  Expected want = Reference(input, name);
  if (err) {
    Check(err->message() == want.error);
    Check(conf.key_map().empty());
    return 0;
  }
  Check(want.error.empty());
  Check(static_cast<size_t>(conf.key_map().size()) == want.keys.size());
  for (const auto& [guid, key] : conf.key_map()) {
    auto it = want.keys.find(guid);
    Check(it != want.keys.end());
    Check(key.range_key().size() == 1 && key.range_key().count(0) == 1);
    Check(key.range_key().at(0) == it->second);
  }
  return 0;
}
