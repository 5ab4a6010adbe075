// The bare run of the statically linked program, answered before its static constructors.
//
// A bare `tolvactl` logs its program path and prints the root help, nothing else. In the static
// program the C++ run time and the gRPC, protobuf, abseil and OpenSSL libraries first run several
// hundred static constructors, which touch pages all over the program and cost more than the rest
// of such a run. Functions of the pre-initialisation array run before all of them, right after the
// C library's own start-up: this one does the bare run's whole work there and ends the process.
// Any other command line returns at once and takes the ordinary way through main().
//
// What runs here must not rely on dynamic initialisation: it uses the C library, the standard
// stream check, the file log and common::WriteAll (which hold no such object), never iostreams. An
// exception cannot be caught yet, since the unwinder learns of the program's frames from a
// constructor; nothing here throws but for want of memory, which would end a run at any point.
#include <unistd.h>

#include <csignal>

#include "common/host_fs.h"
#include "common/std_streams.h"
#include "tolvactl/bare_help_text.h"
#include "tvlog/tvlog.h"

namespace tolvactl {
namespace {

// The same steps, in the same order, as main() and the root command take for a bare run.
void EarlyBareRun(int argc, char** argv, char**) {
  if (argc != 1) return;
  common::EnsureStandardStreams();
  std::signal(SIGXFSZ, SIG_IGN);
  tvlog::New();
  tvlog::FileInfof("%s", argv[0]);
  // A failed write ends the help there, as it does on the ordinary way.
  common::WriteAll(STDOUT_FILENO, {kBareHelpText, kBareHelpSize});
  tvlog::Free();
  // Nothing was constructed, so there is nothing to destroy; exit() would run the destructor
  // functions of libraries whose constructors never ran.
  ::_exit(0);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*early_bare_run)(int, char**,
                                                                     char**) = EarlyBareRun;

}  // namespace
}  // namespace tolvactl
