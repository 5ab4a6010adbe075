#!/usr/bin/env bash
# Installs what is missing, builds tolvactl and runs it: the root help, then a verb's help.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tolvactl
# Keep the demo's product files (the log) out of the system folders.
export ProgramFiles="$PWD/build/demo-root"
mkdir -p "$ProgramFiles"
set -x
build/tolvactl
build/tolvactl list
tail -n 2 "$ProgramFiles/Vantorix/logs/tolvactl.log"
