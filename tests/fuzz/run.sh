#!/bin/sh
# Builds every tests/fuzz/fuzz_*.cpp with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time.
#   tests/fuzz/run.sh [seconds] [build dir]
set -eu
seconds=${1:-60}
out=$(cd "${2:-build-fuzz}" 2>/dev/null && pwd || (mkdir -p "${2:-build-fuzz}" && cd "${2:-build-fuzz}" && pwd))
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
# The build's version as the CMake build makes it; the caption's is VERSION's
# first two numbers. The simulator reaches a real SMB server through the SMB
# client library.
cmake -DSOURCE_DIR="$top" -DOUT_DIR="$out/generated" -P cmake/build_version.cmake
flags="-std=c++20 -g -O1 -I. -I$out/generated $(pkg-config --cflags smbclient) -DUPDATER_CAPTION_VERSION=\"$(cut -d. -f1,2 VERSION)\" -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
# The system and the simulator once, every file on its own core; then each
# target links them.
rm -rf "$out/obj"
mkdir -p "$out/obj"
echo "== building the sources"
ls app/*.cpp config/*.cpp devicelink/*.cpp discovery/*.cpp update/*.cpp production/*.cpp platform/*.cpp platform/headless/*.cpp \
  sim/*.cpp tests/support/image_fixture.cpp |
  xargs -P "$(nproc)" -I{} sh -c 'o="$1/obj/$(echo "$2" | tr / _).o"; clang++ $3 -c "$2" -o "$o"' _ "$out" {} "$flags"
objects=$(ls "$out"/obj/*.o)
for target in tests/fuzz/fuzz_*.cpp; do
  name=$(basename "$target" .cpp)
  echo "== $name: building"
  clang++ $flags -fsanitize=fuzzer "$target" $objects -lz $(pkg-config --libs smbclient) -o "$out/$name"
  corpus="$out/$name.corpus"
  mkdir -p "$corpus"
  seeds="$top/tests/fuzz/seeds/$name"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  dict=""
  [ -f "$top/tests/fuzz/$name.dict" ] && dict="-dict=$top/tests/fuzz/$name.dict"
  echo "== $name: running for $seconds s"
  (cd "$out" && "./$name" -max_total_time="$seconds" -max_len=4096 $dict -artifact_prefix="$out/$name-" "$corpus")
done
