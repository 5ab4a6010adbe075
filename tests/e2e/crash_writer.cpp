// crash_writer: performs one kind of the tool's own writes in a loop, through the real modules,
// and reports each completed write on standard output, so that a test can kill it at random
// moments and then check what the files hold. Its first line, "ready", comes before the first
// write.
//
//   crash_writer md-save <n>    SaveMDConfig of crash::SavedMD(n), n+1, ...; prints each n
//   crash_writer md-delete      DeleteDG of the lowest MD group, until none is left, then the
//                               full record again; prints "D <id>" or "F"
//   crash_writer conf-save <n>  the restored daemon configuration <product root>/conf/tolva.conf
//                               replaced with crash::SavedConf(n), n+1, ...; prints each n
//
// It works on $TOLVA_HOST_ROOT and $ProgramFiles like the tool.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crash_content.h"
#include "mdutil/md_config.h"
#include "mdutil/md_lock.h"
#include "os/host_fs.h"
#include "os/paths.h"

namespace {

void Report(const std::string& line) {
  const std::string text = line + "\n";
  if (os::WriteAll(1, text) != 0) std::exit(3);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "crash_writer: %s\n", what.c_str());
  std::exit(2);
}

void SaveLoop(uint64_t n) {
  for (;; ++n) {
    if (auto err = mdutil::SaveMDConfig(crash::SavedMD(n))) Fail(err->message());
    Report(std::to_string(n));
  }
}

void DeleteLoop() {
  for (;;) {
    auto config = mdutil::LoadMDConfig();
    if (!config.ok()) Fail(config.error->message());
    int lowest = crash::kEndGroup;
    for (const auto& [id, group] : config.value.dg_map()) lowest = std::min<int>(lowest, id);
    if (lowest == crash::kEndGroup) {
      auto lock = mdutil::MDLock::Acquire();
      if (!lock.ok()) Fail(lock.error->message());
      if (auto err = mdutil::SaveMDConfig(crash::GroupsFrom(crash::kFirstGroup)))
        Fail(err->message());
      Report("F");
      continue;
    }
    if (auto err = mdutil::DeleteDG(static_cast<uint32_t>(lowest))) Fail(err->message());
    Report("D " + std::to_string(lowest));
  }
}

void ConfLoop(uint64_t n) {
  const std::string path = os::ProductPath("/conf/tolva.conf");
  for (;; ++n) {
    const std::string bytes = crash::SavedConf(n).SerializeAsString();
    if (auto err = os::RootedFs("").WriteFileAtomic(path, bytes, 0644, false)) Fail(err->message());
    Report(std::to_string(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const uint64_t n = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
  Report("ready");
  if (mode == "md-save") SaveLoop(n);
  if (mode == "md-delete") DeleteLoop();
  if (mode == "conf-save") ConfLoop(n);
  Fail("usage: crash_writer md-save <n> | md-delete | conf-save <n>");
}
