#include "tolvamon/event_actions.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "tolvamon/child.h"
#include "tolvamon/hook_folder.h"
#include "tvoutput/json.h"

namespace tolvamon {
namespace {

std::string IsoTime(uint64_t epoch) {
  time_t t = static_cast<time_t>(epoch);
  tm utc{};
  gmtime_r(&t, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

// The length of the longest start of `text` of at most `max` bytes that does not end inside a
// UTF-8 character (text that is not UTF-8 is cut where it must).
size_t Utf8Cut(std::string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t n = max;
  // A continuation byte (10xxxxxx) at the cut belongs to the character before it.
  for (int back = 0; back < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80;
       ++back) {
    --n;
  }
  return n;
}

// "NAME=value", the value cut to fit one environment string.
std::string EnvEntry(const std::string& name, const std::string& value) {
  std::string entry = name + "=" + value;
  if (entry.size() <= kMaxEnvString) return entry;
  const size_t room = kMaxEnvString - name.size() - 1 - std::strlen(kCutMark);
  entry.resize(name.size() + 1 + Utf8Cut(value, room));
  return entry + kCutMark;
}

// Text for a mail header: control characters become blanks, and it is cut at `max` bytes.
std::string HeaderText(const std::string& text, size_t max) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  out.resize(Utf8Cut(out, max));
  return out;
}

// The Subject field: ASCII text as it is, other text as RFC 2047 encoded words. Each word holds
// whole characters, at most 39 bytes: 52 characters of Base64, 64 with its frame, so that the
// first line stays within 76 characters.
std::string SubjectField(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return "Subject: " + std::string(text) + "\n";
  constexpr size_t kWordBytes = 39;
  std::string out = "Subject:";
  const char* fold = " ";
  while (!text.empty()) {
    size_t n = Utf8Cut(text, kWordBytes);
    out += fold;
    out += "=?UTF-8?B?" + tvoutput::Base64(text.substr(0, n)) + "?=";
    text.remove_prefix(n);
    fold = "\n ";
  }
  return out + "\n";
}

// The message of a rendered line, after its "[time][SEVERITY] ".
std::string LineBody(const std::string& line) {
  size_t at = line.find("] ");
  if (line.empty() || line[0] != '[' || at == std::string::npos) return line;
  return line.substr(at + 2);
}

std::string Host() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// sendmail on PATH (a site's own, or a stand-in), else where Debian's MTAs put it.
std::string Sendmail() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + "/sendmail";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return "/usr/sbin/sendmail";
}

}  // namespace

std::vector<std::string> HookEnvironment(const EventFacts& e) {
  auto id = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : ""; };
  return {
      "TOLVA_EVENT_ID=" + std::to_string(e.id),     "TOLVA_EVENT_EPOCH=" + std::to_string(e.epoch),
      "TOLVA_EVENT_TIME=" + IsoTime(e.epoch),       EnvEntry("TOLVA_EVENT_SEVERITY", e.severity),
      "TOLVA_EVENT_CODE=" + std::to_string(e.code), EnvEntry("TOLVA_EVENT_OBJECT", e.object),
      "TOLVA_EVENT_DG_ID=" + id(e.dg_id),           "TOLVA_EVENT_PD_ID=" + id(e.pd_id),
      EnvEntry("TOLVA_EVENT_LINE", e.line)};
}

bool IsMailAddress(const std::string& address) {
  if (address.empty() || address.size() > 254 || address[0] == '-') return false;
  for (char c : address) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == ',' || c == '<' || c == '>' || c == '"' || c == '\\' ||
        c == '(' || c == ')' || c == ';') {
      return false;
    }
  }
  size_t at = address.find('@');
  if (at == std::string::npos) return true;  // a local user
  return at > 0 && at + 1 < address.size() && address.find('@', at + 1) == std::string::npos;
}

std::string MailText(const EventFacts& e, const std::string& to, const std::string& host) {
  std::string body = LineBody(e.line);
  std::string m;
  m += "To: " + to + "\n";
  m += SubjectField(HeaderText("[tolvamon] " + e.severity + " on " + host + ": " + body, 200));
  m += "Auto-Submitted: auto-generated\n";
  m += "MIME-Version: 1.0\n";
  m += "Content-Type: text/plain; charset=UTF-8\n";
  m += "Content-Transfer-Encoding: 8bit\n";
  m += "\n";
  m += e.line + "\n\n";
  m += "Host:      " + host + "\n";
  m += "Event ID:  " + std::to_string(e.id) + "\n";
  m += "Time:      " + IsoTime(e.epoch) + "\n";
  m += "Severity:  " + e.severity + "\n";
  m += "Object:    " + (e.object.empty() ? std::string("-") : e.object) + "\n";
  m += "Code:      " + std::to_string(e.code) + "\n";
  m += "\n-- \nSent by tolvamon events --mail-to on " + host + ".\n";
  return m;
}

base::MaybeError CheckActions(const ActionOptions& o) {
  if (!o.mail_to.empty() && !IsMailAddress(o.mail_to)) {
    return base::Error::Plain("--mail-to: \"" + o.mail_to +
                              "\" is not a mail address (user@example.com, or a local user)");
  }
  if (o.hook_dir.empty()) return std::nullopt;
  HookFolder folder = OpenHookFolder(o.hook_dir);
  if (!folder.refusal.empty()) return base::Error::Plain("--exec: " + folder.refusal);
  return std::nullopt;
}

bool EventActions::Act(const EventFacts& e) {
  bool ok = true;
  if (!options_.hook_dir.empty()) ok = RunHooks(e) && ok;
  if (!options_.mail_to.empty()) ok = SendMail(e) && ok;
  log_->flush();
  failed_ = failed_ || !ok;
  return ok;
}

bool EventActions::RunHooks(const EventFacts& e) {
  if (Stopping()) return false;
  const std::string& dir = options_.hook_dir;
  // The folder is opened and checked for each event: a hook added or removed counts from the next
  // event on, and a folder that others could change since the start runs nothing.
  HookFolder folder = OpenHookFolder(dir);
  std::string error = folder.refusal;
  std::vector<std::string> names;
  if (error.empty()) {
    names = HookNames(folder, &error);
    if (!error.empty()) error = dir + ": " + error;
  }
  if (!error.empty()) {
    *log_ << "tolvamon events: no hook runs for event " << e.id << ": " << error << "\n";
    return false;
  }
  const std::vector<std::string> env = HookEnvironment(e);
  bool ok = true;
  for (const std::string& name : names) {
    if (Stopping()) return false;
    const std::string path = dir + "/" + name;
    Hook hook = OpenHook(folder, name);
    if (hook.ignored) continue;
    if (!hook.refusal.empty()) {
      *log_ << "tolvamon events: hook " << path << " skipped: " << hook.refusal << "\n";
      ok = false;
      continue;
    }
    ChildJob job;
    job.argv = {path};
    job.env = env;
    job.deadline = options_.deadline;
    job.program = hook.fd.get();
    job.stop = stop_;
    ChildOutcome out = RunChild(job);
    if (!out.ok) {
      *log_ << "tolvamon events: hook " << path << " for event " << e.id << ": " << out.reason
            << "\n";
      ok = false;
    }
  }
  return ok;
}

bool EventActions::SendMail(const EventFacts& e) {
  if (Stopping()) return false;
  const std::string host = Host();
  ChildJob job;
  job.argv = {Sendmail(), "-oi", options_.mail_to};
  job.input = MailText(e, options_.mail_to, host);
  job.deadline = options_.deadline;
  job.stop = stop_;
  ChildOutcome out = RunChild(job);
  if (!out.ok) {
    *log_ << "tolvamon events: mail of event " << e.id << " to " << options_.mail_to << " through "
          << job.argv[0] << ": " << out.reason << "\n";
  }
  return out.ok;
}

}  // namespace tolvamon
