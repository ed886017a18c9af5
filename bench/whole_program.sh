#!/bin/sh
# Whole-program figures on the demonstration screen: time from process start
# to the first presented frame, peak resident memory, and the CPU share while
# idling in the 30 fps mode and in the full mode.
#   bench/whole_program.sh [GAME_DIR] [SECONDS]
# GAME_DIR holds amberlantern and its data (default build/game).
set -eu
dir=${1:-build/game}
secs=${2:-20}
exe="$dir/amberlantern"
[ -x "$exe" ] || { echo "no $exe" >&2; exit 1; }
ticks=$((secs * 30))

run() {  # $1 = FPSMode value
    ini="$dir/AL.ini"
    backup=""
    if [ -f "$ini" ]; then backup=$(mktemp); cp "$ini" "$backup"; fi
    printf '[AL]\r\nFPSMode=%s\r\nWindowMode=ON\r\n' "$1" > "$ini"
    out=$(mktemp)
    /usr/bin/time -f "%e %U %S %M" -o "$out" "$exe" --headless --run-ticks "$ticks" >/dev/null 2>&1 || true
    read -r wall user sys rss < "$out"
    share=$(echo "scale=2; ($user + $sys) * 100 / $wall" | bc)
    echo "FPSMode=$1: wall ${wall}s, CPU ${share}% of one core, peak RSS $((rss / 1024)) MB"
    rm -f "$out"
    if [ -n "$backup" ]; then mv "$backup" "$ini"; else rm -f "$ini"; fi
}

# First frame: a run that closes after one tick.
start=$(date +%s%N)
"$exe" --headless --run-ticks 1 >/dev/null 2>&1 || true
end=$(date +%s%N)
echo "start to first tick and exit: $(( (end - start) / 1000000 )) ms"
run 1
run 2
