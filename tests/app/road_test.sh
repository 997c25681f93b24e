#!/usr/bin/env bash
# The program as a user starts it. "road": under a virtual X display,
# velmora in a fresh program folder opens the photo named on its command
# line, shows it, and F10 ends it with status 0 after writing its three
# state files. "nodisplay": with no display at all it says so in one line,
# fails, and writes nothing.
set -u
mode="$1" exe="$2" photo="${3:-}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$exe" "$dir/velmora"

if [ "$mode" = nodisplay ]; then
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$dir/velmora" "$photo" > "$dir/../velmora-out.$$" 2>&1)
  status=$?
  out=$(cat "$dir/../velmora-out.$$"); rm -f "$dir/../velmora-out.$$" "$dir/velmora"
  [ "$status" -ne 0 ] || { echo "status 0 without a display"; exit 1; }
  [ "$(grep -c '^No display:' <<< "$out")" -eq 1 ] || { echo "expected one No display line: $out"; exit 1; }
  [ "$(wc -l <<< "$out")" -eq 1 ] || { echo "more than one line: $out"; exit 1; }
  [ -z "$(ls -A "$dir")" ] || { echo "files written:"; ls -A "$dir"; exit 1; }
  exit 0
fi

. "$(dirname "$0")/road_lib.sh"
copy_material "$exe" "$dir"
for tool in xvfb-run xdotool import /usr/bin/python3; do
  command -v "$tool" > /dev/null || missing_peer "$tool"
done
[ -f "$photo" ] || { echo "the photo is missing: $photo"; exit 77; }

cat > "$dir/drive.sh" <<'DRIVE'
dir="$1" photo="$2"
. "$3"
start_and_find_window "$dir/velmora" "$photo"
# The X server may refuse a grab or a focus change for a moment: both steps
# are tried again, and a program that does not end is stopped, so the test
# fails instead of hanging.
# A loaded machine can take many seconds to map and paint the window.
for i in $(seq 1 30); do
  import -window "$win" "$dir/shot.png" 2> "$dir/import.err" && break
  sleep 1
done
[ -f "$dir/shot.png" ] || { echo "no picture of the window:"; cat "$dir/import.err"; kill $pid; wait $pid; exit 1; }
press_f10() {
  xdotool windowactivate --sync "$win" > /dev/null 2>&1
  xdotool key --window "$win" F10 > /dev/null 2>&1
}
quit_with_f10 press_f10
DRIVE
under_xvfb bash "$dir/drive.sh" "$dir" "$photo" "$(cd "$(dirname "$0")" && pwd)/road_lib.sh"
status=$?
[ "$status" -eq 0 ] || { echo "velmora ended with status $status"; cat "$dir/log"; exit 1; }
for f in CForm.atp View.atp Dirs.lst; do
  [ -f "$dir/$f" ] || { echo "$f was not written"; exit 1; }
done
[ "$(stat -c %s "$dir/CForm.atp")" -eq 56 ] || { echo "CForm.atp is not 56 bytes"; exit 1; }
# The photo's pixels are on the screen: some place of the window shows it.
/usr/bin/python3 - "$dir/shot.png" "$photo" <<'PY'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
photo = Image.open(sys.argv[2]).convert("RGB")
s, p = shot.load(), photo.load()
W, H = shot.size
w, h = photo.size
grid = [(x, y) for y in range(0, h, 7) for x in range(0, w, 7)]
for y in range(1, H - h + 1):
    for x in range(1, W - w + 1):
        if s[x - 1, y] == s[x, y - 1] and s[x, y] != s[x - 1, y]:
            diff = sum(abs(a - b) for (gx, gy) in grid for a, b in zip(s[x + gx, y + gy], p[gx, gy]))
            if diff / (3 * len(grid)) < 4:
                sys.exit(0)
print("the photo is not on the screen")
sys.exit(1)
PY
