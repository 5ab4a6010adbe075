// The client over a given stub (the generated mock): the event log's byte-level call encodes the
// typed reply there, under the same request and with the same error handling as any call.
#include "tvapi/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tolvaapi_mock.grpc.pb.h"
#include "tvapi/event_reply.h"
#include "tvapi/raw_call.h"

namespace tvapi {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::Truly;

TEST(ClientOverAStub, EventListRepliesAsTheBytesOfTheTypedReply) {
  auto mock = std::make_shared<::testing::StrictMock<MockTolvaAPIStub>>();
  EventListReply reply;
  for (uint64_t id : {7u, 8u}) {
    EventInfo* e = reply.add_event_list();
    e->set_id(id);
    e->set_epoch(100 + id);
  }
  EXPECT_CALL(*mock, EventList(_, Truly([](const EventListRequest& r) {
                                 return r.starttime() == 5 && r.endtime() == 9 &&
                                        r.severity() == EVS_WARN;
                               }),
                               _))
      .WillOnce(DoAll(SetArgPointee<2>(reply), Return(grpc::Status::OK)))
      .WillOnce(Return(grpc::Status(grpc::StatusCode::INTERNAL, "log unreadable")));
  Client client(mock);
  EventListRequest req;
  req.set_starttime(5);
  req.set_endtime(9);
  req.set_severity(EVS_WARN);

  RawReply raw;
  ASSERT_FALSE(client.CallEventList(req, &raw));
  size_t count = 0;
  bool sorted = false;
  ASSERT_TRUE(ScanEventList(raw.bytes(), &count, &sorted));
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(sorted);

  auto err = client.CallEventList(req, &raw);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code(), static_cast<uint32_t>(grpc::StatusCode::INTERNAL));
  EXPECT_EQ(err->message(), "log unreadable");
}

}  // namespace
}  // namespace tvapi
