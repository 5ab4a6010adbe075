// libFuzzer target for what tolvamon reads from outside: the durations and times operators type,
// and the daemon's replies (drive groups, drives, hotspare roles, the consistency-check task,
// events) as tolvamon judges, reports and exports them. Besides crashes and sanitizer reports it
// checks that the Prometheus text stays well-formed whatever the replies hold.
//
// Input: a selector byte, then for selector 0 a duration; for 1 five replies, each as a 2-byte
// big-endian length and its encoded bytes; for 2 the same five replies in protobuf text format,
// separated by lines "---"; for 3 the start of an event window (a date-time or a duration back);
// for 4 a mail address and an event line.
// The replies are DriveGroupListReply, PhysicalDriveListReply, CCDescribeReply, EventListReply and
// PhysicalDriveDescribeReply (a hotspare's description).
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/text_format.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tolvamon/activity.h"
#include "tolvamon/duration.h"
#include "tolvamon/event_actions.h"
#include "tolvamon/health.h"
#include "tolvamon/metrics.h"
#include "tolvamon/status_plugin_line.h"
#include "tolvamon/status_result.h"
#include "tolvamon/status_screen.h"
#include "tolvamon/wait_judge.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The first line is the plugin's status line: "TOLVA <LEVEL> - <what> | <perfdata>", one '|', and
// each item of the performance data label=value;warn;crit;min;max with a bare label. The lines
// after it (the plugin's long output) hold no '|' and no control character.
void CheckStatusLine(const std::string& text, tolvamon::Level level) {
  const std::string first = text.substr(0, text.find('\n'));
  for (size_t i = first.size(); i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    Check(c == '\n' || (c >= 0x20 && c != 0x7f && c != '|'));
  }
  Check(first.rfind("TOLVA " + std::string(tolvamon::LevelWord(level)) + " - ", 0) == 0);
  size_t bar = first.find('|');
  Check(bar != std::string::npos && first.find('|', bar + 1) == std::string::npos);
  std::istringstream items(first.substr(bar + 1));
  std::string item;
  while (items >> item) {
    size_t eq = item.find('=');
    Check(eq != std::string::npos && eq > 0);
    Check(item.find_first_of("'=", 0) == eq && item.find('=', eq + 1) == std::string::npos);
    size_t semis = 0;
    for (char c : item.substr(eq + 1)) {
      Check((c >= '0' && c <= '9') || c == '.' || c == ';' || c == '%' || c == '-');
      semis += c == ';';
    }
    Check(semis <= 4);
  }
}

// A mail address tolvamon hands to sendmail cannot pass as an option or add a header, and the
// headers of a mail stay the six tolvamon writes whatever the event line holds.
void CheckMail(const std::string& text) {
  if (tolvamon::IsMailAddress(text)) {
    Check(!text.empty() && text[0] != '-');
    for (char c : text) Check(static_cast<unsigned char>(c) > 0x20 && c != 0x7f);
  }
  tolvamon::EventFacts e;
  e.severity = "WARNING";
  e.line = text;
  const std::string mail = tolvamon::MailText(e, "root", "host");
  const std::string headers = mail.substr(0, mail.find("\n\n") + 1);
  // Six fields; a line that begins with a blank continues the Subject's encoded words.
  size_t fields = 0;
  for (size_t at = 0; at < headers.size();) {
    const size_t end = headers.find('\n', at);
    if (headers[at] == ' ') {
      Check(fields == 2 && end - at <= 76);
    } else {
      ++fields;
    }
    at = end + 1;
  }
  Check(fields == 6);
}

bool NameChar(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         (!first && c >= '0' && c <= '9');
}

// One sample line: name, optional {label="value",...} with escaped values, a blank, a value.
void CheckSampleLine(const std::string& line) {
  size_t i = 0;
  Check(i < line.size() && NameChar(line[i], true));
  while (i < line.size() && NameChar(line[i], i == 0)) ++i;
  if (i < line.size() && line[i] == '{') {
    ++i;
    while (i < line.size() && line[i] != '}') {
      Check(NameChar(line[i], true) && line[i] != ':');
      while (i < line.size() && NameChar(line[i], false) && line[i] != ':') ++i;
      Check(line.compare(i, 2, "=\"") == 0);
      i += 2;
      while (i < line.size() && line[i] != '"') {
        Check(line[i] != '\n');
        if (line[i] == '\\') {
          ++i;
          Check(i < line.size() && (line[i] == '\\' || line[i] == '"' || line[i] == 'n'));
        }
        ++i;
      }
      Check(i < line.size());
      ++i;
      if (i < line.size() && line[i] == ',') ++i;
    }
    Check(i < line.size());
    ++i;
  }
  Check(i < line.size() && line[i] == ' ');
  std::string value = line.substr(i + 1);
  Check(!value.empty() && value.find(' ') == std::string::npos);
}

void CheckExposition(const std::string& text) {
  Check(text.empty() || text.back() == '\n');
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) continue;
    CheckSampleLine(line);
  }
}

// Splits framed replies; missing ones stay empty.
std::vector<std::string> Frames(const std::string& data, bool text) {
  std::vector<std::string> out;
  if (text) {
    size_t pos = 0;
    while (out.size() < 5) {
      size_t sep = data.find("\n---\n", pos);
      out.push_back(data.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos));
      if (sep == std::string::npos) break;
      pos = sep + 5;
    }
  } else {
    size_t pos = 0;
    while (out.size() < 5 && pos + 2 <= data.size()) {
      size_t len =
          (static_cast<unsigned char>(data[pos]) << 8) | static_cast<unsigned char>(data[pos + 1]);
      pos += 2;
      out.push_back(data.substr(pos, len));
      pos += std::min(len, data.size() - pos);
    }
  }
  out.resize(5);
  return out;
}

template <class M>
bool Read(const std::string& bytes, bool text, M* m) {
  if (text) return google::protobuf::TextFormat::ParseFromString(bytes, m);
  return m->ParseFromString(bytes);
}

void Replies(const std::string& data, bool text) {
  std::vector<std::string> f = Frames(data, text);
  tvapi::DriveGroupListReply dgs;
  tvapi::PhysicalDriveListReply pds;
  tvapi::CCDescribeReply cc;
  tvapi::EventListReply events;
  tvapi::PhysicalDriveDescribeReply spare;
  tolvamon::Snapshot s;
  if (Read(f[0], text, &dgs)) s.dgs.assign(dgs.drive_groups().begin(), dgs.drive_groups().end());
  if (Read(f[1], text, &pds)) {
    s.pds.assign(pds.physical_drives().begin(), pds.physical_drives().end());
  }
  if (Read(f[2], text, &cc)) s.cc = cc;
  if (Read(f[3], text, &events)) {
    s.events.assign(events.event_list().begin(), events.event_list().end());
  }
  if (Read(f[4], text, &spare)) {
    const tvapi::PhysicalDriveInfo& info = spare.physical_drive();
    auto role = tolvamon::ParseSpareRole(info);
    if (info.state() == tvapi::PDS_HOTSPARE) Check(role.has_value());
    if (role) s.spares[static_cast<uint32_t>(info.pd_id())] = *role;
    if (info.has_smart_log()) s.smart[static_cast<uint32_t>(info.pd_id())] = info.smart_log();
  }

  tolvamon::RateTracker rates;
  std::vector<tolvamon::Progress> progress;
  for (const tolvamon::Activity& a : tolvamon::Activities(s)) {
    rates.Update(a, 1.0);
    tolvamon::Activity later = a;
    later.cur += later.cur / 2;
    auto e = rates.Update(later, 2.5);
    if (e.seconds_left) Check(*e.seconds_left >= 0);
    if (auto fr = a.Fraction()) Check(*fr >= 0 && *fr <= 1);
    progress.push_back({a, e});
  }
  tolvamon::Health h = tolvamon::Evaluate(s, progress, {});
  for (const auto& finding : h.findings) Check(finding.level != tolvamon::Level::kOk);
  CheckExposition(
      tolvamon::RenderExposition(tolvamon::BuildMetrics(&s, &h, {0.5, 1700000000, "1"})));

  tolvamon::StatusInput in;
  in.snapshot = s;
  in.progress = progress;
  in.event_count = 5;
  // The events' texts are the daemon's: their named values stand in for the rendered lines.
  for (const auto& e : s.events) {
    std::string line;
    for (const auto& [k, v] : e.event_keys()) line += k + "=" + v + " ";
    in.event_lines.push_back(line);
  }
  const tolvamon::StatusResult result = tolvamon::JudgeStatus(in);
  Check(result.health.level == h.level);
  std::ostringstream screen;
  tolvamon::PrintScreen(screen, in, result);
  CheckStatusLine(screen.str(), h.level);
  std::ostringstream problems;
  tolvamon::PrintProblems(problems, in, result);
  CheckStatusLine(problems.str(), h.level);
  for (auto goal : {tolvamon::Goal::kAll, tolvamon::Goal::kRebuild, tolvamon::Goal::kOptimal}) {
    for (const auto& dg : s.dgs) {
      auto v = tolvamon::Judge(dg.dg_id(), &dg, progress, goal);
      Check(tolvamon::GroupLine(v, goal, 80).size() <= 80);
    }
  }
}

}  // namespace

// Text-format replies that do not parse make the protocol buffer library log each time: quiet.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: {
      auto d = tolvamon::ParseDuration(rest);
      if (d.ok()) {
        Check(d.value.count() >= 0 && d.value <= tolvamon::kMaxDuration);
        Check(tolvamon::DurationText(static_cast<double>(d.value.count()) / 1000) != "?");
      } else {
        Check(d.error->message().rfind("invalid duration \"", 0) == 0);
      }
      break;
    }
    case 1:
      Replies(rest, false);
      break;
    case 2:
      Replies(rest, true);
      break;
    case 3: {
      constexpr int64_t kNow = 1700000000;
      auto since = tolvamon::ParseSince(rest, kNow);
      if (since.ok()) {
        // A duration reaches back at most a year and a day; a date-time may lie anywhere.
        if (tolvamon::ParseDuration(rest).ok()) Check(since.value + 366 * 86400 >= kNow);
      } else {
        Check(since.error->message().find("or a UTC date-time") != std::string::npos);
      }
      break;
    }
    case 4:
      CheckMail(rest);
      break;
  }
  return 0;
}
