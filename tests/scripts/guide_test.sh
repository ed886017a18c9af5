#!/usr/bin/env bash
# Runs a guide of docs/ the way a reader follows it, so the guide stays true:
# every fenced block whose info string is "sh" is run (in order, in one
# shell, in a fresh folder), and every block whose info string is a language
# and a path ("als story/first.als") is first saved to that path. The build's
# game and tools are on PATH, as they are after installing.
#
#   guide_test.sh GUIDE.md BUILD_DIR
set -euo pipefail
guide=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=$(cd "$2" && pwd)
work=$(mktemp -d)
# AL_KEEP_GAME_RUNS keeps the folder for a look, as the game-run tests do.
if [ -n "${AL_KEEP_GAME_RUNS:-}" ]; then echo "guide_test: working in $work" >&2; else trap 'rm -rf "$work"' EXIT; fi

bin=$work/.bin
mkdir -p "$bin"
ln -s "$build" "$work/build"
ln -s "$build/game/amberlantern" "$bin/amberlantern"
for t in alpack alscript aldata alaudio alsave alrank; do ln -s "$build/tools/$t/$t" "$bin/$t"; done
# Where the guide copies the sample game from.
export AL_SAMPLE_GAME=$build/game

# The guide as one script: saved files become here-documents, shell blocks
# are copied as they stand, each announced on standard error.
script=$work/.guide.sh
awk -v q="'" '
  BEGIN { print "set -euo pipefail"; n = 0 }
  /^```/ && !inblock {
    info = substr($0, 4); split(info, w, " ")
    inblock = 1; n++
    if (w[1] == "sh") { kind = "sh"; printf "echo \"guide: block %d (line %d)\" >&2\n", n, NR }
    else if (w[2] != "") { kind = "file"; printf "mkdir -p \"$(dirname %s)\"\ncat > %s <<" q "GUIDE_EOF" q "\n", w[2], w[2] }
    else kind = "skip"
    next
  }
  /^```/ && inblock { if (kind == "file") print "GUIDE_EOF"; inblock = 0; next }
  inblock && kind != "skip" { print }
' "$guide" >"$script"

cd "$work"
PATH="$bin:/usr/bin:/bin" HOME="$work/home" XDG_RUNTIME_DIR="$work" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  bash "$script"
echo "guide_test: $(basename "$guide"): every command ran"
