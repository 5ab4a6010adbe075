#!/usr/bin/env bash
# Installs what is missing, builds tolvactl and the simulated daemon, starts the daemon on a free
# port with its own product root under build/demo, and runs the tool against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
# Lightly optimised (-O1) with line tables only (-g1): on two cores the demo takes 4 min 41 s from
# a bare Debian, against 6 min 9 s with the shipped programs' -O2 -g, most of it the compiler's
# optimisation and debug information for the API's generated code. The packages and the benchmarks
# use build-pkg/, built with the full flags by scripts/test.sh.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
cmake --build build -j "$(nproc)" --target tolvactl tolva_server

demo=$PWD/build/demo
rm -rf "$demo"
daemon=""
trap '[ -n "$daemon" ] && kill $daemon 2>/dev/null; wait 2>/dev/null || true' EXIT
# The demo's product root is build/demo/pf, where the daemon is installed as the product keeps it
# (the tool finds the daemon by that path). Its host paths (/dev, /sys, /etc) live in
# build/demo/host: the simulated daemon publishes its drives' device nodes under it, and the tool
# looks there.
. scripts/lib/sim_daemon.sh
start_sim_daemon build "$demo"

tolvactl() { build/tolvactl "$@" --daemon-port "$port"; }
run() {
  echo
  echo "\$ tolvactl $*"
  tolvactl "$@" || echo "(exit status $?)"
}
build/tolvactl | head -n 14
run version
run list nvme_drive
run create physical_drive /dev/nvme0n1 /dev/nvme1n1 /dev/nvme2n1
run list physical_drive
run create drive_group RAID5 0-2
run list drive_group
run create virtual_drive 0 100GiB
run list virtual_drive
run describe virtual_drive 0 0 --format json
run list event
run set consistency_check schedule_mode weekly "$(date -d 'next sunday' +%Y/%m/%d)" 3
run describe consistency_check
echo
echo "Daemon log: $demo/daemon.log; tool log: $ProgramFiles/Vantorix/logs/tolvactl.log"
