/*
 * Runs tolvactl commands inside the test process against a gMock stub, so a test sets its
 * expectations on the mock and gets back the exit status, output and error text. Command output
 * passes through a file in a temporary folder, while error text is collected in memory.
 */
#include "support/mock_daemon.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run/context.h"
#include "tolvactl/root.h"
#include "tvapi/ping_mask.h"

namespace support {

using ::testing::_;
using ::testing::AnyNumber;
using ::testing::Invoke;

// Pings are answered any number of times with the seed XORed with the mask, so tests need not
// expect them.
MockDaemon::MockDaemon() : api_(std::make_shared<DaemonMock>()) {
  EXPECT_CALL(*api_, Ping(_, _, _))
      .Times(AnyNumber())
      .WillRepeatedly(
          Invoke([](grpc::ClientContext*, const tvapi::PingRequest& req, tvapi::PingReply* rep) {
            rep->set_seed(req.seed() ^ tvapi::kPingMask);
            return grpc::Status::OK;
          }));
  char tmpl[] = "/tmp/tolva-mock-XXXXXX";
  if (::mkdtemp(tmpl)) dir_ = tmpl;
}

MockDaemon::~MockDaemon() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

Ran MockDaemon::Tolvactl(const std::vector<std::string>& args) {
  const std::string out_path = dir_ + "/out";
  // Clears the output of an earlier run on the same object.
  std::filesystem::remove(out_path);
  run::Context ctx(api_);
  auto out = os::DataStream::OpenFile(out_path);
  EXPECT_TRUE(out.ok());
  if (!out.ok()) return {};
  ctx.UseOutput(std::move(out.value));

  std::vector<std::string> argv{"tolvactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::ostringstream err;
  auto root = tolvactl::NewRootCommand(ctx, argv);
  root->SetErr(&err);
  Ran ran;
  // When the first argument is refused, no command is executed and FinishOutput alone supplies the
  // status.
  ran.status = tolvactl::CheckFirstArg(*root, argv) ? tolvactl::Execute(ctx, *root, argv)
                                                    : tolvactl::FinishOutput(ctx, *root);
  std::ifstream in(out_path);
  std::ostringstream text;
  text << in.rdbuf();
  ran.out = text.str();
  ran.err = err.str();
  return ran;
}

grpc::Status Refused(grpc::StatusCode code, const std::string& message) {
  return grpc::Status(code, message);
}

}  // namespace support
