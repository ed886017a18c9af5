#!/bin/sh
# Whole-program figures on the title screen (with its music playing): time from process start
# to the first presented frame, peak resident memory, and the CPU share while
# idling in the 30 fps mode and in the full mode; the same idle share on the
# story's screen at a click wait.
#   bench/whole_program.sh [GAME_DIR] [SECONDS]
# GAME_DIR holds amberlantern and its data (default build/game). The runs are
# on the real clock; the program is copied with its data into a scratch
# directory so the settings file and the instance lock of GAME_DIR are left
# alone.
#
# Two sets of figures, one beside the other:
#   headless      the in-memory window (no window system at all);
#   window        a real window at scale 1 on a virtual X display (Xvfb),
#                 shown through the window's own surface (no GPU context);
#   full screen   the same display in full screen, through the renderer.
# The windowed sets need Xvfb and are skipped without it. A virtual display
# comes without the desktop's services, so those runs get stand-ins: sound
# goes to SDL's dummy output (without a sound server the game would stop at
# its sound set-up message; set SDL_AUDIODRIVER to measure a real one), and
# without a session bus the bus library is told not to try starting one (a
# fork and exec at every start that a desktop never pays). Xvfb runs with
# -noreset: a desktop's display server keeps running between clients, while
# by default Xvfb starts itself anew whenever its last client leaves (its
# keymap compiled again, its screen memory made afresh), which would land on
# the next run's first frame. Xvfb has no window manager either, so "full
# screen" stays a 640x480 window, drawn through the renderer all the same.
set -eu
src=${1:-build/game}
secs=${2:-20}
[ -x "$src/amberlantern" ] || { echo "no $src/amberlantern" >&2; exit 1; }
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
cp -r "$src"/. "$work"/
rm -f "$work/AL.ini"
# Without the opening movie the title comes at once (the movie has its own
# figures: bench/movie_cpu.sh).
rm -f "$work/ALOP.mpg"
exe="$work/amberlantern"
export XDG_RUNTIME_DIR="$work"

now_ns() { date +%s%N; }

# settings FPSMODE WINDOWMODE: the settings file of the next run (empty
# FPSMODE: the game's default).
settings() {
    rm -f "$work/AL.ini"
    {
        printf '[AL]\r\n'
        [ -z "$1" ] || printf 'FPSMode=%s\r\n' "$1"
        printf 'WindowMode=%s\r\n' "$2"
    } > "$work/AL.ini"
}

# launch MODE ARGS...: starts the program in MODE (headless, window or
# full) in the background; its process id is left in $pid.
launch() {
    mode=$1
    shift
    if [ "$mode" = headless ]; then
        "$exe" --headless "$@" >/dev/null 2>&1 &
    else
        DISPLAY="$display" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" WAYLAND_DISPLAY= \
            DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-disabled:}" "$exe" "$@" >/dev/null 2>&1 &
    fi
    pid=$!
}

windowmode() { if [ "$1" = full ]; then echo OFF; else echo ON; fi; }

# Start to first frame: the program writes the wall-clock time of its first
# present to AL_FIRST_PRESENT_FILE. Best of five runs (cold caches aside).
first_frame() {  # $1 = mode, $2 = its label
    settings "" "$(windowmode "$1")"
    [ "$1" != headless ] || rm -f "$work/AL.ini"  # headless: the default settings
    best=""
    for i in 1 2 3 4 5; do
        # A start finds the display server idle, as on a desktop: right
        # after the previous run it is still tearing that client down.
        sleep 1
        stamp="$work/first_present"
        rm -f "$stamp"
        start=$(now_ns)
        export AL_FIRST_PRESENT_FILE="$stamp"
        launch "$1" --run-ticks 3
        unset AL_FIRST_PRESENT_FILE
        wait "$pid" || true
        if [ -s "$stamp" ]; then
            ms=$(( ($(cat "$stamp") - start) / 1000000 ))
            if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
        fi
    done
    echo "$2: start to first presented frame: ${best:-none} ms (best of 5; target 100 ms)"
    rm -f "$work/AL.ini"
}

# Idle: the title screen with nothing happening but its music. The process's
# user and system time are sampled from /proc once start-up and the title's
# opening transition are over (5 s in) and
# again SECONDS later; peak resident memory is the run's high-water mark.
# Windowed runs also say whether a GL driver was loaded into the process.
clk=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
run() {  # $1 = mode, $2 = its label, $3 = FPSMode value, $4 = its name
    settings "$3" "$(windowmode "$1")"
    launch "$1" --run-ticks $(((secs + 7) * 30))
    sleep 5
    t0=$(cpu_ticks "$pid")
    sleep "$secs"
    t1=$(cpu_ticks "$pid")
    rss=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    gl=""
    if [ "$1" != headless ]; then
        if grep -Eq 'libGL|libEGL|/dri/' "/proc/$pid/maps"; then gl=", GL driver loaded"; else gl=", no GL driver"; fi
    fi
    wait "$pid" || true
    share=$(echo "scale=2; ($t1 - $t0) * 100 / ($clk * $secs)" | bc)
    echo "$2: $4 idle over ${secs}s: CPU ${share}% of one core (target 1.5%), peak RSS $((rss / 1024)) MB (target 40 MB)$gl"
    rm -f "$work/AL.ini"
}

# Playing: the densest generated song ("AL03") in auto-play, headless on the
# real clock, sampled for 10 s once the curtain is up and the music runs
# (the opening takes about 3 s).
playing() {  # $1 = FPSMode value, $2 = its name
    settings "$1" ON
    launch headless --song AL03 --auto
    sleep 5
    t0=$(cpu_ticks "$pid")
    sleep 10
    t1=$(cpu_ticks "$pid")
    rss=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    kill "$pid" 2>/dev/null || true
    wait "$pid" || true
    share=$(echo "scale=2; ($t1 - $t0) * 100 / ($clk * 10)" | bc)
    echo "headless: playing AL03 (auto), $2, over 10s: CPU ${share}% of one core (target 5%), peak RSS $((rss / 1024)) MB"
    rm -f "$work/AL.ini"
}

# The story at rest: a line shown and its click wait (the wait mark
# blinking), started with --scene from a scene compiled here, sampled like
# the title's idle figure. Needs alscript beside the game's build folder.
story_idle() {  # $1 = FPSMode value, $2 = its name
    alscript="$(dirname "$src")/tools/alscript/alscript"
    if [ ! -x "$alscript" ]; then
        echo "headless: story at a click wait: skipped (no $alscript)"
        return
    fi
    if [ ! -d "$work/Script_pak" ]; then
        printf 'script 1\nscene benchidle\n    textspeed 0\n    text "待っている。"\n    click\n    end\n' \
            > "$work/bench.als"
        rm -f "$work/Script.pak"
        "$alscript" compile "$work/bench.als" -o "$work/Script_pak" >/dev/null
    fi
    settings "$1" ON
    launch headless --scene benchidle --run-ticks $(((secs + 7) * 30))
    sleep 5
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "headless: story at a click wait: skipped (the story did not start)"
        return
    fi
    t0=$(cpu_ticks "$pid")
    sleep "$secs"
    t1=$(cpu_ticks "$pid")
    wait "$pid" || true
    share=$(echo "scale=2; ($t1 - $t0) * 100 / ($clk * $secs)" | bc)
    echo "headless: story at a click wait, $2, idle over ${secs}s: CPU ${share}% of one core (target: the title's idle figure)"
    rm -f "$work/AL.ini"
}

first_frame headless "headless"
run headless "headless" 1 "30 fps mode"
run headless "headless" 2 "full mode"
story_idle 1 "30 fps mode"
story_idle 2 "full mode"
playing 1 "30 fps mode"
playing 2 "full mode"

# A virtual display on a free display number (Xvfb picks it and reports it
# once it accepts connections).
display=""
if command -v Xvfb >/dev/null 2>&1; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for i in $(seq 50); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -s "$work/display" ]; then display=":$(head -n 1 "$work/display")"; fi
fi
if [ -z "$display" ]; then
    echo "window, full screen: skipped (no Xvfb to give them a display)"
    exit 0
fi
first_frame window "window (scale 1)"
run window "window (scale 1)" 1 "30 fps mode"
run window "window (scale 1)" 2 "full mode"
first_frame full "full screen (renderer)"
run full "full screen (renderer)" 1 "30 fps mode"
