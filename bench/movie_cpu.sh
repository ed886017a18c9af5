#!/bin/sh
# The whole program's CPU share while the opening movie plays on the real
# clock (target: under 25 % of one core).
#   bench/movie_cpu.sh [GAME_DIR]
# GAME_DIR holds amberlantern, its data and "ALOP.mpg" (default build/game).
# The program runs headless (the in-memory window; its sound mixed into the
# null output on the timer) from a scratch copy of GAME_DIR, so the settings
# file and the instance lock there are left alone. The process's user and
# system time are sampled from /proc from 2 s to 10 s after the start: the
# movie (12 s) starts about a second in, so the span holds nothing else.
set -eu
src=${1:-build/game}
[ -x "$src/amberlantern" ] || { echo "no $src/amberlantern" >&2; exit 1; }
[ -f "$src/ALOP.mpg" ] || { echo "no $src/ALOP.mpg" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src"/. "$work"/
rm -f "$work/AL.ini"
export XDG_RUNTIME_DIR="$work"
clk=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
"$work/amberlantern" --headless --run-ticks 420 >/dev/null 2>&1 &
pid=$!
sleep 2
t0=$(cpu_ticks "$pid")
sleep 8
t1=$(cpu_ticks "$pid")
rss=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
wait "$pid" || true
share=$(echo "scale=2; ($t1 - $t0) * 100 / ($clk * 8)" | bc)
echo "headless: opening movie over 8s: CPU ${share}% of one core (target 25%), peak RSS $((rss / 1024)) MB"
