// tolva_server.exe: a simulated management daemon that serves the management API on localhost,
// over simulated NVMe drives whose media are sparse image files in its state folder.
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/numparse.h"
#include "event_seed.h"
#include "events.h"
#include "files.h"
#include "inventory.h"
#include "model.h"
#include "os/paths.h"
#include "os/std_streams.h"
#include "persistence.h"
#include "port_check.h"
#include "service.h"
#include "state_lock.h"

namespace {

// The command line as typed. Sizes, node numbers and the speed stay text until InventoryFrom and
// Serve check them, so a bad value gets an error text that names its option. The defaults appear a
// second time where main registers the flags, and the two places have to agree.
struct Options {
  int32_t port = 50056;
  bool version = false;
  std::string root;
  std::string state_dir;
  int32_t drives = 8;
  std::vector<std::string> capacities;
  std::vector<std::string> numa_nodes;
  std::vector<std::string> in_use;
  std::string inventory;
  std::string host_root;
  std::string time_speed = "1";
  std::vector<std::string> fails;
  std::vector<std::string> delays;
  // Text rather than a number, so that empty can mean "not given": "0" is still passed on as a
  // mask.
  std::string ping_mask;
  int32_t seed_events = 0;
};

// Accepts a number only if it takes up the whole text. For "12a" stoi reads 12 and sets used to 2,
// which is not the length 3, so the result is false although *out already holds 12. Empty text and
// values beyond int make stoi throw, which also ends in false. Callers must not use *out after
// false.
bool ParseInt(const std::string& s, int* out) {
  try {
    size_t used = 0;
    *out = std::stoi(s, &used);
    return used == s.size();
  } catch (const std::exception&) {
    return false;
  }
}

// Turns the options into an inventory description; returns "" or what is wrong.
std::string InventoryFrom(const Options& o, sim::InventoryOptions* inv) {
  // Zero is allowed: the daemon then starts with no drives made up from the options.
  if (o.drives < 0 || o.drives > 128) return "--drives must be 0-128";
  inv->count = o.drives;
  inv->file = o.inventory;
  // The order of the list is kept because the sizes are handed out in turn: "1.92TB,3.84TB" over
  // eight drives alternates between the two. The lists are checked even when an inventory file is
  // named that overrides them.
  for (const std::string& c : o.capacities) {
    uint64_t bytes = 0;
    if (!sim::ParseBytes(c, &bytes)) return "--capacity: \"" + c + "\" is not a size";
    inv->capacities.push_back(bytes);
  }
  for (const std::string& n : o.numa_nodes) {
    int v = 0;
    // -1 passes because it is the value of a drive for which the platform reports no NUMA node.
    if (!ParseInt(n, &v) || v < -1) return "--numa-nodes: \"" + n + "\" is not a node (-1 or more)";
    inv->numa_nodes.push_back(v);
  }
  for (const std::string& n : o.in_use) {
    int v = 0;
    if (!ParseInt(n, &v) || v < 0) return "--in-use: \"" + n + "\" is not a controller number";
    inv->in_use.push_back(v);
  }
  return "";
}

// Runs the daemon from checked options to clean stop and returns the exit code: 2 for bad options
// or a failed setup of folders, drives or faults, 1 when the state folder is taken, the stored
// configuration cannot be loaded or the port cannot be opened, 0 after a stop request. The lock
// comes before anything is read or written in the state folder, and the model is loaded before the
// server can take a call.
int Serve(const Options& opts) {
  // A stop request waits until the daemon serves, and is then taken by sigwait below: blocked
  // here, before any thread starts, so that every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::string root = opts.root.empty() ? os::ProductRoot() : opts.root;
  std::string state = opts.state_dir.empty() ? root + "/sim" : opts.state_dir;
  // Stays 0 when stod throws, so that text which is no number falls into the range check below and
  // needs no error path of its own.
  double speed = 0;
  try {
    speed = std::stod(opts.time_speed);
  } catch (const std::exception&) {
  }
  // Written as a negated range so that NaN is refused too: stod accepts "nan", and each comparison
  // with it is false. The upper bound also keeps out "inf".
  if (!(speed > 0 && speed <= 1e6)) {
    std::fprintf(stderr, "tolva_server: --time-speed must be a number above 0, at most 1000000\n");
    return 2;
  }
  if (opts.seed_events < 0 || static_cast<size_t>(opts.seed_events) > sim::EventLog::kCapacity) {
    std::fprintf(stderr, "tolva_server: --seed-events must be 0-%zu\n", sim::EventLog::kCapacity);
    return 2;
  }
  sim::InventoryOptions inv;
  std::vector<sim::NvmeDrive> drives;
  std::string err = InventoryFrom(opts, &inv);
  // The folder has to exist before the lock can be taken in it.
  if (err.empty()) err = sim::MakeDirs(state);
  if (!err.empty()) {
    std::fprintf(stderr, "tolva_server: %s\n", err.c_str());
    return 2;
  }
  // One daemon per state folder, held until this one ends; a second one reads and writes nothing.
  sim::StateLock state_lock;
  // The lock object is declared ahead of the model, the store and the service, so it is destroyed
  // after them, and the folder stays held until they are gone.
  err = state_lock.Take(state);
  if (!err.empty()) {
    std::fprintf(stderr, "tolva_server: %s\n", err.c_str());
    return 1;
  }
  // From here to the check of err below, each step runs only while err is empty. The first failure
  // skips the rest and is the one reported.
  err = sim::BuildInventory(inv, state, &drives);
  if (err.empty()) err = sim::CreateImages(drives);
  // The tool checks /dev paths under $TOLVA_HOST_ROOT; the drives appear there when it is set.
  std::string host_root = opts.host_root;
  if (host_root.empty() && std::getenv("TOLVA_HOST_ROOT"))
    host_root = std::getenv("TOLVA_HOST_ROOT");
  // A host root of "/" is passed over, so the simulated device names are never put into the
  // machine's own /dev and /sys. The option wins over the environment variable.
  if (err.empty() && !host_root.empty() && host_root != "/") {
    err = sim::PublishDevices(drives, host_root);
  }
  if (err.empty()) err = sim::InstallLocalisation(root + "/l10n/en-us.json");
  sim::Faults faults;
  for (const std::string& f : opts.fails) {
    if (err.empty()) err = faults.AddFailure(f);
  }
  for (const std::string& d : opts.delays) {
    if (err.empty()) err = faults.AddDelay(d);
  }
  if (!err.empty()) {
    std::fprintf(stderr, "tolva_server: %s\n", err.c_str());
    return 2;
  }

  // Declared before the model, which keeps a pointer to it. The model gets its own copy of the
  // drive list, so the list here can still be printed below.
  sim::SystemClock clock;
  sim::Model model(drives, &clock, speed);
  sim::Store store(root + "/conf/tolva.conf", state + "/events.pb", state + "/tolva.conf.written");
  bool found = false;
  err = store.Load(&model, &found);
  if (!err.empty()) {
    std::fprintf(stderr, "tolva_server: %s\n", err.c_str());
    return 1;
  }
  if (opts.seed_events > 0) {
    sim::SeedEvents(&model.events(), static_cast<size_t>(opts.seed_events),
                    static_cast<int64_t>(clock.Now()));
    std::fprintf(stderr, "tolva_server: seeded %d event(s) over the past year\n", opts.seed_events);
  }
  // The marker lives while the daemon runs; finding it at start means the last run was cut off.
  std::string marker = state + "/running";
  // Has to be tested before the next statement creates the file, or every start would look like
  // one after a cut-off run.
  bool unclean = access(marker.c_str(), F_OK) == 0;
  std::ofstream(marker) << getpid() << "\n";

  std::fprintf(stderr, "tolva_server: product root %s, state folder %s, %zu NVMe drive(s)\n",
               root.c_str(), state.c_str(), drives.size());
  for (const auto& d : drives) {
    std::fprintf(stderr, "tolva_server:   %s %llu B numa %d slot %d %s\n", d.dev_path().c_str(),
                 static_cast<unsigned long long>(d.capacity), d.numa_node, d.slot_id,
                 d.image.c_str());
  }
  for (const auto& [m, f] : faults.failures()) {
    std::fprintf(stderr, "tolva_server: fault: %s answers code %d\n", m.c_str(), f.code);
  }
  for (const auto& [m, ms] : faults.delays()) {
    std::fprintf(stderr, "tolva_server: fault: %s answers after %d ms\n", m.c_str(), ms);
  }

  // Takes over the faults, which is why they are listed above: after the move the local object no
  // longer holds them reliably.
  sim::Service service(&model, &store, std::move(faults));
  if (!opts.ping_mask.empty()) {
    auto mask = cli::ParseUint(opts.ping_mask, 0, 32);
    if (auto* e = std::get_if<cli::NumError>(&mask)) {
      std::fprintf(stderr, "tolva_server: --ping-mask: %s\n", e->text.c_str());
      return 2;
    }
    // Set before the server starts, so that no ping can be answered with the shared mask first.
    service.set_ping_mask(static_cast<uint32_t>(std::get<uint64_t>(mask)));
  }
  grpc::ServerBuilder builder;
  // Filled in by BuildAndStart with the port in use, and left at 0 when binding fails. With --port
  // 0 the system picks a free port, so the "serving on" line prints this value and not the option.
  int bound_port = 0;
  builder.AddListeningPort("localhost:" + std::to_string(opts.port),
                           grpc::InsecureServerCredentials(), &bound_port);
  // Raises the limit for one request to 64 MiB. gRPC's default is 4 MiB, and a larger message
  // would be turned away before it reached the service.
  builder.SetMaxReceiveMessageSize(64 * 1024 * 1024);
  // gRPC would share the port with any process that asks for it too (SO_REUSEPORT): a second
  // daemon on the same port would then take a share of the calls.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  // The builder and the server keep only a pointer. The service is declared before the server and
  // so outlives it.
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || bound_port == 0) {
    // gRPC does not hand back a reason, so the port is probed separately for one. Port 0 names no
    // particular port and is not probed. An empty answer leaves the message without a reason.
    std::string why = opts.port > 0 ? sim::PortBindError(opts.port) : "";
    if (!why.empty()) why = ": " + why;
    std::fprintf(stderr, "tolva_server: cannot listen on localhost:%d%s\n", opts.port, why.c_str());
    std::remove(marker.c_str());
    return 1;
  }
  if (found) {
    service.Note(tvapi::EVS_INFO, sim::kEvConfigLoaded,
                 {{"epoch", std::to_string(model.config_epoch())},
                  {"path", store.conf_path()},
                  {"pds", std::to_string(model.pds().size())},
                  {"dgs", std::to_string(model.dgs().size())}});
  }
  // Both are needed: the marker tells of a run that was cut off, and found that there is a loaded
  // configuration whose groups may need a resync.
  if (unclean && found) {
    std::fprintf(stderr, "tolva_server: the last run did not stop cleanly\n");
    model.ResyncAfterUncleanStop();
  }
  service.Note(tvapi::EVS_INFO, sim::kEvDaemonStarted,
               {{"version", sim::kServerVersion}, {"drives", std::to_string(drives.size())}});
  service.StartTicker();
  std::fprintf(stderr, "tolva_server: serving on localhost:%d\n", bound_port);
  int sig = 0;
  // Takes the signal in this thread without a handler, so the shutdown below is ordinary code that
  // may lock and allocate. A signal that came during the start is still pending and makes this
  // return at once.
  sigwait(&stop_signals, &sig);
  // Calls held in an injected delay answer at once; the others get a second to finish.
  service.EndDelays();
  // Takes no new calls and cancels those still running at the deadline. Wait then blocks until the
  // server is down, so no call uses the model during the steps after it.
  server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  server->Wait();
  service.StopTicker();
  // Comes after the calls and the ticker have ended, which makes it the last event of the run.
  service.Note(tvapi::EVS_INFO, sim::kEvDaemonStopped, {});
  // Removed after the rest of the shutdown, so a daemon killed halfway through still leaves the
  // marker behind.
  std::remove(marker.c_str());
  std::fprintf(stderr, "tolva_server: stopped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  os::EnsureStandardStreams();
  // A save past the file-size limit fails (EFBIG) and is rolled back like any failed save.
  std::signal(SIGXFSZ, SIG_IGN);
  // gRPC's tracers dump what crosses the wire into this log, SED keys included: never on.
  unsetenv("GRPC_TRACE");
  Options opts;
  cli::Command root;
  root.use = "tolva_server.exe";
  root.short_help = "Simulated Vantorix management daemon";
  root.long_help =
      "Simulated Vantorix management daemon. It serves the management API on localhost over\n"
      "simulated NVMe drives, each backed by a sparse image file in the state folder, and keeps\n"
      "its configuration in <root>/conf/tolva.conf and in the configuration record of every PD.";
  // Each flag writes straight into opts, which therefore has to live until Execute returns.
  auto& f = root.Flags();
  f.Int32("port", 'p', 50056, "port to serve on (localhost)", &opts.port);
  f.Bool("version", 'v', false, "print the version and exit", &opts.version);
  f.String("root", 0, "", "product root (default $ProgramFiles/Vantorix or /opt/Vantorix)",
           &opts.root);
  f.String("state-dir", 0, "", "folder of the drive images and event log (default <root>/sim)",
           &opts.state_dir);
  f.Int32("drives", 0, 8, "number of simulated NVMe drives", &opts.drives);
  f.StringList("capacity", 0, {}, "drive capacities, used in turn (default 1.92TB,1.92TB,3.84TB)",
               &opts.capacities);
  f.StringList("numa-nodes", 0, {},
               "NUMA nodes of the drives, used in turn (default half 0, half 1, the last -1)",
               &opts.numa_nodes);
  f.StringList("in-use", 0, {}, "controller numbers that the host holds (mounted file systems)",
               &opts.in_use);
  f.String("inventory", 0, "",
           "inventory file, one drive a line: capacity=3.84TB numa=1 slot=4 in_use=\"why\", and "
           "SMART values critical_warning=0x04 temperature=75 available_spare=5 percent_used=95",
           &opts.inventory);
  f.String("host-root", 0, "",
           "folder that stands for the host's / : the drives appear under its dev/ and sys/ "
           "(default $TOLVA_HOST_ROOT; never the real /)",
           &opts.host_root);
  f.String("time-speed", 0, "1", "factor by which background progress runs faster than real time",
           &opts.time_speed);
  f.StringList("fail", 0, {},
               "make a method fail: Method=CODE:message (repeatable; quote a message that holds "
               "a comma)",
               &opts.fails);
  f.String("ping-mask", 0, "",
           "answer pings with this mask instead of the shared one (tests of foreign services)",
           &opts.ping_mask)
      .set_hidden(true);
  f.StringList("delay", 0, {}, "make a method answer late: Method=MILLISECONDS (repeatable)",
               &opts.delays);
  f.Int32("seed-events", 0, 0,
          "add this many synthetic events spread over the past year to the event log at start "
          "(demonstrations, benchmarks)",
          &opts.seed_events);
  // Carries the exit code of Serve out of the callback, which can return only an error.
  int code = 0;
  root.run = [&](cli::Command&, const cli::Args&) -> base::MaybeError {
    // Answered before Serve is entered, so asking for the version takes no lock and creates no
    // folder.
    if (opts.version) {
      std::cout << sim::kVersionText;
      return std::nullopt;
    }
    code = Serve(opts);
    return std::nullopt;
  };
  cli::ExecuteResult r = cli::Execute(root, cli::Args(argv + 1, argv + argc));
  // Holds errors of the command line itself. Serve prints its own and the callback returns none,
  // so nothing is reported twice.
  if (r.error) {
    std::cerr << "tolva_server: " << r.error->message() << "\n";
    return 2;
  }
  return code;
}
