// metrics: the arrays in the Prometheus text exposition format, for node_exporter's textfile
// collector (written atomically) or any scraper.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>

#include "os/host_fs.h"
#include "tolvamon/commands.h"
#include "tolvamon/level.h"
#include "tolvamon/metrics.h"
#include "tolvamon/run.h"
#include "tvoutput/json_encode.h"

namespace tolvamon {
namespace {

constexpr const char* kLongHelp =
    "Print the state of the arrays as Prometheus metrics (text exposition format): drive group\n"
    "and drive states as labelled gauges, progress of the running work, capacity, free and\n"
    "used bytes, SMART temperatures, wear and media errors, event counts by severity, the\n"
    "health as status reports it (tolva_health_status) and whether the daemon could be read\n"
    "(tolva_scrape_success).\n"
    "\n"
    "With --output the metrics replace FILE atomically: they are written to a temporary file\n"
    "in the same folder, flushed and renamed over FILE, so node_exporter's textfile collector\n"
    "never reads half a file. Name a *.prom file in the collector's folder and run tolvamon\n"
    "from a timer (see the systemd units in the documentation folder). A pipe or other\n"
    "non-file at FILE is written directly.\n"
    "\n"
    "When the daemon cannot be read the metrics still go out, with tolva_scrape_success 0 and\n"
    "tolva_health_status 3.\n"
    "\n"
    "Exit status:\n"
    "  0  the metrics were written (tolva_scrape_success says whether the daemon answered)\n"
    "  1  the output file could not be written\n"
    "  3  wrong arguments";

struct MetricsOptions {
  std::string output;
};

struct SampleJson {
  std::map<std::string, std::string> Labels;
  double Value = 0;

  static constexpr auto Fields() {
    using base::Field;
    return std::tuple{Field("Labels", &SampleJson::Labels), Field("Value", &SampleJson::Value)};
  }
};

struct FamilyJson {
  std::string Name, Help, Type;
  std::vector<SampleJson> Samples;

  static constexpr auto Fields() {
    using base::Field;
    using T = FamilyJson;
    return std::tuple{Field("Name", &T::Name), Field("Help", &T::Help), Field("Type", &T::Type),
                      Field("Samples", &T::Samples)};
  }
};

struct MetricsJson {
  std::vector<FamilyJson> Metrics;

  static constexpr auto Fields() {
    return std::tuple{base::Field("Metrics", &MetricsJson::Metrics)};
  }
};

std::string RenderJson(const std::vector<MetricFamily>& families) {
  MetricsJson doc;
  for (const MetricFamily& f : families) {
    FamilyJson j{f.name, f.help, f.type, {}};
    for (const MetricSample& s : f.samples) {
      SampleJson sj;
      for (const auto& [k, v] : s.labels) sj.Labels[k] = v;
      sj.Value = s.value;
      j.Samples.push_back(std::move(sj));
    }
    doc.Metrics.push_back(std::move(j));
  }
  tvoutput::JsonWriter w;
  tvoutput::WriteJson(w, doc);
  return (w.ok() ? w.str() : std::string()) + "\n";
}

// Writes `text` to the operator's FILE: atomically over a regular file (or where none is yet),
// directly into a pipe, terminal or other special file.
base::MaybeError WriteOutput(const std::string& path, const std::string& text) {
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace what the link names, not the link.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) {
      target = resolved;
    }
  }
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return os::OsError("open", target, errno);
    // Writes into a pipe block as usual once it is open.
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int err = os::WriteAll(fd, text);
    ::close(fd);
    if (err != 0) return os::OsError("write", target, err);
    return std::nullopt;
  }
  return os::RootedFs("").WriteFileAtomic(target, text, 0644, false);
}

base::MaybeError RunMetrics(cli::Command& cmd, const MetricsOptions& o) {
  auto start = std::chrono::steady_clock::now();
  std::optional<Snapshot> snap;
  if (!CheckDaemon()) {
    CollectOptions co;
    co.smart = true;
    co.events = true;
    co.events_since = 0;
    co.events_severity = tvapi::EVS_ALL;
    auto s = Collect(co);
    if (s.ok()) snap = std::move(s.value);
  }
  std::optional<Health> health;
  if (snap) {
    std::vector<Progress> progress;
    for (const Activity& a : Activities(*snap)) progress.push_back(Progress{a, {}});
    health = Evaluate(*snap, progress, HealthOptions{});
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<MetricFamily> families =
      BuildMetrics(snap ? &*snap : nullptr, health ? &*health : nullptr, seconds);
  std::string text = JsonFormat() ? RenderJson(families) : RenderExposition(families);
  if (o.output.empty() || o.output == "-") {
    cmd.out() << text << std::flush;
    return std::nullopt;
  }
  if (auto err = WriteOutput(o.output, text)) {
    cmd.err() << "tolvamon metrics: " << err->message() << "\n";
    return ExitWith(kMetricsNotWritten);
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<cli::Command> NewMetricsCmd() {
  auto opts = std::make_shared<MetricsOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "metrics";
  cmd->short_help = "Print the arrays' metrics for Prometheus";
  cmd->long_help = kLongHelp;
  cmd->example =
      "  # Metrics on standard output\n"
      "    tolvamon metrics\n"
      "\n"
      "  # For node_exporter's textfile collector\n"
      "    tolvamon metrics --output /var/lib/prometheus/node-exporter/tolva.prom";
  cmd->Flags().String("output", 'o', "", "replace this file atomically instead of printing",
                      &opts->output);
  cmd->args_validator = [](cli::Command& self, const cli::Args& args) -> base::MaybeError {
    if (args.empty()) return std::nullopt;
    return base::Error::Plain("unknown argument \"" + args[0] + "\" for \"" + self.CommandPath() +
                              "\"");
  };
  cmd->run = [opts](cli::Command& self, const cli::Args&) { return RunMetrics(self, *opts); };
  return cmd;
}

}  // namespace tolvamon
