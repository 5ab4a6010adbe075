/*
 * Parses the fault options and answers which failure or delay applies to a method. AddFailure and
 * AddDelay check each part, the method name against the protobuf service descriptor, before they
 * store anything, so a refused option changes nothing. FailureFor and DelayFor only look up what
 * was stored.
 */
#include "faults.h"

#include <google/protobuf/descriptor.h>

#include "tolvaapi.pb.h"

namespace sim {
namespace {

// Indexed by the gRPC status number, so the order is fixed: entry 5 is NOT_FOUND, entry 14
// UNAVAILABLE.
const char* const kCodeNames[] = {
    "OK",        "CANCELLED",      "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
    "NOT_FOUND", "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
    "ABORTED",   "OUT_OF_RANGE",   "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
    "DATA_LOSS", "UNAUTHENTICATED"};

// Splits at the first separator only, so a failure message may itself contain one: "14:a:b" gives
// "14" and "a:b".
bool SplitAt(const std::string& value, char sep, std::string* left, std::string* right) {
  size_t at = value.find(sep);
  if (at == std::string::npos) return false;
  *left = value.substr(0, at);
  *right = value.substr(at + 1);
  return true;
}

}  // namespace

int ParseStatusCode(const std::string& text) {
  // Two digits at most keep stoi within range. 0 is refused, as is the name "OK" below, because an
  // injected failure needs an error status; "05" is read as 5.
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
      text.size() <= 2) {
    int n = std::stoi(text);
    return n >= 1 && n <= 16 ? n : -1;
  }
  for (int i = 1; i <= 16; ++i) {
    if (text == kCodeNames[i]) return i;
  }
  return -1;
}

bool IsServiceMethod(const std::string& name) {
  // PingRequest serves only as a way to the file descriptor that also holds the service.
  const google::protobuf::ServiceDescriptor* svc =
      tvapi::PingRequest::descriptor()->file()->FindServiceByName("TolvaAPI");
  return svc && svc->FindMethodByName(name) != nullptr;
}

std::string Faults::AddFailure(const std::string& value) {
  std::string method, rest, code, message;
  if (!SplitAt(value, '=', &method, &rest) || !SplitAt(rest, ':', &code, &message)) {
    return "--fail \"" + value + "\": expected Method=CODE:message";
  }
  if (!IsServiceMethod(method)) return "--fail: TolvaAPI has no method \"" + method + "\"";
  int c = ParseStatusCode(code);
  if (c < 0) {
    return "--fail: \"" + code + "\" is not a status code (1-16 or a name such as NOT_FOUND)";
  }
  // A second option for the same method replaces the first.
  failures_[method] = {c, message};
  return "";
}

std::string Faults::AddDelay(const std::string& value) {
  std::string method, ms;
  if (!SplitAt(value, '=', &method, &ms)) return "--delay \"" + value + "\": expected Method=MS";
  if (!IsServiceMethod(method)) return "--delay: TolvaAPI has no method \"" + method + "\"";
  // Seven digits at most, so the value always fits an int.
  if (ms.empty() || ms.size() > 7 || ms.find_first_not_of("0123456789") != std::string::npos) {
    return "--delay: \"" + ms + "\" is not a number of milliseconds (0-9999999)";
  }
  delays_[method] = std::stoi(ms);
  return "";
}

// The pointer refers to the map's own entry and must not outlive this object.
const InjectedFailure* Faults::FailureFor(const std::string& method) const {
  auto it = failures_.find(method);
  return it == failures_.end() ? nullptr : &it->second;
}

int Faults::DelayFor(const std::string& method) const {
  auto it = delays_.find(method);
  return it == delays_.end() ? 0 : it->second;
}

}  // namespace sim
