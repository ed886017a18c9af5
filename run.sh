#!/usr/bin/env bash
# Installs what is missing, builds the game in release mode, assembles the game
# directory (executable + generated data set) and starts the game. Arguments
# are passed to the game (for example: ./run.sh -window -fps).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD=${AL_RELEASE_DIR:-build-release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAL_BUILD_TESTS=OFF -DAL_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target amberlantern
if cmake --build "$BUILD" --target help | grep -q '^game_data:'; then
  cmake --build "$BUILD" --target game_data
fi
exec "$BUILD/game/amberlantern" "$@"
