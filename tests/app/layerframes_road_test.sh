#!/usr/bin/env bash
# Frames laid over the photo, as a user lays them: velmora in a fresh program
# folder holding the frame material opens a generated 300 x 200 PNG photo.
# Frames > Masks by Alt+R and Down three times, Return, OK by Return, Ctrl+S:
# the saved file keeps the photo's size, is white (the default fill) at
# (2, 2) where the first mask is black, and shows the photo exactly at the
# centre. Then Frames > Frame Browser, the arrows to tile 2 and Return: the
# Simple Frames dialog shows; Esc closes it; F10 ends with status 0. A
# screenshot of the screen after each step is left in the build folder
# given as the second argument.
set -u
exe="$1" shots="$2"
. "$(dirname "$0")/road_lib.sh"
prepare_framing_road "$exe" Masks "$shots"

cat > "$dir/drive.sh" <<'DRIVE'
dir="$1" shots="$3"
. "$2"
cd "$dir"
start_and_find_window "$dir/velmora" "$dir/photo.png"
KEY_PAUSE=0.6
shot() { import -window root "$shots/layerframes_road_$1.png" > /dev/null 2>&1; }
shot opened
# The Frames menu opens on "Simple Borders"; Down three times reaches
# "Masks". Return shows the dialog, Return again is its OK.
sleep 1.1
keys_until_saved alt+r Down Down Down Return Return ctrl+s || { echo "Masks and Ctrl+S wrote nothing"; kill $pid; exit 1; }
cp "$dir/photo.png" "$dir/masks.png"
shot masks
# Up from "Simple Borders" wraps to "Undo Framing", once more "Frame Browser".
sleep 1.1
shown=""
for try in 1 2 3 4 5; do
  focus
  for k in alt+r Up Up Return; do xdotool key "$k" > /dev/null 2>&1; sleep 0.6; done
  for i in $(seq 1 20); do
    xdotool search --onlyvisible --name '^Frame Browser$' > /dev/null 2>&1 && { shown=1; break; }
    sleep 0.5
  done
  [ -n "$shown" ] && break
  xdotool key Escape Escape Escape > /dev/null 2>&1
done
[ -n "$shown" ] || { echo "the Frame Browser did not show"; kill $pid; exit 1; }
sleep 1.5
shot browser
for k in Right Right; do xdotool key "$k" > /dev/null 2>&1; sleep 0.6; done
shot browser_tile2
xdotool key Return > /dev/null 2>&1
tool=""
for i in $(seq 1 20); do
  tool=$(xdotool search --onlyvisible --name '^Simple Frames$' 2>/dev/null | head -1)
  [ -n "$tool" ] && break
  sleep 0.5
done
[ -n "$tool" ] || { echo "Simple Frames did not show after the Frame Browser"; shot failed; kill $pid; exit 1; }
sleep 1.5
shot simple_frames
xdotool key Escape > /dev/null 2>&1
for i in $(seq 1 20); do
  xdotool search --onlyvisible --name '^Simple Frames$' > /dev/null 2>&1 || break
  sleep 0.5
done
if xdotool search --onlyvisible --name '^Simple Frames$' > /dev/null 2>&1; then
  echo "Esc did not close Simple Frames"; kill $pid; exit 1
fi
shot closed
quit_with_f10 press_f10
DRIVE
under_xvfb bash "$dir/drive.sh" "$dir" "$(cd "$(dirname "$0")" && pwd)/road_lib.sh" "$shots"
status=$?
[ "$status" -eq 0 ] || { echo "velmora ended with status $status"; cat "$dir/log"; exit 1; }
/usr/bin/python3 - "$dir" <<'PY'
import sys
from PIL import Image
d = sys.argv[1]
photo = Image.open(d + "/original.png").convert("RGB")
masks = Image.open(d + "/masks.png").convert("RGB")
if masks.size != (300, 200):
    sys.exit("Masks saved %s, not 300 x 200" % (masks.size,))
if masks.getpixel((2, 2)) != (255, 255, 255):
    sys.exit("at (2, 2) the masked photo is %s, not the white fill" % (masks.getpixel((2, 2)),))
box = (130, 85, 170, 115)
if masks.crop(box).tobytes() != photo.crop(box).tobytes():
    sys.exit("the photo at the centre differs under the mask")
if masks.tobytes() == photo.tobytes():
    sys.exit("the mask left the photo as it was")
PY
