#!/usr/bin/env bash
# scripts/check-layers.sh on small trees that hold the real library table
# (docs/architecture.md): a clean tree passes; one include up or across the
# graph, or one OS call outside platform/, fails and is named by file and
# line; and the checkout itself passes.
# usage: check_layers_test.sh SOURCE_DIR
set -uo pipefail
src=$(cd "$1" && pwd)
check="$src/scripts/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A tree with the real table and one file per entry of "path:line".
make_tree() {
    local dir="$work/$1"
    shift
    mkdir -p "$dir/docs"
    cp "$src/docs/architecture.md" "$dir/docs/"
    for entry in "$@"; do
        local path=${entry%%:*} text=${entry#*:}
        mkdir -p "$dir/$(dirname "$path")"
        printf '%s\n' "$text" >> "$dir/$path"
    done
    echo "$dir"
}

# expect NAME STATUS PATTERN ENTRY...: the check's exit status, and a line of
# its error output matching PATTERN (empty: no output at all).
expect() {
    local name=$1 want=$2 pattern=$3
    shift 3
    local dir err status
    dir=$(make_tree "$name" "$@")
    err=$("$check" "$dir" 2>&1 >/dev/null)
    status=$?
    [ "$status" -eq "$want" ] || fail "$name: status $status, expected $want; output: $err"
    if [ -z "$pattern" ]; then
        [ -z "$err" ] || fail "$name: unexpected output: $err"
    elif ! grep -qE -- "$pattern" <<<"$err"; then
        fail "$name: no line matching '$pattern' in: $err"
    fi
}

# Downward includes of every kind pass: a library from the one right below,
# from one it reaches through another, its own headers, system headers,
# and a program folder (tools/) from anything.
expect clean 0 "" \
    'engine/util/rect.h:#include <cstdint>' \
    'platform/window.h:#include "engine/util/rect.h"' \
    'engine/archive/pack.h:#include "platform/window.h"' \
    'app/game_form.cpp:#include "engine/util/rect.h"' \
    'app/game_form.cpp:#include "menus/title_menu.h"' \
    'app/main/main.cpp:#include "app/game_form.h"' \
    'menus/title_menu.h:#include "netrank/https_client.h"' \
    'menus/title_menu.h:#include "performance/music_play.h"' \
    'tools/alpack/main.cpp:#include "app/game_form.h"' \
    'persist/settings.cpp:#include "persist/settings.h"'

# One include up the graph fails, named by file and line.
expect upward 1 '^engine/util/rect\.cpp:2: includes "platform/window\.h" of al_platform' \
    'engine/util/rect.cpp:#include "engine/util/rect.h"' \
    'engine/util/rect.cpp:#include "platform/window.h"'

# Across: two libraries that do not link each other.
expect across 1 '^netrank/https_client\.cpp:1: includes "performance/music_play\.h" of al_performance' \
    'netrank/https_client.cpp:#include "performance/music_play.h"'

# The sub-folders of engine/ are libraries of their own: panels sit above raster.
expect sibling 1 '^engine/raster/bits\.h:1: includes "engine/panels/panel\.h" of al_panels' \
    'engine/raster/bits.h:#include "engine/panels/panel.h"'

# The first check still holds: an OS call outside platform/.
expect oscall 1 '^persist/settings\.cpp:1: OS call getenv\(\) outside platform/' \
    'persist/settings.cpp:const char* h = getenv("HOME");'

# Without the table there is nothing to check against: that fails too.
dir=$(make_tree notable 'persist/settings.cpp:#include "persist/settings.h"')
rm "$dir/docs/architecture.md"
"$check" "$dir" >/dev/null 2>&1 && fail "notable: passed without docs/architecture.md"

# The checkout itself keeps its layers.
out=$("$check" 2>&1) || fail "checkout: $out"

[ "$failures" -eq 0 ] || exit 1
echo "check-layers: all cases passed"
