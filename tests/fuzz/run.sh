#!/bin/sh
# Builds every tests/fuzz/fuzz_*.cpp with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time.
#   tests/fuzz/run.sh [seconds] [build dir]
set -eu
seconds=${1:-60}
out=$(cd "${2:-build-fuzz}" 2>/dev/null && pwd || (mkdir -p "${2:-build-fuzz}" && cd "${2:-build-fuzz}" && pwd))
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
sources=$(ls app/*.cpp config/*.cpp devicelink/*.cpp discovery/*.cpp update/*.cpp platform/*.cpp platform/headless/*.cpp sim/*.cpp)
for target in tests/fuzz/fuzz_*.cpp; do
  name=$(basename "$target" .cpp)
  echo "== $name: building"
  clang++ -std=c++20 -g -O1 -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "$target" $sources tests/support/image_fixture.cpp -o "$out/$name"
  corpus="$out/$name.corpus"
  mkdir -p "$corpus"
  seeds="$top/tests/fuzz/seeds/$name"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  dict=""
  [ -f "$top/tests/fuzz/$name.dict" ] && dict="-dict=$top/tests/fuzz/$name.dict"
  echo "== $name: running for $seconds s"
  (cd "$out" && "./$name" -max_total_time="$seconds" -max_len=4096 $dict -artifact_prefix="$out/$name-" "$corpus")
done
