/*
 * Follows a StatusInput through JudgeStatus and checks what the renderers make of the result: the
 * plugin status line, the problem list, the JSON document and the screen. The input carries either
 * an error or a snapshot. With an error the level is UNKNOWN; with a snapshot the problems found
 * decide it. The problem list and the screen must open with the same status line.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "fixture.h"
#include "tolvamon/status_plugin_line.h"
#include "tolvamon/status_result.h"
#include "tolvamon/status_screen.h"

namespace tolvamon {
namespace {

using testing::AddDg;
using testing::AddPd;

// The line flattens the daemon's text; the document keeps it, with the health and the problems
// alone under -x.
TEST(Status, WithoutTheDaemonTheErrorIsTheStatusLine) {
  StatusInput in;
  in.error = "no answer\n| at localhost:9";
  const StatusResult result = JudgeStatus(in);
  EXPECT_EQ(result.health.level, Level::kUnknown);
  std::ostringstream out;
  PrintProblems(out, in, result);
  // The newline becomes a space and the bar a slash, since a bar in a plugin line starts the
  // performance data.
  EXPECT_EQ(out.str(), "TOLVA UNKNOWN - no answer / at localhost:9\n");
  EXPECT_EQ(StatusJson(result, true),
            "{\n"
            "    \"SchemaVersion\": 1,\n"
            "    \"Health\": \"UNKNOWN\",\n"
            "    \"Error\": \"no answer\\n| at localhost:9\",\n"
            "    \"Problems\": []\n"
            "}\n");
}

TEST(Status, TheProblemsAndTheScreenBeginWithTheStatusLine) {
  StatusInput in;
  Snapshot& s = in.snapshot.emplace();
  AddDg(s, 0, tvapi::DGM_RAID5, tvapi::DGS_DEGRADED, {0, 1, 2});
  AddPd(s, 0, 0, tvapi::PDS_ONLINE);
  AddPd(s, 1, -1, tvapi::PDS_FAILED);
  AddPd(s, 2, 0, tvapi::PDS_ONLINE);
  tvapi::NVMeSMARTLog log;
  log.set_temperature(41);
  s.smart[0] = log;
  const StatusResult result = JudgeStatus(in);
  // One CRITICAL and one WARNING problem give CRITICAL: the worst level wins.
  EXPECT_EQ(result.health.level, Level::kCritical);
  // The line names the group's problem and counts PD1's as the 1 more. PD0 alone has a SMART log,
  // so it alone has a temperature: value 41, warning threshold 70.
  const std::string line =
      "TOLVA CRITICAL - DG0 (RAID5) is DEGRADED (1 more problem) | degraded_groups=1;;;0;1 "
      "failed_groups=0;;;0;1 pd0_temperature=41;70\n";
  std::ostringstream problems, screen;
  PrintProblems(problems, in, result);
  EXPECT_EQ(problems.str(), line + "CRITICAL: DG0 (RAID5) is DEGRADED\nWARNING: PD1 is FAILED\n");
  PrintScreen(screen, in, result);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // drive group table after it is not compared.
  EXPECT_EQ(screen.str().rfind(line + "\n"
                                      "Problems:\n"
                                      "  CRITICAL  DG0 (RAID5) is DEGRADED\n"
                                      "  WARNING   PD1 is FAILED\n"
                                      "\n"
                                      "Notes:\n"
                                      "  DG0 (RAID5) has no usable hotspare\n"
                                      "\n"
                                      "Drive groups:\n",
                               0),
            0u)
      << screen.str();
}

}  // namespace
}  // namespace tolvamon
