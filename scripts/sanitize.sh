#!/usr/bin/env bash
# Builds the project under a sanitizer and runs the tests that build is for.
#
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer in build-asan:
#                              every unit test and the replay of every fuzz corpus
#   scripts/sanitize.sh tsan   ThreadSanitizer in build-tsan: the threaded tests
#                              (game threads and flow, sound device and mixer, the
#                              ranking client and server)
#
# Sanitizer builds carry no debug information and build only the targets
# their tests need, with ccache when the machine has it. Any sanitizer report
# fails the run. Extra arguments go to ctest (for example -R Mixer).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
shift || true
case "$kind" in
  asan) dir=build-asan; flags=(-DAL_SANITIZE=ON) ;;
  tsan) dir=build-tsan; flags=(-DAL_TSAN=ON) ;;
  *) echo "usage: scripts/sanitize.sh asan|tsan [ctest arguments]" >&2; exit 2 ;;
esac
./scripts/install-deps.sh
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DAL_BUILD_BENCH=OFF "${flags[@]}" "${LAUNCHER[@]}" >/dev/null

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
if [ "$kind" = asan ]; then
  # Unit tests and fuzz replays; the whole-program runs need the game and
  # its data, which this build makes too.
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 900 -E '^install\.' "$@"
else
  targets=(test_app test_engine_devices test_netrank test_server amberlantern aldata alrankd)
  cmake --build "$dir" --target "${targets[@]}" game_data
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 900 \
    -L '^(test_app|test_engine_devices|test_netrank|test_server)$' "$@"
fi
