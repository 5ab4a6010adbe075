// What `events --follow` does with each new event besides printing it: the site's hooks (every
// executable of a folder, in name order, one at a time, each with a deadline: ZED's zedlet model)
// and a mail through sendmail, as mdadm --monitor and smartd send them. A hook or a mail that
// fails or hangs is logged on standard error and skipped: the stream goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace tolvamon {

// One event as the hooks and the mail see it.
struct EventFacts {
  uint64_t id = 0;
  uint64_t epoch = 0;
  std::string severity;  // "WARNING"
  uint64_t code = 0;     // the event type
  std::string object;    // "DG0", "PD4", or "" when the event names neither
  std::optional<int64_t> dg_id, pd_id;
  std::string line;  // as list event renders it
};

// The environment a hook gets, besides tolvamon's own: TOLVA_EVENT_ID, TOLVA_EVENT_EPOCH,
// TOLVA_EVENT_TIME (UTC, ISO 8601), TOLVA_EVENT_SEVERITY, TOLVA_EVENT_CODE, TOLVA_EVENT_OBJECT,
// TOLVA_EVENT_DG_ID and TOLVA_EVENT_PD_ID (empty when the event names none), TOLVA_EVENT_LINE.
// A value too long for one environment string (kMaxEnvString with its name) is cut at a UTF-8
// character and ends in kCutMark, so that the hook still runs.
std::vector<std::string> HookEnvironment(const EventFacts& e);

// The longest "NAME=value" the kernel passes to a program: MAX_ARG_STRLEN less the closing NUL.
inline constexpr size_t kMaxEnvString = 32 * 4096 - 1;
inline constexpr const char* kCutMark = "...[cut]";

// Whether `address` can be handed to sendmail: a mailbox ("ops@example.com") or a local user
// ("root"), without blanks, control characters or a leading '-'.
bool IsMailAddress(const std::string& address);

// The mail of one event: headers and body, lines ending in "\n". The Subject is cut at 200 bytes
// (at a UTF-8 character); one that is not all ASCII is made of RFC 2047 encoded words of whole
// characters, each at most 75 characters, on folded lines.
std::string MailText(const EventFacts& e, const std::string& to, const std::string& host);

struct ActionOptions {
  std::string hook_dir;  // "" for none
  std::string mail_to;   // "" for none
  std::chrono::milliseconds deadline{30000};
};

// Refuses a hook folder that OpenHookFolder refuses (missing, no folder, another user's, writable
// by others by its mode or an ACL, or in a folder that lets others replace it: anyone could then
// run code as tolvamon's user), and a mail address IsMailAddress refuses.
base::MaybeError CheckActions(const ActionOptions& options);

class EventActions {
 public:
  // `log` takes a line for each hook or mail that failed. Once `stop` (when given) is non-zero, no
  // hook and no mail starts, and a running one is ended (SIGTERM, SIGKILL 2 seconds later).
  EventActions(ActionOptions options, std::ostream& log, const std::atomic<int>* stop = nullptr)
      : options_(std::move(options)), log_(&log), stop_(stop) {}

  bool empty() const { return options_.hook_dir.empty() && options_.mail_to.empty(); }

  // Runs the hooks and sends the mail for `e`. True when every hook ran and exited with status 0
  // and the mail went out; false when one failed, was skipped, or did not start as tolvamon stops.
  bool Act(const EventFacts& e);
  // Whether an Act so far returned false.
  bool failed() const { return failed_; }

 private:
  bool RunHooks(const EventFacts& e);
  bool SendMail(const EventFacts& e);
  bool Stopping() const { return stop_ && stop_->load() != 0; }

  ActionOptions options_;
  std::ostream* log_;
  const std::atomic<int>* stop_;
  bool failed_ = false;
};

}  // namespace tolvamon
