// Service methods: Drive groups and virtual drives.
#include "service.h"

namespace sim {

// The new group is answered with OK only after Serve has saved it. If the save fails, the model
// goes back to its snapshot and the reply is cleared.
grpc::Status Service::DriveGroupCreate(grpc::ServerContext*,
                                       const tvapi::DriveGroupCreateRequest* req,
                                       tvapi::DriveGroupCreateReply* rep) {
  return Serve("DriveGroupCreate", *req, rep, &Model::DgCreate);
}

// The request is passed on by reference, which works because this handler returns only after Serve
// is done with it.
grpc::Status Service::DriveGroupEdit(grpc::ServerContext*, const tvapi::DriveGroupEditRequest* req,
                                     tvapi::DriveGroupEditReply* rep) {
  return Serve("DriveGroupEdit", *req, rep, &Model::DgEdit);
}

// A listing also goes through Serve, which ticks the model first, so the answer reflects progress
// up to this call.
grpc::Status Service::DriveGroupList(grpc::ServerContext*, const tvapi::DriveGroupListRequest* req,
                                     tvapi::DriveGroupListReply* rep) {
  return Serve("DriveGroupList", *req, rep, &Model::DgList);
}

// The name string selects the injected faults and labels the log line, so this call can be delayed
// or failed apart from DriveGroupList.
grpc::Status Service::DriveGroupListID(grpc::ServerContext*,
                                       const tvapi::DriveGroupListIDRequest* req,
                                       tvapi::DriveGroupListIDReply* rep) {
  return Serve("DriveGroupListID", *req, rep, &Model::DgListId);
}

// If the model fails after filling part of the reply, Serve clears it, so no half description is
// left.
grpc::Status Service::DriveGroupDescribe(grpc::ServerContext*,
                                         const tvapi::DriveGroupDescribeRequest* req,
                                         tvapi::DriveGroupDescribeReply* rep) {
  return Serve("DriveGroupDescribe", *req, rep, &Model::DgDescribe);
}

// mu_ stays held from the deletion through the save or rollback, so no other call served this way
// sees a deletion that is later undone.
grpc::Status Service::DriveGroupDelete(grpc::ServerContext*,
                                       const tvapi::DriveGroupDeleteRequest* req,
                                       tvapi::DriveGroupDeleteReply* rep) {
  return Serve("DriveGroupDelete", *req, rep, &Model::DgDelete);
}

// Virtual drive calls share mu_ with the drive group calls, so no group can be edited or deleted
// in the middle of this one.
grpc::Status Service::VirtualDriveCreate(grpc::ServerContext*,
                                         const tvapi::VirtualDriveCreateRequest* req,
                                         tvapi::VirtualDriveCreateReply* rep) {
  return Serve("VirtualDriveCreate", *req, rep, &Model::VdCreate);
}

// The request and reply types are deduced from the arguments and the Model method together, so a
// mismatched pair does not compile.
grpc::Status Service::VirtualDriveList(grpc::ServerContext*,
                                       const tvapi::VirtualDriveListRequest* req,
                                       tvapi::VirtualDriveListReply* rep) {
  return Serve("VirtualDriveList", *req, rep, &Model::VdList);
}

grpc::Status Service::VirtualDriveListID(grpc::ServerContext*,
                                         const tvapi::VirtualDriveListIDRequest* req,
                                         tvapi::VirtualDriveListIDReply* rep) {
  return Serve("VirtualDriveListID", *req, rep, &Model::VdListId);
}

// The model's status code is cast to gRPC's by number, so both must use the same numbering.
grpc::Status Service::VirtualDriveDescribe(grpc::ServerContext*,
                                           const tvapi::VirtualDriveDescribeRequest* req,
                                           tvapi::VirtualDriveDescribeReply* rep) {
  return Serve("VirtualDriveDescribe", *req, rep, &Model::VdDescribe);
}

// Events that the deletion adds are printed after its result line, still under the lock.
grpc::Status Service::VirtualDriveDelete(grpc::ServerContext*,
                                         const tvapi::VirtualDriveDeleteRequest* req,
                                         tvapi::VirtualDriveDeleteReply* rep) {
  return Serve("VirtualDriveDelete", *req, rep, &Model::VdDelete);
}

}  // namespace sim
