// ID lists fetched from the daemon, and the sorting of per-item failures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "google/protobuf/repeated_ptr_field.h"
#include "tolvaapi.pb.h"
#include "tvapi/client.h"

namespace tvapi {

// The IDs of `ids`, in order, for which no entry of `failed` carries the same id.
std::vector<uint32_t> FilterFailedIds(
    const std::vector<uint32_t>& ids,
    const google::protobuf::RepeatedPtrField<FailedIDStatus>& failed);

// IDs of the objects that exist now, as decimal texts in reply order; empty when the call fails.
std::vector<std::string> GetExistPDIDs(Client& api);
std::vector<std::string> GetExistDGIDs(Client& api);
std::vector<std::string> GetExistVDIDs(Client& api, uint32_t dg_id);
// Device paths of NVMe drives that could become physical drives; empty when the call fails.
std::vector<std::string> GetAvailableNVMes(Client& api);

}  // namespace tvapi
