// The least a client can do for one command: what the daemon's contract asks of every client (the
// daemon's executable in the process list, then dial and ping), the same call as tolvactl, and the
// same rows (one line per row, the same fields, without a table's borders). The benchmark compares
// tolvactl with it to see what the tool's own work costs.
//
//   reference_client PORT version|nvme_drive|physical_drive
//   reference_client PORT events START END   (one line per event of the reply)
#include <dirent.h>
#include <fcntl.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tolvaapi.grpc.pb.h"

namespace {

template <class Req, class Rep>
bool Call(tvapi::TolvaAPI::Stub& stub,
          grpc::Status (tvapi::TolvaAPI::Stub::*method)(grpc::ClientContext*, const Req&, Rep*),
          const Req& req, Rep* rep) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  grpc::Status st = (stub.*method)(&ctx, req, rep);
  if (!st.ok()) std::fprintf(stderr, "call failed: %s\n", st.error_message().c_str());
  return st.ok();
}

// "1.9 TB": the short decimal size text.
std::string Size(uint64_t n) {
  static const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  if (n < 10) return std::to_string(n) + " B";
  int e = static_cast<int>(std::floor(std::log(static_cast<double>(n)) / std::log(1000.0)));
  double v = std::floor(static_cast<double>(n) / std::pow(1000.0, e) * 10 + 0.5) / 10;
  char buf[32];
  std::snprintf(buf, sizeof buf, v < 10 ? "%.1f %s" : "%.0f %s", v, units[e]);
  return buf;
}

// Whether a process runs "tolva_server.exe": the base name of /proc/<pid>/exe, or, where that link
// may not be read, of the first word of /proc/<pid>/cmdline.
bool DaemonRunning() {
  constexpr std::string_view kName = "tolva_server.exe";
  auto base = [](std::string_view path) { return path.substr(path.rfind('/') + 1); };
  DIR* proc = opendir("/proc");
  if (!proc) return true;  // no process list: dial anyway
  bool found = false;
  char link[4096];
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string dir = e->d_name;
    ssize_t n = readlinkat(dirfd(proc), (dir + "/exe").c_str(), link, sizeof link);
    std::string_view exe;
    if (n > 0) {
      exe = std::string_view(link, static_cast<size_t>(n));
      constexpr std::string_view kDeleted = " (deleted)";
      if (exe.size() > kDeleted.size() && exe.substr(exe.size() - kDeleted.size()) == kDeleted) {
        exe.remove_suffix(kDeleted.size());
      }
    } else if (errno == EACCES || errno == EPERM) {
      int fd = openat(dirfd(proc), (dir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      n = read(fd, link, sizeof link - 1);
      close(fd);
      if (n <= 0) continue;
      link[n] = '\0';
      exe = std::string_view(link);
      exe = exe.substr(0, exe.find(' '));
    }
    if (!exe.empty() && base(exe) == kName) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const bool events = argc == 5 && std::strcmp(argv[2], "events") == 0;
  if (argc != 3 && !events) {
    std::fprintf(stderr,
                 "usage: %s PORT version|nvme_drive|physical_drive\n"
                 "       %s PORT events START END\n",
                 argv[0], argv[0]);
    return 2;
  }
  if (!DaemonRunning()) {
    std::fprintf(stderr, "daemon not running\n");
    return 1;
  }
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(-1);
  auto channel = grpc::CreateCustomChannel(std::string("localhost:") + argv[1],
                                           grpc::InsecureChannelCredentials(), args);
  if (!channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(3))) {
    std::fprintf(stderr, "dial failed\n");
    return 1;
  }
  auto stub = tvapi::TolvaAPI::NewStub(channel);
  tvapi::PingRequest ping;
  ping.set_seed(42);
  tvapi::PingReply pong;
  if (!Call(*stub, &tvapi::TolvaAPI::Stub::Ping, ping, &pong)) return 1;
  const std::string what = argv[2];
  if (events) {
    // The whole reply as messages, then one line per event with its fields and named values.
    tvapi::EventListRequest req;
    req.set_starttime(std::strtoull(argv[3], nullptr, 10));
    req.set_endtime(std::strtoull(argv[4], nullptr, 10));
    tvapi::EventListReply rep;
    if (!Call(*stub, &tvapi::TolvaAPI::Stub::EventList, req, &rep)) return 1;
    std::fprintf(stderr, "reply: %zu bytes, %d events\n", rep.ByteSizeLong(),
                 rep.event_list_size());
    for (const tvapi::EventInfo& ev : rep.event_list()) {
      std::printf("%llu %llu %d %llu %llu", static_cast<unsigned long long>(ev.id()),
                  static_cast<unsigned long long>(ev.epoch()), static_cast<int>(ev.severity()),
                  static_cast<unsigned long long>(ev.event_type()),
                  static_cast<unsigned long long>(ev.message_version()));
      for (const auto& [k, v] : ev.event_keys()) std::printf(" %s=%s", k.c_str(), v.c_str());
      std::printf("\n");
    }
  } else if (what == "version") {
    tvapi::VersionReply rep;
    if (!Call(*stub, &tvapi::TolvaAPI::Stub::Version, tvapi::VersionRequest(), &rep)) return 1;
    std::printf("%-30s%s\n", "tolvactl version:", "Vantorix reference");
    std::printf("%-30s%s %s\n", "tolva_server version:", rep.product_line().c_str(),
                rep.server_version().c_str());
    std::printf("%-30s%s\n", "tolva kernel driver version:", rep.kmod_version().c_str());
    std::fprintf(stderr, "Tolvactl version successfully.\n");
  } else if (what == "nvme_drive") {
    tvapi::NVMeDriveListReply rep;
    if (!Call(*stub, &tvapi::TolvaAPI::Stub::NVMeDriveList, tvapi::NVMeDriveListRequest(), &rep)) {
      return 1;
    }
    for (const auto& d : rep.nvme_drives()) {
      if (d.binded()) continue;
      std::printf("| %s | %s | %s | %d | %s | %d |\n", d.dev_path().c_str(), d.model().c_str(),
                  d.nqn().c_str(), d.nsid(), Size(d.capacity()).c_str(), d.numa_node());
    }
    std::fprintf(stderr, "List nvme drive successfully.\n");
  } else {
    tvapi::PhysicalDriveListRequest req;
    req.set_dg_id(-1);
    req.set_all(true);
    tvapi::PhysicalDriveListReply rep;
    if (!Call(*stub, &tvapi::TolvaAPI::Stub::PhysicalDriveList, req, &rep)) return 1;
    for (const auto& p : rep.physical_drives()) {
      std::printf("| %u | %d | %s | %s | %s | %s | %d | %d | %d |\n", p.pd_id(), p.dg_id(),
                  p.devpath().c_str(), p.guid().c_str(), p.model().c_str(),
                  Size(p.sector_num() * 512).c_str(), p.slot_id(), p.numa_node(),
                  static_cast<int>(p.state()));
    }
    std::fprintf(stderr, "List physical drive successfully.\n");
  }
  return 0;
}
