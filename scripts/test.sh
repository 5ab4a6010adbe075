#!/usr/bin/env bash
# Checks the C++ files' format; builds everything once under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test in that build (build-asan/); then builds the
# programs as they are shipped (build-pkg/, optimised and static, without the tests) and checks the
# Debian packages made of them. Leaks are looked for in the unit tests, the fuzz corpora, the
# simulated daemon's own tests and the end-to-end group labelled leak_checked; README.md, "What
# runs where", says why.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh --test

echo "== the C++ files' format (scripts/check-format.sh)"
scripts/check-format.sh

jobs=$(nproc)
echo "== build and test under ASan+UBSan (build-asan/)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVA_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 300 --no-tests=error

echo "== the Ansible collection (contrib/ansible/) against the ASan programs"
status=0
contrib/ansible/tests/run.sh build-asan/tolvactl build-asan/src/tolvamon/tolvamon \
  build-asan/sim/tolva_server.exe || status=$?
# 77: ansible-core is missing; the script said so.
[ "$status" -eq 0 ] || [ "$status" -eq 77 ]

echo "== build the shipped programs and check their packages (build-pkg/)"
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVA_BUILD_TESTS=OFF >/dev/null
cmake --build build-pkg -j "$jobs"
status=0
tests/packaging/package_test.sh build-pkg || status=$?
# 77: a tool the check needs is missing, as the test suite counts it.
[ "$status" -eq 0 ] || [ "$status" -eq 77 ]
