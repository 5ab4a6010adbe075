#!/usr/bin/env bash
# Times whole invocations of tolvactl that need no daemon: the bare command (root help) and a
# refused first argument. Usage: bench/startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-200}
bin="$build/tolvactl"
[ -x "$bin" ] || { echo "no $bin: build first" >&2; exit 1; }
export ProgramFiles
ProgramFiles=$(mktemp -d)
trap 'rm -rf "$ProgramFiles"' EXIT

time_runs() {
  local label=$1
  shift
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  awk -v l="$label" -v s="$start" -v e="$end" -v n="$runs" \
    'BEGIN { printf "%-28s %8.3f ms per run (%d runs)\n", l, (e - s) / n / 1e6, n }'
}

time_runs "tolvactl" "$bin"
time_runs "tolvactl --help (refused)" "$bin" --help
time_runs "/bin/true (floor)" /bin/true
