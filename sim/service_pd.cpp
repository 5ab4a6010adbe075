// Service methods: NVMe drives and physical drives.
#include "service.h"

namespace sim {

// Hands the call to Serve with the RPC's name, the request by reference, the reply pointer and the
// Model member that answers it; the status Serve returns goes back to gRPC unchanged. The
// ServerContext stays unnamed because nothing here reads the deadline, metadata or cancellation
// state.
grpc::Status Service::NVMeDriveList(grpc::ServerContext*, const tvapi::NVMeDriveListRequest* req,
                                    tvapi::NVMeDriveListReply* rep) {
  return Serve("NVMeDriveList", *req, rep, &Model::NvmeList);
}

// The name given to Serve is plain text that the compiler cannot check against the method, so a
// handler copied for a new RPC needs it changed by hand.
grpc::Status Service::NVMeDriveListPath(grpc::ServerContext*,
                                        const tvapi::NVMeDriveListPathRequest* req,
                                        tvapi::NVMeDriveListPathReply* rep) {
  return Serve("NVMeDriveListPath", *req, rep, &Model::NvmePaths);
}

grpc::Status Service::PhysicalDriveCreate(grpc::ServerContext*,
                                          const tvapi::PhysicalDriveCreateRequest* req,
                                          tvapi::PhysicalDriveCreateReply* rep) {
  return Serve("PhysicalDriveCreate", *req, rep, &Model::PdCreate);
}

grpc::Status Service::PhysicalDriveList(grpc::ServerContext*,
                                        const tvapi::PhysicalDriveListRequest* req,
                                        tvapi::PhysicalDriveListReply* rep) {
  return Serve("PhysicalDriveList", *req, rep, &Model::PdList);
}

// Takes its own request and reply types and its own Model member, so it is not routed through
// PhysicalDriveList.
grpc::Status Service::PhysicalDriveListID(grpc::ServerContext*,
                                          const tvapi::PhysicalDriveListIDRequest* req,
                                          tvapi::PhysicalDriveListIDReply* rep) {
  return Serve("PhysicalDriveListID", *req, rep, &Model::PdListId);
}

grpc::Status Service::PhysicalDriveDescribe(grpc::ServerContext*,
                                            const tvapi::PhysicalDriveDescribeRequest* req,
                                            tvapi::PhysicalDriveDescribeReply* rep) {
  return Serve("PhysicalDriveDescribe", *req, rep, &Model::PdDescribe);
}

// The request is not inspected before the hand-over, so a refusal to delete has to come from Serve
// or from PdDelete.
grpc::Status Service::PhysicalDriveDelete(grpc::ServerContext*,
                                          const tvapi::PhysicalDriveDeleteRequest* req,
                                          tvapi::PhysicalDriveDeleteReply* rep) {
  return Serve("PhysicalDriveDelete", *req, rep, &Model::PdDelete);
}

grpc::Status Service::PhysicalDriveReplace(grpc::ServerContext*,
                                           const tvapi::PhysicalDriveReplaceRequest* req,
                                           tvapi::PhysicalDriveReplaceReply* rep) {
  return Serve("PhysicalDriveReplace", *req, rep, &Model::PdReplace);
}

grpc::Status Service::PhysicalDriveEdit(grpc::ServerContext*,
                                        const tvapi::PhysicalDriveEditRequest* req,
                                        tvapi::PhysicalDriveEditReply* rep) {
  return Serve("PhysicalDriveEdit", *req, rep, &Model::PdEdit);
}

}  // namespace sim
