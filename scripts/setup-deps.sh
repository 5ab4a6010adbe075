#!/usr/bin/env bash
# Installs the Debian packages that are missing: what building and running the tool and the
# simulated daemon need, and with --test also what the tests, fuzzing and benchmarks need.
# Idempotent and non-interactive; needs root (or sudo) only when something is missing.
#   scripts/setup-deps.sh [--test]
set -euo pipefail

# Building and running: compilers and build tools, the RPC, YAML and JSON libraries with the static
# archives the static programs link, and the time-zone data the tool reads; dpkg-dev (with
# build-essential) and file for the Debian packages.
packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev file
  libgrpc++-dev libgrpc-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  libyaml-cpp-dev zlib1g-dev nlohmann-json3-dev libc-ares-dev libre2-dev libabsl-dev
  tzdata
)
optional=()

case "${1:-}" in
  "") ;;
  --test)
    # The tests: GoogleTest, real shells and terminals for completion and prompts, the package
    # check's tools, strace, systemd's unit tools, GNU time; clang for the fuzz targets and
    # clang-format for the format check; valijson checks tolvamon's JSON documents against their
    # schemas; ccache for the repeated builds.
    packages+=(
      libgtest-dev libgmock-dev clang clang-format time libvalijson-dev
      bash bash-completion zsh fish tmux util-linux
      lintian mandoc strace ansible-core ccache
      systemd
    )
    # Wanted by some tests only, which skip without them: promtool (in prometheus) checks
    # tolvamon's metrics, and prometheus-node-exporter serves them through its textfile collector.
    # The Ansible collection's sanity test runs these linters when they are there.
    optional+=(prometheus prometheus-node-exporter pylint python3-pycodestyle yamllint
      python3-voluptuous shellcheck)
    ;;
  *)
    echo "usage: scripts/setup-deps.sh [--test]" >&2
    exit 2
    ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_optional=()
for p in "${optional[@]}"; do
  installed "$p" || missing_optional+=("$p")
done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || [ ${#missing[@]} -eq 0 ]
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
for p in "${missing_optional[@]}"; do
  echo "installing (optional): $p" >&2
  $SUDO apt-get install -y -qq --no-install-recommends "$p" >/dev/null ||
    echo "optional package $p is not available; the tests that need it will be skipped" >&2
done
