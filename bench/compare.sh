#!/usr/bin/env bash
# Times tolvactl against the minimal one-shot client, both talking to the simulated daemon, and
# prints the ratio per command. Usage: bench/compare.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-30}
cmake --build "$build" --target tolvactl tolva_server oneshot_client >/dev/null

work=$(mktemp -d)
export ProgramFiles="$work/pf"
mkdir -p "$ProgramFiles"
"$build/sim/tolva_server.exe" --port 0 --root "$ProgramFiles/Vantorix" --drives 8 2>"$work/daemon.log" &
daemon=$!
trap 'kill $daemon 2>/dev/null; wait $daemon 2>/dev/null; rm -rf "$work"' EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*serving on localhost:\([0-9]*\).*/\1/p' "$work/daemon.log")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { cat "$work/daemon.log" >&2; exit 1; }

# Mean wall time of one run of the command, in milliseconds.
mean_ms() {
  local start end
  "$@" >/dev/null 2>&1  # warm the page cache
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" -v n="$runs" 'BEGIN { printf "%.2f", (e - s) / n / 1e6 }'
}

printf '%-22s %12s %12s %7s\n' command tolvactl client ratio
for pair in "version:version" "list nvme_drive:nvme_drive"; do
  cmd=${pair%%:*}
  method=${pair#*:}
  # shellcheck disable=SC2086
  t=$(mean_ms "$build/tolvactl" $cmd --daemon-port "$port")
  c=$(mean_ms "$build/bench/oneshot_client" "$port" "$method")
  printf '%-22s %10s ms %10s ms %7s\n' "$cmd" "$t" "$c" "$(awk -v a="$t" -v b="$c" 'BEGIN { printf "%.2f", a / b }')"
done

# A stopped daemon is found through the process list, without waiting for a dial.
kill "$daemon"
wait "$daemon" 2>/dev/null || true
if pgrep -f '/tolva_server\.exe( |$)' >/dev/null; then
  echo "(another tolva_server.exe runs on this machine: the stopped-daemon figure would include a dial timeout; skipped)"
else
  printf '%-22s %10s ms\n' "stopped daemon" "$(mean_ms "$build/tolvactl" list nvme_drive --daemon-port "$port")"
fi
