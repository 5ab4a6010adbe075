#include "tolvamon/event_actions.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tolvamon/child.h"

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

// Text for a mail header: control characters become blanks, and it is cut at `max` bytes.
std::string HeaderText(const std::string& text, size_t max) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  if (out.size() > max) out.resize(max);
  return out;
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

// Why a hook cannot be trusted to run, or "" when it can.
std::string HookRefusal(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by group or others";
  if (st.st_uid != 0 && st.st_uid != geteuid()) return "owned by another user";
  return "";
}

}  // namespace

std::vector<std::string> HookEnvironment(const EventFacts& e) {
  auto id = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : ""; };
  return {"TOLVA_EVENT_ID=" + std::to_string(e.id),
          "TOLVA_EVENT_EPOCH=" + std::to_string(e.epoch),
          "TOLVA_EVENT_TIME=" + IsoTime(e.epoch),
          "TOLVA_EVENT_SEVERITY=" + e.severity,
          "TOLVA_EVENT_CODE=" + std::to_string(e.code),
          "TOLVA_EVENT_OBJECT=" + e.object,
          "TOLVA_EVENT_DG_ID=" + id(e.dg_id),
          "TOLVA_EVENT_PD_ID=" + id(e.pd_id),
          "TOLVA_EVENT_LINE=" + e.line};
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
  m += "Subject: " + HeaderText("[tolvamon] " + e.severity + " on " + host + ": " + body, 200) +
       "\n";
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
  struct stat st {};
  if (::stat(o.hook_dir.c_str(), &st) != 0) {
    return base::Error::Plain("--exec: " + o.hook_dir + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) return base::Error::Plain("--exec: " + o.hook_dir + " is no folder");
  if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != 0)) {
    return base::Error::Plain("--exec: " + o.hook_dir +
                              " is writable by others: anyone could add a hook");
  }
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    return base::Error::Plain("--exec: " + o.hook_dir + " belongs to another user");
  }
  return std::nullopt;
}

void EventActions::Act(const EventFacts& e) {
  if (!options_.hook_dir.empty()) RunHooks(e);
  if (!options_.mail_to.empty()) SendMail(e);
}

void EventActions::RunHooks(const EventFacts& e) {
  const std::string& dir = options_.hook_dir;
  std::vector<std::string> names;
  // The folder is read for each event: a hook added or removed counts from the next event on.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(d)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(d);
  } else {
    *log_ << "tolvamon events: hooks: " << dir << ": " << std::strerror(errno) << "\n";
    return;
  }
  std::sort(names.begin(), names.end());
  const std::vector<std::string> env = HookEnvironment(e);
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || access(path.c_str(), X_OK) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;
    std::string refusal = HookRefusal(st);
    if (!refusal.empty()) {
      *log_ << "tolvamon events: hook " << path << " skipped: " << refusal << "\n";
      continue;
    }
    ChildOutcome out = RunChild({path}, env, std::nullopt, options_.deadline);
    if (!out.ok) {
      *log_ << "tolvamon events: hook " << path << " for event " << e.id << ": " << out.reason
            << "\n";
    }
  }
  log_->flush();
}

void EventActions::SendMail(const EventFacts& e) {
  const std::string host = Host();
  const std::string sendmail = Sendmail();
  ChildOutcome out = RunChild({sendmail, "-oi", options_.mail_to}, {},
                              MailText(e, options_.mail_to, host), options_.deadline);
  if (!out.ok) {
    *log_ << "tolvamon events: mail of event " << e.id << " to " << options_.mail_to << " through "
          << sendmail << ": " << out.reason << "\n";
    log_->flush();
  }
}

}  // namespace tolvamon
