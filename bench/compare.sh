#!/usr/bin/env bash
# Paired benchmark of tolvactl against honest floors, all against one simulated daemon:
#   - list physical_drive (32 PDs), version, list nvme_drive (128 drives): tolvactl against the
#     reference client, which checks the process list, dials and pings as the daemon's contract
#     asks of every client, makes the same call and prints the same rows;
#   - bare tolvactl (its help) against a static program that prints the same bytes;
#   - the daemon down, inside a private PID namespace (so that no other daemon on the machine is
#     found), against true (/bin/true).
# A and B run alternately after a warm-up; each line gives both medians, the median and spread of
# the per-pair ratio, and the median per-pair difference A-B (the tool's own cost in time, which
# does not shrink or grow with the machine's speed as the ratio does). A benchmark, not a test: run
# it on a quiet machine.
# Start-up also depends on how an executable's pages entered the page cache, and when: the same
# bytes started 10 to 15% slower from a file written right after a large build than from a copy
# written later, and faster after being written than after being read back from disk. So every
# program compared here is copied into the work folder just before it is timed, each the same way.
#
#   bench/compare.sh [build-dir] [pairs]        defaults: build-pkg, 30
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-pkg}
pairs=${2:-30}
cmake --build "$build" --target tolvactl tolva_server reference_client paired >/dev/null
paired="$build/bench/paired"

work=$(mktemp -d)
daemon=""
trap '[ -n "$daemon" ] && kill $daemon 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
cp "$build/tolvactl" "$build/bench/reference_client" /bin/true "$work/"
tool="$work/tolvactl"
reference="$work/reference_client"
. scripts/lib/sim_daemon.sh
start_sim_daemon "$build" "$work" --drives 128 --capacity 1TB

run() { "$paired" -n "$pairs" -w 3 "$@"; }
echo "pairs: $pairs; A is tolvactl, B the floor"
run -l "list nvme_drive (128 drives)" "$tool" list nvme_drive --daemon-port "$port" \
  --vs "$reference" "$port" nvme_drive
"$tool" create pd /dev/nvme0-31 -q --daemon-port "$port" >/dev/null 2>&1
run -l "list physical_drive (32 PDs)" "$tool" list physical_drive --daemon-port "$port" \
  --vs "$reference" "$port" physical_drive
run -l "version" "$tool" version --daemon-port "$port" \
  --vs "$reference" "$port" version

# A static program that writes the same bytes as the bare tool.
"$tool" >"$work/help.txt" 2>/dev/null
{
  echo '#include <unistd.h>'
  printf 'static const char text[] = {'
  od -An -v -tu1 "$work/help.txt" | tr -s ' \n' ',' | sed 's/^,//;s/,$//'
  echo '};'
  echo 'int main(void) { return write(1, text, sizeof text) == (long)sizeof text ? 0 : 1; }'
} >"$work/hello.c"
cc -O2 -static -o "$work/hello" "$work/hello.c"
run -l "bare tolvactl (help)" "$tool" --vs "$work/hello"

kill "$daemon"
wait "$daemon" 2>/dev/null || true
daemon=""
if unshare --pid --fork --mount-proc true 2>/dev/null; then
  unshare --pid --fork --mount-proc "$paired" -n "$pairs" -w 3 -l "daemon down (private PID ns)" \
    "$tool" list physical_drive --daemon-port "$port" --vs "$work/true"
else
  echo "daemon down: skipped (no private PID namespace here)"
fi
