// tolvactl run in this process, the daemon replaced by gRPC's generated gmock stub: what a noun
// sends, how it checks its arguments and what it makes of each reply, without a process or a
// daemon. Only what a process alone shows (the ping before the arguments are parsed, signals,
// terminals, the real daemon's behaviour) needs the end-to-end harness.
#pragma once

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "tolvaapi_mock.grpc.pb.h"

namespace support {

using DaemonMock = ::testing::StrictMock<tvapi::MockTolvaAPIStub>;

// What a run wrote and how it ended.
struct Ran {
  std::string out;
  std::string err;
  // The code the run ends with; a process keeps its low 8 bits as its exit status (1001 ends one
  // with 233).
  int status = -1;
};

class MockDaemon {
 public:
  // A daemon that answers the ping as the product's does; any other call fails the test unless
  // the test expects it.
  MockDaemon();
  ~MockDaemon();

  DaemonMock& api() { return *api_; }

  // Runs `tolvactl <args>` in this process against the mock, as the program's main does.
  Ran Tolvactl(const std::vector<std::string>& args);

 private:
  std::shared_ptr<DaemonMock> api_;
  std::string dir_;  // the run's standard output goes to a file here
};

// The status the daemon gives a refused call.
grpc::Status Refused(grpc::StatusCode code, const std::string& message);

// Matches a message whose encoding equals that of `expected`: every field as the test built it.
MATCHER_P(EqualsProto, expected, expected.ShortDebugString()) {
  if (arg.SerializeAsString() == expected.SerializeAsString()) return true;
  *result_listener << "which is " << arg.ShortDebugString();
  return false;
}

}  // namespace support
