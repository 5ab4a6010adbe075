// Faults injected for tests: a method answers a given status, or answers late.
//   --fail PhysicalDriveList=14:controller reset in progress
//   --fail DriveGroupCreate=FAILED_PRECONDITION:busy
//   --delay DriveGroupCreate=3500
// A stop of the daemon cuts a delay short (Service::EndDelays).
#pragma once

#include <map>
#include <string>

namespace sim {

struct InjectedFailure {
  int code = 0;
  std::string message;
};

class Faults {
 public:
  // Parse one option value; return "" or what is wrong with it.
  std::string AddFailure(const std::string& value);
  std::string AddDelay(const std::string& value);

  // nullptr when the method answers normally.
  const InjectedFailure* FailureFor(const std::string& method) const;
  // Milliseconds to wait before answering; 0 for none.
  int DelayFor(const std::string& method) const;

  bool empty() const { return failures_.empty() && delays_.empty(); }
  const std::map<std::string, InjectedFailure>& failures() const { return failures_; }
  const std::map<std::string, int>& delays() const { return delays_; }

 private:
  std::map<std::string, InjectedFailure> failures_;
  std::map<std::string, int> delays_;
};

// Status code from its number (1-16) or its name (NOT_FOUND); -1 when unknown.
int ParseStatusCode(const std::string& text);
// Whether the management service has a method of this name.
bool IsServiceMethod(const std::string& name);

}  // namespace sim
