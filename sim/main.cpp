// tolva_server.exe: a simulated management daemon that serves the management API on localhost.
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "cli/command.h"
#include "service.h"

namespace {

struct Options {
  int32_t port = 50056;
  bool version = false;
};

std::unique_ptr<grpc::Server> g_server;

void Stop(int) {
  // Shutdown may not run in a signal handler; a detached thread does it.
  std::thread([] {
    if (g_server) g_server->Shutdown();
  }).detach();
}

int Serve(const Options& opts) {
  sim::Service service;
  grpc::ServerBuilder builder;
  int bound_port = 0;
  builder.AddListeningPort("localhost:" + std::to_string(opts.port),
                           grpc::InsecureServerCredentials(), &bound_port);
  builder.SetMaxReceiveMessageSize(64 * 1024 * 1024);
  builder.RegisterService(&service);
  g_server = builder.BuildAndStart();
  if (!g_server || bound_port == 0) {
    std::fprintf(stderr, "tolva_server: cannot listen on localhost:%d\n", opts.port);
    return 1;
  }
  std::fprintf(stderr, "tolva_server: serving on localhost:%d\n", bound_port);
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  g_server->Wait();
  std::fprintf(stderr, "tolva_server: stopped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  cli::Command root;
  root.use = "tolva_server.exe";
  root.short_help = "Simulated Vantorix management daemon";
  root.Flags().Int32("port", 'p', 50056, "port to serve on (localhost)", &opts.port);
  root.Flags().Bool("version", 'v', false, "print the version and exit", &opts.version);
  int code = 0;
  root.run = [&](cli::Command&, const cli::Args&) -> cli::MaybeError {
    if (opts.version) {
      std::cout << sim::kVersionText;
      return std::nullopt;
    }
    code = Serve(opts);
    return std::nullopt;
  };
  cli::ExecuteResult r = cli::Execute(root, cli::Args(argv + 1, argv + argc));
  if (r.error) {
    std::cerr << "tolva_server: " << r.error->message() << "\n";
    return 2;
  }
  return code;
}
