// The host root of the mount tests: the mount fixtures' dmsetup and systemctl stand-ins on PATH.
#pragma once

#include "support/host_root.h"

namespace mount {

struct MountHost : support::TempHost {
  MountHost() : TempHost({TV_MOUNT_FIXTURES}) {}
};

}  // namespace mount
