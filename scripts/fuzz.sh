#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs one or all of them. Not part of the default build or tests;
# the normal test run replays each target's corpus instead.
#
#   scripts/fuzz.sh [target|all] [seconds]     defaults: all, 60 seconds per target
#
# Targets are the fuzz/fuzz_<name>.cpp files. New inputs that reach new code are kept in
# build-fuzz/corpus/<name>/ (merge the useful ones into fuzz/corpus/<name>/ by hand); crash inputs
# go to build-fuzz/artifacts/<name>/. The executions and findings of each run are printed at the end.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
which="${1:-all}"
seconds="${2:-60}"
out="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
cxx="${CXX_FUZZ:-$(command -v clang++-14 || command -v clang++)}"
cc="${CC_FUZZ:-$(command -v clang-14 || command -v clang)}"

"$root/scripts/setup-deps.sh" --test
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVA_FUZZ=ON \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" >/dev/null

if [ "$which" = all ]; then
  targets=()
  for f in "$root"/fuzz/fuzz_*.cpp; do
    n="$(basename "$f" .cpp)"
    targets+=("${n#fuzz_}")
  done
else
  targets=("$which")
fi
cmake --build "$out" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

summary=()
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t" "$out/artifacts/$t"
  log="$out/fuzz_$t.log"
  echo "== fuzz_$t for ${seconds}s"
  set +e
  "$out/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$t/" "$out/corpus/$t" "$root/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  findings=$(find "$out/artifacts/$t" -type f | wc -l)
  summary+=("fuzz_$t: exit $rc, ${execs:-?} executions, $findings finding(s) in $out/artifacts/$t")
  tail -n 3 "$log"
done
printf '%s\n' "${summary[@]}"
