#!/usr/bin/env bash
# Builds everything once, under AddressSanitizer and UndefinedBehaviorSanitizer, and runs every
# test in that build (build-asan/). Leaks are looked for in the unit tests, the fuzz corpora, the
# simulated daemon's own tests and the end-to-end group labelled leak_checked; README.md, "What
# runs where", says why.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh

jobs=$(nproc)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVA_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 300
