// metrics: the arrays in the Prometheus text exposition format, for node_exporter's textfile
// collector (written atomically) or any scraper.
#include <ctime>
#include <iostream>

#include "os/data_stream.h"
#include "tolva_build_version.h"
#include "tolvamon/commands.h"
#include "tolvamon/level.h"
#include "tolvamon/metrics.h"
#include "tolvamon/run.h"
#include "tvoutput/json_encode.h"

namespace tolvamon {
namespace {

// The help: these words, the listing of the families, and the words after it.
constexpr const char* kHelpBeforeFamilies =
    "Print the state of the arrays as Prometheus metrics (text exposition format), in these\n"
    "families:\n";
constexpr const char* kHelpAfterFamilies =
    "States are state sets: one series per state, 1 for the current one.\n"
    "\n"
    "With --output the metrics replace FILE atomically: they are written to a temporary file\n"
    "in the same folder, flushed and renamed over FILE, so node_exporter's textfile collector\n"
    "never reads half a file. Name a *.prom file in the collector's folder and run tolvamon\n"
    "from a timer (see the systemd units in the documentation folder). A replaced FILE\n"
    "keeps its permission bits; a new one is made 0644. A pipe or other non-file at FILE\n"
    "is written directly. A symbolic link at FILE is followed, and the file it leads to\n"
    "replaced, only where no other user can have planted it: it is yours, or root's in a\n"
    "folder of root's, or nobody else may write to its folder. Any other link is refused.\n"
    "\n"
    "When the daemon cannot be read the metrics still go out, with tolvamon_collect_success 0\n"
    "and tolva_health_status 3, and a comment line above them, like the message on standard\n"
    "error, says why. Alert rules for these metrics ship in the documentation folder\n"
    "(tolva.rules.yml).\n"
    "\n"
    "Exit status:\n"
    "  0  the metrics were written (tolvamon_collect_success says whether the daemon answered)\n"
    "  1  the output file could not be written\n"
    "  3  wrong arguments";

// An empty output or "-" means standard output.
struct MetricsOptions {
  std::string output;
};

struct SampleJson {
  // The map orders the labels by name in the JSON, whatever order the sample lists them in.
  std::map<std::string, std::string> Labels;
  double Value = 0;

  static constexpr auto Fields() {
    using base::Field;
    return std::tuple{Field("Labels", &SampleJson::Labels), Field("Value", &SampleJson::Value)};
  }
};

// One metric family with copies of its texts, so the document does not depend on the families it
// was built from.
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
  int32_t SchemaVersion = kSchemaVersion;
  std::vector<FamilyJson> Metrics;

  // These strings are the JSON keys, so renaming one changes the layout that readers depend on.
  static constexpr auto Fields() {
    return std::tuple{base::Field("SchemaVersion", &MetricsJson::SchemaVersion),
                      base::Field("Metrics", &MetricsJson::Metrics)};
  }
};

// Copies the families into the JSON structs and encodes them in one go. The order of families and
// of samples is kept.
std::string RenderJson(const std::vector<MetricFamily>& families) {
  MetricsJson doc;
  for (const MetricFamily& f : families) {
    FamilyJson j{f.name, f.help, f.type, {}};
    for (const MetricSample& s : f.samples) {
      SampleJson sj;
      // Should a sample carry the same label twice, the last value stays.
      for (const auto& [k, v] : s.labels) sj.Labels[k] = v;
      sj.Value = s.value;
      j.Samples.push_back(std::move(sj));
    }
    doc.Metrics.push_back(std::move(j));
  }
  tvoutput::JsonWriter w;
  tvoutput::WriteJson(w, doc);
  // If the writer reports a failure its partial text is dropped, and the result is a lone newline
  // rather than broken JSON.
  return (w.ok() ? w.str() : std::string()) + "\n";
}

// Writes `text` to the operator's FILE: atomically over a regular file (or where none is yet, made
// 0644 for node_exporter's user), directly into a pipe, terminal or other special file. A replaced
// file keeps its permission bits, and a link another user may have planted is refused. A pipe
// without a reader is an error, not a wait: a timer's run must end.
base::MaybeError WriteOutput(const std::string& path, const std::string& text) {
  os::DataStream::FileOptions options;
  options.new_mode = 0644;
  options.wait_for_reader = false;
  auto out = os::DataStream::OpenFile(path, options);
  if (!out.ok()) return out.error;
  *out.value << text;
  // The stream operator's result is not looked at, so what Finish returns is where a failed write
  // shows up. It must be passed on to the caller.
  return out.value->Finish();
}

// A comment of the exposition format holds one line.
std::string OneLineComment(const std::string& text) {
  // Each CR or LF becomes one space, so "a\r\nb" turns into "a", two spaces and "b". A line break
  // left in would start a line without the leading "#", which a scraper would try to read as a
  // metric.
  std::string out;
  for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

// Treats a daemon that cannot be read as a result to report, not as a failure: the metrics are
// built without a snapshot and the run still succeeds. Only a failed write to the output file
// changes the exit status.
base::MaybeError RunMetrics(run::Context& ctx, const MetricsOptions& o) {
  cli::Command& cmd = ctx.cmd();
  // Taken before the first call, so the reported seconds cover the daemon check, the collection
  // and the evaluation, but not the rendering or the write. The steady clock keeps the span right
  // if the host's time is set meanwhile.
  auto start = std::chrono::steady_clock::now();
  CollectFacts facts;
  facts.epoch = static_cast<int64_t>(std::time(nullptr));
  facts.tolvamon = TOLVA_BUILD_VERSION;
  // Either the snapshot is set or the error is: both the check and the collection leave the
  // snapshot empty when they fail.
  std::optional<Snapshot> snap;
  std::string error;
  if (auto err = CheckDaemon(ctx.api())) {
    error = err->message();
  } else {
    CollectOptions co;
    co.smart = true;
    co.vds = true;
    co.version = true;
    co.events = true;
    // A start of 0 with EVS_ALL narrows the events by neither time nor severity.
    co.events_since = 0;
    co.events_severity = tvapi::EVS_ALL;
    auto s = Collect(ctx.api(), co);
    if (s.ok()) {
      snap = std::move(s.value);
    } else {
      error = s.error->message();
    }
  }
  std::optional<Health> health;
  if (snap) {
    std::vector<Progress> progress;
    // A single sample gives no rate, so the second part of each Progress stays empty.
    for (const Activity& a : Activities(*snap)) progress.push_back(Progress{a, {}});
    health = Evaluate(*snap, progress, HealthOptions{});
  }
  facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Null pointers tell BuildMetrics that there is no snapshot or health to report; the facts are
  // passed in either case.
  std::vector<MetricFamily> families =
      BuildMetrics(snap ? &*snap : nullptr, health ? &*health : nullptr, facts);
  std::string text = ctx.json() ? RenderJson(families) : RenderExposition(families);
  if (!error.empty()) {
    // Next to the metrics, where whoever reads the file looks, and where the journal keeps it.
    cmd.err() << "tolvamon metrics: cannot read the daemon: " << error << "\n";
    // JSON has no comments, so there the reason goes to standard error only.
    if (!ctx.json())
      text = "# tolvamon could not read the daemon: " + OneLineComment(error) + "\n" + text;
  }
  if (o.output.empty() || o.output == "-") {
    cmd.out() << text << std::flush;
    return std::nullopt;
  }
  if (auto err = WriteOutput(o.output, text)) {
    cmd.err() << "tolvamon metrics: " << err->message() << "\n";
    // The message is already written, so only the status is returned.
    return ExitWith(kMetricsNotWritten);
  }
  return std::nullopt;
}

class MetricsCommand : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "metrics";
    cmd.short_help = "Print the arrays' metrics for Prometheus";
    // The families come from MetricsListing rather than from text kept here, so the help has no
    // second list to maintain.
    cmd.long_help = kHelpBeforeFamilies + MetricsListing() + kHelpAfterFamilies;
    cmd.example =
        "  # Metrics on standard output\n"
        "    tolvamon metrics\n"
        "\n"
        "  # For node_exporter's textfile collector\n"
        "    tolvamon metrics --output /var/lib/prometheus/node-exporter/tolva.prom";
    cmd.Flags().String("output", 'o', "", "replace this file atomically instead of printing",
                       &opts_.output);
  }

  // There is nothing to check ahead: a bad output path shows when the file is opened, after the
  // collection.
  base::MaybeError Check(run::Context&, const cli::Args&) override { return std::nullopt; }

  tvoutput::Outcome Run(run::Context& ctx) override {
    return tvoutput::Outcome::Quiet(RunMetrics(ctx, opts_));
  }

 private:
  MetricsOptions opts_;
};

}  // namespace

std::unique_ptr<run::Action> NewMetricsCommand() { return std::make_unique<MetricsCommand>(); }

}  // namespace tolvamon
