// A throw-away host root for the MD tests: a copy of tests/fixtures/md/host in a fresh temporary
// folder, named by TOLVA_HOST_ROOT, with the mdadm stand-in first on PATH. Everything the code
// under test reads or writes lies inside it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "md_fixture.h"
#include "support/host_root.h"
#include "tolvaapi.pb.h"

namespace mdutil_test {

class FakeHost : public support::TempHost {
 public:
  FakeHost();

  // The argument lines the mdadm stand-in was called with, in order.
  std::vector<std::string> MdadmCalls() const { return Calls(".mdadm/calls"); }

  // The MD configuration file, written and read with the generated message code.
  void WriteConfig(const tvapi::MDConfig& config) const;
  tvapi::MDConfig ReadConfig() const;
};

// Test fixture that gives every test its own host.
class MDHostTest : public ::testing::Test {
 protected:
  FakeHost host_;
};

// Runs `body` in a forked child process and returns the text it gave back (or "child failed").
std::string RunInChild(const std::function<std::string()>& body);

using md_fixture::ArrayUUID;
using md_fixture::DriveNQN;
using md_fixture::MakeVD;

// A configuration record of an imported PD, with a test model, slot and capacity.
tvapi::MDPhysicalDrive MakePD(int id, const std::string& nqn, int dg_id);

// Three imported groups and a drive in none:
//   DG 4: PDs 32 (nvme0n1), 33 (nvme4n1); VD 0 on md122.
//   DG 5: PDs 34 (nvme6n1), 35 (nvme7n1); VD 0 on md124, VD 1 on md125.
//   DG 6: PD 36 (nvme2n1); no VD.
//   PD 40 (nvme1n1) in no group, with a partition table and partition map.
tvapi::MDConfig SampleConfig();

}  // namespace mdutil_test
