#!/bin/sh
# Whole-program figures on the title screen (with its music playing): time from process start
# to the first presented frame, peak resident memory, and the CPU share while
# idling in the 30 fps mode and in the full mode.
#   bench/whole_program.sh [GAME_DIR] [SECONDS]
# GAME_DIR holds amberlantern and its data (default build/game). The runs are
# headless on the real clock; the program is copied with its data into a
# scratch directory so the settings file and the instance lock of GAME_DIR
# are left alone.
set -eu
src=${1:-build/game}
secs=${2:-20}
[ -x "$src/amberlantern" ] || { echo "no $src/amberlantern" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src"/. "$work"/
rm -f "$work/AL.ini"
exe="$work/amberlantern"
export XDG_RUNTIME_DIR="$work"

now_ns() { date +%s%N; }

# Start to first frame: the program writes the wall-clock time of its first
# present to AL_FIRST_PRESENT_FILE. Best of five runs (cold caches aside).
best=""
for i in 1 2 3 4 5; do
    stamp="$work/first_present"
    rm -f "$stamp"
    start=$(now_ns)
    AL_FIRST_PRESENT_FILE="$stamp" "$exe" --headless --run-ticks 3 >/dev/null 2>&1 || true
    if [ -s "$stamp" ]; then
        ms=$(( ($(cat "$stamp") - start) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    fi
done
echo "start to first presented frame: ${best:-none} ms (best of 5; target 100 ms)"

# Idle: the title screen with nothing happening but its music. The process's
# user and system time are sampled from /proc once start-up and the title's
# opening transition are over (5 s in) and
# again SECONDS later; peak resident memory is the run's high-water mark.
clk=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
run() {  # $1 = FPSMode value, $2 = its name
    printf '[AL]\r\nFPSMode=%s\r\nWindowMode=ON\r\n' "$1" > "$work/AL.ini"
    "$exe" --headless --run-ticks $(((secs + 7) * 30)) >/dev/null 2>&1 &
    pid=$!
    sleep 5
    t0=$(cpu_ticks "$pid")
    sleep "$secs"
    t1=$(cpu_ticks "$pid")
    rss=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    wait "$pid" || true
    share=$(echo "scale=2; ($t1 - $t0) * 100 / ($clk * $secs)" | bc)
    echo "$2 idle over ${secs}s: CPU ${share}% of one core (target 1.5%), peak RSS $((rss / 1024)) MB (target 40 MB)"
    rm -f "$work/AL.ini"
}
run 1 "30 fps mode"
run 2 "full mode"
