// A model over a small simulated host, with a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock.h"
#include "inventory.h"
#include "model.h"

namespace sim::testing {

class ModelTest : public ::testing::Test {
 protected:
  // Six drives of 1.92 TB, one of 3.84 TB, and drive 7 held by the host.
  static std::vector<NvmeDrive> Drives() {
    InventoryOptions o;
    o.count = 8;
    o.capacities = {1920383410176ull, 1920383410176ull, 1920383410176ull, 1920383410176ull,
                    1920383410176ull, 1920383410176ull, 3840755982336ull, 1920383410176ull};
    o.in_use = {7};
    std::vector<NvmeDrive> d;
    // The ASSERT macros return without a value, so a function with a result has to use EXPECT.
    EXPECT_EQ(BuildInventory(o, "/nonexistent", &d), "");
    return d;
  }

  ModelTest() : model_(Drives(), &clock_) {}

  // Creates PDs on the given controllers; returns their IDs.
  std::vector<int> MakePds(std::vector<int> controllers) {
    tvapi::PhysicalDriveCreateRequest req;
    for (int c : controllers) {
      req.add_nvme_devs("/dev/nvme" + std::to_string(c) + "n1");
      // -1 leaves the choice of ID to the model. Tests count on IDs running from 0 in request
      // order: after MakePds({0, 1, 2}) they name PDs 0 to 2 directly.
      req.add_pd_ids(-1);
    }
    tvapi::PhysicalDriveCreateReply rep;
    EXPECT_TRUE(model_.PdCreate(req, &rep).ok());
    std::vector<int> ids;
    for (const auto& r : rep.pds()) {
      EXPECT_EQ(r.code(), 0) << r.error_message();
      ids.push_back(r.pd_id());
    }
    return ids;
  }

  // Returns the status unchecked so that refusals can be tested too. dg_id may be null; otherwise
  // it is written even after a refusal, so look at the status first.
  Status MakeDg(tvapi::DriveGroupMode mode, std::vector<int> pds, int* dg_id,
                tvapi::DriveGroupInitType init = tvapi::DGIT_DEFAULT) {
    tvapi::DriveGroupCreateRequest req;
    req.set_mode(mode);
    req.set_init_type(init);
    for (int p : pds) req.add_pd_ids(static_cast<uint32_t>(p));
    tvapi::DriveGroupCreateReply rep;
    Status st = model_.DgCreate(req, &rep);
    if (dg_id) *dg_id = rep.dg_id();
    return st;
  }

  Status EditPd(int id, const std::string& attr, const std::string& val) {
    tvapi::PhysicalDriveEditRequest req;
    req.set_pd_id(id);
    req.set_attr(attr);
    req.set_val(val);
    tvapi::PhysicalDriveEditReply rep;
    return model_.PdEdit(req, &rep);
  }

  Status EditDg(int id, const std::string& attr, const std::string& val) {
    tvapi::DriveGroupEditRequest req;
    req.set_dg_id(id);
    req.set_attr(attr);
    req.set_val(val);
    tvapi::DriveGroupEditReply rep;
    return model_.DgEdit(req, &rep);
  }

  // at throws for an unknown ID, so ask only for groups that exist.
  tvapi::DriveGroupState DgState(int id) { return model_.DgState(model_.dgs().at(id)); }
  tvapi::PhysicalDriveState PdState(int id) { return model_.PdState(model_.pds().at(id)); }

  // Moves time on in steps, as the daemon's ticker does.
  void Run(double seconds, double step = 10) {
    // The clock moves before each tick, so the model sees the time at the end of the step. Only
    // whole steps are taken: 25 seconds at a step of 10 advance the clock by 30.
    for (double t = 0; t < seconds; t += step) {
      clock_.Advance(step);
      model_.Tick();
    }
  }

  bool HasEvent(uint64_t type) const {
    // Searches the whole log, including events from the setup, so a hit does not tell when the
    // event happened.
    for (size_t i = 0; i < model_.events().size(); ++i) {
      if (model_.events().At(i).event_type() == type) return true;
    }
    return false;
  }

  // Must stay above model_: members are constructed in declaration order, and the model's
  // constructor is given this clock's address.
  ManualClock clock_;
  Model model_;
};

}  // namespace sim::testing
