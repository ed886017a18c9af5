#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, fuzz,
# benchmark and run. Idempotent: packages already present are skipped, and
# the package lists are refreshed at most once per run (and only when
# something is missing). Quiet unless something fails.
set -euo pipefail

PACKAGES=(
  # toolchain (ccache keeps rebuilds and the sanitizer builds short)
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev ccache
  # installing: manual pages from --help, the Debian package and its dependency scan
  help2man dpkg-dev fakeroot
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the keyboard library's compose parser, which checks the game's compose table
  libxkbcommon-dev
  # window, input, controller, audio output, message boxes
  libsdl2-dev
  # pictures and compression
  libpng-dev zlib1g-dev libjpeg62-turbo-dev libbz2-dev
  # online ranking over HTTPS
  libssl-dev ca-certificates
  # game text
  libfreetype-dev libfontconfig-dev fontconfig fonts-ipafont-gothic
  # MP3 and the movie
  libmpg123-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # compressed WAVE and MP3 writing for the data-set builder and the audio tool
  libsndfile1-dev
  # data-set builder helpers and frame checks
  python3
  # the story's voices, spoken by the data-set builder
  espeak-ng
  # ranking server (alrankd): HTTPS, password hashing, SQLite and PostgreSQL stores
  libcpp-httplib-dev libsodium-dev libsqlite3-dev libpq-dev postgresql
  # its leaderboard pages: templates, and the browser their tests load them in
  libkainjow-mustache-dev chromium
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1
  fi
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get update -qq >"$log" 2>&1; then
  cat "$log" >&2; echo "install-deps: apt-get update failed" >&2; exit 1
fi
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
  cat "$log" >&2; echo "install-deps: could not install: ${missing[*]}" >&2; exit 1
fi
