#!/usr/bin/env bash
# Checks that every C++ file git tracks is formatted as .clang-format says (Debian 12's
# clang-format 14); prints the files that are not, and how to put them right. About 3 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is missing (scripts/setup-deps.sh --test installs it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
# One run over every file; each place to change is reported as "<file>:<line>:<col>: error: ...".
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1 || true)
mapfile -t bad < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: error:' <<<"$report" | cut -d: -f1 | sort -u)
if [ "${#bad[@]}" -gt 0 ]; then
  echo "check-format: not formatted as .clang-format says:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "put them right with: clang-format -i ${bad[*]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} C++ files formatted"
