#!/usr/bin/env bash
# The program as a user runs it, with the system clipboard. Another program
# (xclip) holds a PNG on the clipboard before velmora starts: velmora opens
# a PNG photo named on its command line, Edit > "Paste As New" pastes the
# held PNG and Save As saves it: the saved file holds that PNG's pixels.
# F10, typed once right after the Save As dialog closed with the pointer
# away from the window, ends it. Then velmora starts again on the photo and
# Ctrl+C copies it: the clipboard gives the photo's pixels as a PNG, exactly.
set -u
exe="$1" photo="$2"
. "$(dirname "$0")/road_lib.sh"
command -v xclip > /dev/null || missing_peer xclip
prepare_photo_road "$exe" "$photo"

# The picture another program puts on the clipboard: a corner of the photo,
# mirrored, so it differs from the photo itself.
/usr/bin/python3 - "$dir/original.png" "$dir/other.png" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
im.crop((0, 0, min(im.width, 97), min(im.height, 61))).transpose(Image.Transpose.FLIP_LEFT_RIGHT).save(sys.argv[2])
PY

lib="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/road_lib.sh"
cat > "$dir/drive.sh" <<'DRIVE'
dir="$1" lib="$2"
. "$lib"
cd "$dir"
# Another program's picture on the clipboard before the start.
xclip -selection clipboard -t image/png -i "$dir/other.png"
start_and_find_window "$dir/velmora" "$dir/photo.png"
sleep 1.1
# Edit by its mnemonic; Up from the top wraps to its last item, "Paste As
# New" (the photo is unchanged: the save prompt comes only on a second try,
# and is answered No); then Save As through Ctrl+S (the pasted picture has
# no name): the name typed into the file dialog, saved as a bitmap.
saved=""
for try in 1 2 3 4 5; do
  focus
  for k in alt+e Up Return n; do xdotool key "$k" > /dev/null 2>&1; sleep 0.5; done
  sleep 1
  xdotool key ctrl+s > /dev/null 2>&1
  sleep 2
  xdotool type --delay 30 "$dir/pasted" > /dev/null 2>&1
  sleep 0.5
  xdotool key Return > /dev/null 2>&1
  for i in $(seq 1 20); do
    ls "$dir"/pasted*.bmp > /dev/null 2>&1 && { saved=yes; break; }
    sleep 0.5
  done
  [ -n "$saved" ] && break
  xdotool key Escape Escape Escape > /dev/null 2>&1
done
[ -n "$saved" ] || { echo "Paste As New and Save As wrote nothing"; kill $pid; exit 1; }
sleep 1
quit_with_one_f10
status=$?
[ "$status" -eq 0 ] || { echo "velmora ended with status $status"; exit "$status"; }

# The clipboard holds text only, so that the picture read back below can
# come only from velmora.
printf 'text' | xclip -selection clipboard -i
start_and_find_window "$dir/velmora" "$dir/photo.png"
sleep 1.1
# Ctrl+C until the clipboard gives a PNG.
copied=""
for try in 1 2 3 4 5; do
  focus
  xdotool key ctrl+c > /dev/null 2>&1
  for i in $(seq 1 10); do
    if xclip -selection clipboard -t image/png -o > "$dir/copied.png" 2> /dev/null &&
      [ "$(head -c 4 "$dir/copied.png" | tail -c 3)" = PNG ]; then
      copied=yes
      break
    fi
    sleep 0.5
  done
  [ -n "$copied" ] && break
done
[ -n "$copied" ] || { echo "Ctrl+C put no picture on the clipboard"; kill $pid; exit 1; }
sleep 1
# Copy marked the photo changed: F10 asks to save, answered No.
f10_without_saving() {
  press_f10
  sleep 1
  xdotool key n > /dev/null 2>&1
}
quit_with_f10 f10_without_saving
DRIVE
under_xvfb bash "$dir/drive.sh" "$dir" "$lib"
status=$?
[ "$status" -eq 0 ] || { echo "velmora ended with status $status"; cat "$dir/log"; exit 1; }

/usr/bin/python3 - "$dir/original.png" "$dir/copied.png" "$dir/other.png" "$dir" <<'PY'
import glob, sys
from PIL import Image
original, copied, other = (Image.open(p).convert("RGB") for p in sys.argv[1:4])
def same(a, b, what):
    if a.size != b.size:
        sys.exit("%s is %s, expected %s" % (what, a.size, b.size))
    if a.tobytes() != b.tobytes():
        sys.exit("%s differs in %d channel values" % (what, sum(1 for x, y in zip(a.tobytes(), b.tobytes()) if x != y)))
same(copied, original, "the copied picture")
saved = sorted(glob.glob(sys.argv[4] + "/pasted*.bmp"))
same(Image.open(saved[0]).convert("RGB"), other, "the pasted and saved picture")
PY
