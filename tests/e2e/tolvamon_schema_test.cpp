// tolvamon's JSON documents, as it writes them against the simulated daemon, checked against the
// schemas shipped in contrib/tolvamon/schema/.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

#ifdef TV_HAVE_VALIJSON
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>
#endif

namespace e2e {
namespace {

#ifdef TV_HAVE_VALIJSON

// One shipped schema, parsed once.
class Schema {
 public:
  // Malformed JSON makes parse() throw, so a broken schema fails the test before any document is
  // checked against it.
  explicit Schema(const std::string& name) {
    const std::string text = ReadFile(std::string(TV_SCHEMA_DIR) + "/" + name + ".schema.json");
    doc_ = nlohmann::json::parse(text);
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    valijson::adapters::NlohmannJsonAdapter adapter(doc_);
    parser.populateSchema(adapter, schema_);
  }

  // "" when `doc` follows the schema, else each error on a line with where it is.
  std::string Errors(const nlohmann::json& doc) const {
    valijson::Validator validator;
    valijson::ValidationResults results;
    valijson::adapters::NlohmannJsonAdapter adapter(doc);
    if (validator.validate(schema_, adapter, &results)) return "";
    std::string out;
    valijson::ValidationResults::Error error;
    // popError() takes one error off the results at each call and returns false once none are
    // left, which ends the loop.
    while (results.popError(error)) {
      std::string where;
      // The context is the path from the document's root down to the failing value, one element a
      // part; joined, it gives the place named before the colon.
      for (const std::string& part : error.context) where += part;
      out += where + ": " + error.description + "\n";
    }
    // "" means valid to the callers, so a refusal that recorded no error must still return some
    // text.
    return out.empty() ? "invalid\n" : out;
  }

 private:
  nlohmann::json doc_;
  valijson::Schema schema_;
};

// The port is a parameter rather than taken from `sb`, so that a caller can also aim at a port
// without a daemon.
RunResult Tolvamon(Sandbox& sb, std::vector<std::string> args, int port) {
  args.insert(args.begin(), TOLVAMON_BIN);
  args.push_back("--daemon-port");
  args.push_back(std::to_string(port));
  return RunProcess(args, sb.env());
}

// Each line must be a whole JSON document: an empty or cut-off line makes parse() throw. No output
// gives an empty vector.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(Tolvamon, JsonDocumentsFollowTheirSchemas) {
  const Schema status("status"), problems("status-problems"), wait("wait"), event("event"),
      metrics("metrics");
  // The checker itself: a document of another layout version is refused.
  EXPECT_NE(metrics.Errors({{"SchemaVersion", 2}, {"Metrics", nlohmann::json::array()}}), "");
  // The same document with version 1 passes, so the refusal above comes from the version alone.
  EXPECT_EQ(metrics.Errors({{"SchemaVersion", 1}, {"Metrics", nlohmann::json::array()}}), "");

  Sandbox sb;
  // At half speed, so that the rebuild still runs while it is sampled.
  const int port = sb.StartDaemon({"--drives", "5", "--capacity", "2GB", "--time-speed", "0.5"});
  // ASSERT_EQ returns from the function it stands in, which here is the lambda and not the test.
  auto ctl = [&](const std::vector<std::string>& args) {
    RunResult r = sb.Tolvactl(args);
    ASSERT_EQ(r.status, 0) << r.err;
  };
  ctl({"create", "pd", "-q", "/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1", "/dev/nvme3n1",
       "/dev/nvme4n1"});
  ctl({"create", "dg", "RAID5", "0-2", "-f", "-q"});
  ctl({"edit", "pd", "3", "hotspare", "global"});
  // PD1 is a member of the group (0-2) and PD3 is the spare, so this starts the rebuild sampled
  // below; the spare must be there first.
  ctl({"edit", "pd", "1", "marker", "bad"});

  // A rebuild runs: progress of the group's work and of the drive, as ratios.
  RunResult r = Tolvamon(sb, {"status", "--format", "json", "--interval", "0.3s"}, port);
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  nlohmann::json doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(status.Errors(doc), "") << r.out;
  const double work = doc["DriveGroups"][0]["Work"][0]["Progress"];
  EXPECT_GT(work, 0);
  EXPECT_LT(work, 1);
  bool rebuilding = false;
  for (const auto& pd : doc["PhysicalDrives"]) {
    // Drives without work have a null Progress and are passed over; if all were null, `rebuilding`
    // would stay false and the check below would fail.
    if (!pd["Progress"].is_null()) rebuilding = pd["Progress"] > 0 && pd["Progress"] < 1;
  }
  EXPECT_TRUE(rebuilding) << r.out;

  r = Tolvamon(sb, {"status", "-x", "--format", "json"}, port);
  EXPECT_EQ(problems.Errors(nlohmann::json::parse(r.out)), "") << r.out;
  // Nothing is expected to answer at port 9: the exit status is 3, yet the output must still be a
  // document of the same schema.
  r = Tolvamon(sb, {"status", "--format", "json"}, 9);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(status.Errors(nlohmann::json::parse(r.out)), "") << r.out;

  r = Tolvamon(
      sb,
      {"wait", "--for", "rebuild", "--format", "json", "--interval", "0.2s", "--timeout", "60s"},
      port);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto samples = JsonLines(r.out);
  // At least one sample while the rebuild runs and the closing one; this also keeps back() off an
  // empty vector.
  ASSERT_GE(samples.size(), 2u);
  for (const auto& s : samples) EXPECT_EQ(wait.Errors(s), "") << s.dump();
  EXPECT_EQ(samples.back()["Result"], "done");

  r = Tolvamon(sb, {"events", "--since", "1h", "--format", "json"}, port);
  auto events = JsonLines(r.out);
  // With no events the loop below would pass without checking anything.
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_EQ(event.Errors(e), "") << e.dump();

  r = Tolvamon(sb, {"metrics", "--format", "json"}, port);
  doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(metrics.Errors(doc), "") << r.out.substr(0, 2000);
  // An empty Metrics array also follows the schema, as shown at the top, so the count is checked
  // apart.
  EXPECT_GT(doc["Metrics"].size(), 20u);
}

#else

// The same test name as in the other branch, so that a build without valijson reports it as
// skipped rather than lacking it.
TEST(Tolvamon, JsonDocumentsFollowTheirSchemas) {
  GTEST_SKIP() << "valijson (libvalijson-dev) is not installed";
}

#endif

}  // namespace
}  // namespace e2e
