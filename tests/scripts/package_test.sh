#!/usr/bin/env bash
# The Debian package as a player gets it: made by CPack from the build
# folder, unpacked into a temporary root, checked for its files and
# dependencies, and the game started headless from there by a user who may
# not write the data folder (its settings then go to its own data folder).
#
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
fail() { echo "package_test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$tmp"/out/*.deb)
dpkg-deb -x "$deb" "$tmp/root"
root=$tmp/root

for f in usr/games/amberlantern usr/share/games/amberlantern/AL.pak usr/share/games/amberlantern/BGM/Track01.bgm \
         usr/share/applications/amberlantern.desktop usr/share/icons/hicolor/48x48/apps/amberlantern.png \
         usr/share/icons/hicolor/256x256/apps/amberlantern.png usr/share/man/man6/amberlantern.6.gz \
         usr/share/man/man1/alpack.1.gz usr/share/man/man1/alscript.1.gz usr/share/man/man8/alrankd.8.gz \
         usr/bin/alpack usr/bin/alscript usr/bin/aldata usr/bin/alaudio usr/bin/alsave usr/bin/alrank \
         usr/sbin/alrankd usr/share/doc/amberlantern/README.md; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
# Nothing a run in the build folder leaves behind.
if find "$root/usr/share/games/amberlantern" -maxdepth 1 \( -name '*.sav' -o -name 'AL.ini' -o -name '*.png' \) | grep -q .; then
  fail "the package holds settings, saves or captures"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for d in libsdl2 fonts-ipafont-gothic libavcodec libswresample libfreetype; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/amberlantern.desktop"
fi

# The game, started from elsewhere, finds its data beside it in share/games.
home=$tmp/home
mkdir -p "$home" "$tmp/run" "$tmp/caps" "$tmp/cwd"
printf '90 capture title.png\n' >"$tmp/input.txt"
data=$root/usr/share/games/amberlantern
run=()
if [ "$(id -u)" -eq 0 ]; then
  # root may write anywhere: run as nobody, for whom the data folder is read-only.
  chown -R nobody "$home" "$tmp/run" "$tmp/caps"
  run=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  chmod -R a-w "$data"
fi
chmod 700 "$tmp/run"
status=0
(cd "$tmp/cwd" && "${run[@]}" env -i HOME="$home" XDG_RUNTIME_DIR="$tmp/run" SDL_VIDEODRIVER=dummy \
    SDL_AUDIODRIVER=dummy PATH=/usr/bin:/bin "$root/usr/games/amberlantern" --headless --virtual-clock \
    --run-ticks 120 --input "$tmp/input.txt" --capture-dir "$tmp/caps") >"$tmp/game.log" 2>&1 || status=$?
[ "$(id -u)" -eq 0 ] || chmod -R u+w "$data"
[ $status -eq 0 ] || { cat "$tmp/game.log" >&2; fail "the installed game ended with status $status"; }
[ -s "$tmp/caps/title.png" ] || { cat "$tmp/game.log" >&2; fail "no capture of the title"; }
[ -f "$home/.local/share/amberlantern/AL.ini" ] || { cat "$tmp/game.log" >&2; fail "no AL.ini in the user's data folder"; }
if find "$data" -newer "$tmp/input.txt" -type f | grep -q .; then
  fail "the game wrote into its data folder: $(find "$data" -newer "$tmp/input.txt" -type f)"
fi
echo "package_test: $(basename "$deb") ok ($(du -h "$deb" | cut -f1))"
