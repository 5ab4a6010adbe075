#!/usr/bin/env bash
# Builds the parser fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it for a while. Not part of the default build or test run.
#
#   scripts/fuzz.sh [seconds]         default 60
#
# The binary, the growing corpus and any crash inputs stay under build-fuzz/ (ignored by git).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
cxx="${CXX_FUZZ:-$(command -v clang++-14 || command -v clang++)}"

mkdir -p "$out/corpus" "$out/artifacts"

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -Wall -Wextra -Wpedantic
       -I"$root/src")

"$cxx" "${flags[@]}" -o "$out/fuzz_parsers" \
  "$root/fuzz/fuzz_parsers.cpp" \
  "$root/src/common/range_id.cpp" "$root/src/common/attr.cpp" "$root/src/common/args.cpp" \
  "$root/src/common/messages.cpp" "$root/src/cli/numparse.cpp" \
  "$root/src/tvoutput/size.cpp"

# A few seeds in the shapes the parsers expect; the first byte picks the parser.
seed() { printf "$1" > "$out/corpus/seed-$2"; }
seed '\x00''3\n1-4\n-2' int32
seed '\x01''a1-2b\n7' uint32
seed '\x02''0-2,5' list
seed '\x03''0-2\n1,3' args
seed '\x04''/dev/nvme0-2,5' devname
seed '\x05''1,3-4' window
seed '\x06''1.5 GiB' size
seed '\x07''\x00\x00\x00\xe8\xd4\xa5\x10\x00' format

exec "$out/fuzz_parsers" -max_total_time="$seconds" -max_len=512 \
  -artifact_prefix="$out/artifacts/" "$out/corpus"
