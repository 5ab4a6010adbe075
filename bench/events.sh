#!/usr/bin/env bash
# The event log at scale: seeds the simulated daemon with N events spread over the past year, then
# times, run after run side by side, `tolvactl list event` (text to /dev/null, and --format json)
# against the one-shot client receiving the same EventList reply and printing one line per event.
# Reports median wall time and peak memory (GNU time's maximum resident set) of each, the ratios to
# the client, and peak memory over the reply's encoded size.
#
#   bench/events.sh [build-dir] [events] [runs]      defaults: build-pkg 100000 10
#
# A benchmark, not a test: build first (tolvactl, tolva_server, reference_client).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-pkg}
events=${2:-100000}
runs=${3:-10}
for bin in "$build/tolvactl" "$build/sim/tolva_server.exe" "$build/bench/reference_client"; do
  [ -x "$bin" ] || { echo "no $bin: build first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed: scripts/setup-deps.sh --test" >&2; exit 1; }

work=$(mktemp -d)
export ProgramFiles="$work/pf"
export TZ=${TZ:-UTC}
mkdir -p "$ProgramFiles"
daemon=""
trap '[ -n "$daemon" ] && kill "$daemon" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

t0=$(date +%s%N)
"$build/sim/tolva_server.exe" --port 0 --root "$ProgramFiles/Vantorix" --drives 2 \
  --seed-events "$events" </dev/null >/dev/null 2>"$work/daemon.log" &
daemon=$!
. scripts/lib/sim_daemon.sh
wait_for_port "$work/daemon.log" 600
t1=$(date +%s%N)

# One window for both, covering every seeded event.
now=$(date +%s)
start=$((now - 366 * 86400))
end=$((now + 86400))
utc() { date -u -d "@$1" '+%Y-%m-%d %H:%M:%S'; }
list=("$build/tolvactl" list event --daemon-port "$port" --start-time "$(utc $start)" --end-time "$(utc $end)")
client=("$build/bench/reference_client" "$port" events "$start" "$end")

reply=$("${client[@]}" 2>&1 >/dev/null | sed -n 's/^reply: \([0-9]*\) bytes, \([0-9]*\) events$/\1 \2/p')
read -r reply_bytes reply_events <<<"$reply"
lines=$("${list[@]}" 2>/dev/null | wc -l)
[ "$lines" -eq "$reply_events" ] || { echo "tolvactl listed $lines lines of $reply_events events" >&2; exit 1; }

# "seconds kilobytes" of one run.
measure() { /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" && cat "$work/time"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/text" ; : >"$work/json" ; : >"$work/client"
"${list[@]}" >/dev/null 2>&1; "${client[@]}" >/dev/null 2>&1  # warm up
for ((i = 0; i < runs; i++)); do
  measure "${client[@]}" >>"$work/client"
  measure "${list[@]}" >>"$work/text"
  measure "${list[@]}" --format json >>"$work/json"
done

printf 'seeded %d events in %.2f s (daemon start included); event file %s bytes\n' "$events" \
  "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print (b - a) / 1e9 }')" \
  "$(stat -c %s "$ProgramFiles/Vantorix/sim/events.pb")"
printf 'reply: %d events, %d bytes encoded; %d runs each, medians\n\n' "$reply_events" "$reply_bytes" "$runs"
printf '%-28s %10s %8s %12s %10s\n' "" "wall s" "ratio" "peak KiB" "x reply"
for name in client text json; do
  t=$(cut -d' ' -f1 "$work/$name" | median)
  m=$(cut -d' ' -f2 "$work/$name" | median)
  tc=$(cut -d' ' -f1 "$work/client" | median)
  label=$([ "$name" = client ] && echo "one-shot client" || echo "tolvactl list event ($name)")
  printf '%-28s %10.3f %8.2f %12d %10.2f\n' "$label" "$t" "$(awk -v a="$t" -v b="$tc" 'BEGIN { print a / b }')" \
    "$m" "$(awk -v m="$m" -v r="$reply_bytes" 'BEGIN { print m * 1024 / r }')"
done
echo
echo "goals: tolvactl wall time <= 2x the client's; tolvactl peak memory <= 3x the reply's encoded size"
