#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan, then runs one.
#   scripts/fuzz.sh NAME [SECONDS]     e.g. scripts/fuzz.sh pack 300
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: scripts/fuzz.sh NAME [SECONDS]}
secs=${2:-60}
./scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAL_FUZZ=ON -DAL_BUILD_TESTS=OFF -DAL_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target "fuzz_$name"
mkdir -p "fuzz/work/$name" fuzz/artifacts
seeds="fuzz/corpus/fuzz_$name"
[ -d "$seeds" ] || seeds=""
exec "build-fuzz/fuzz/fuzz_$name" -max_total_time="$secs" -artifact_prefix=fuzz/artifacts/ \
  "fuzz/work/$name" $seeds
