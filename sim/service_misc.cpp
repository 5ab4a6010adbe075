// Service methods: Events, consistency check, LED and SED settings.
#include "service.h"

namespace sim {

grpc::Status Service::ConfigEdit(grpc::ServerContext*, const tvapi::ConfigEditRequest* req,
                                 tvapi::ConfigEditReply* rep) {
  return Serve("ConfigEdit", *req, rep, &Model::ConfigEdit);
}

grpc::Status Service::ConfigDescribe(grpc::ServerContext*, const tvapi::ConfigDescribeRequest* req,
                                     tvapi::ConfigDescribeReply* rep) {
  return Serve("ConfigDescribe", *req, rep, &Model::ConfigDescribe);
}

grpc::Status Service::ConfigDelete(grpc::ServerContext*, const tvapi::ConfigDeleteRequest* req,
                                   tvapi::ConfigDeleteReply* rep) {
  return Serve("ConfigDelete", *req, rep, &Model::ConfigDelete);
}

grpc::Status Service::EventList(grpc::ServerContext*, const tvapi::EventListRequest* req,
                                tvapi::EventListReply* rep) {
  return Serve("EventList", *req, rep, &Model::EventList);
}

grpc::Status Service::EventDelete(grpc::ServerContext*, const tvapi::EventDeleteRequest* req,
                                  tvapi::Void* rep) {
  return Serve("EventDelete", *req, rep, &Model::EventDelete);
}

grpc::Status Service::CCSetScheduleMode(grpc::ServerContext*,
                                        const tvapi::CCSetScheduleModeRequest* req,
                                        tvapi::Void* rep) {
  return Serve("CCSetScheduleMode", *req, rep, &Model::CcSetScheduleMode);
}

grpc::Status Service::CCSetPolicy(grpc::ServerContext*, const tvapi::CCSetPolicyRequest* req,
                                  tvapi::Void* rep) {
  return Serve("CCSetPolicy", *req, rep, &Model::CcSetPolicy);
}

grpc::Status Service::CCSetExcludedDGs(grpc::ServerContext*,
                                       const tvapi::CCSetExcludedDGsRequest* req,
                                       tvapi::Void* rep) {
  return Serve("CCSetExcludedDGs", *req, rep, &Model::CcSetExcludedDgs);
}

grpc::Status Service::CCDescribe(grpc::ServerContext*, const tvapi::Void* req,
                                 tvapi::CCDescribeReply* rep) {
  return Serve("CCDescribe", *req, rep, &Model::CcDescribe);
}

grpc::Status Service::CCStartManualTask(grpc::ServerContext*,
                                        const tvapi::CCStartManualTaskRequest* req,
                                        tvapi::Void* rep) {
  return Serve("CCStartManualTask", *req, rep, &Model::CcStartManualTask);
}

grpc::Status Service::CCStopCurrentTask(grpc::ServerContext*, const tvapi::Void* req,
                                        tvapi::Void* rep) {
  return Serve("CCStopCurrentTask", *req, rep, &Model::CcStopCurrentTask);
}

}  // namespace sim
