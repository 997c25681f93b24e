#!/usr/bin/env bash
# Borders painted into the picture, as a user makes them: velmora in a fresh
# program folder holding the frame material opens a generated 300 x 200 PNG
# photo. Frames > Simple Borders by Alt+R and Return, OK by Return, Ctrl+S:
# the saved file has grown by the default border of 25 pixels (blue
# margin, a 2-pixel white inner border, the photo exact). Then Relief
# Borders (the photo keeps its size, its inside exact, the top edge lighter
# and the bottom edge darker), Artistic Frames (the first corner tile at 10 %:
# the photo exact inside a 30-pixel frame) and Undo Framing (the photo
# exact), each saved
# and checked; F10 ends with status 0. A screenshot of the screen after each
# step is left in the build folder given as the third argument.
set -u
exe="$1" shots="$2"
. "$(dirname "$0")/road_lib.sh"
prepare_framing_road "$exe" Patterns "$shots"

cat > "$dir/drive.sh" <<'DRIVE'
dir="$1" shots="$3"
. "$2"
cd "$dir"
start_and_find_window "$dir/velmora" "$dir/photo.png"
KEY_PAUSE=0.6
shot() { import -window root "$shots/framing_road_$1.png" > /dev/null 2>&1; }
step() {
  local name="$1"; shift
  sleep 1.1
  keys_until_saved "$@" || { echo "$name and Ctrl+S wrote nothing"; kill $pid; exit 1; }
  cp "$dir/photo.png" "$dir/$name.png"
  shot "$name"
}
# The Frames menu opens on its first item, "Simple Borders"; Down reaches
# "Relief Borders"; Up wraps to the last item, "Undo Framing", then passes
# "Frame Browser" to reach "Artistic Frames".
step simple alt+r Return Return ctrl+s
step relief alt+r Down Return Return ctrl+s
step artistic alt+r Up Up Up Return Return ctrl+s
step undo alt+r Up Return ctrl+s
press_f10() {
  focus
  xdotool key F10 > /dev/null 2>&1
}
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
def load(name):
    return Image.open("%s/%s.png" % (d, name)).convert("RGB")
def region_equal(im, box, at):
    return im.crop((at[0], at[1], at[0] + box[2] - box[0], at[1] + box[3] - box[1])).tobytes() == photo.crop(box).tobytes()
simple = load("simple")
if simple.size != (350, 250):
    sys.exit("Simple Borders saved %s, not 350 x 250" % (simple.size,))
if simple.getpixel((5, 5)) != (0, 128, 255):
    sys.exit("the margin at (5, 5) is %s, not (0, 128, 255)" % (simple.getpixel((5, 5)),))
if simple.getpixel((24, 24)) != (255, 255, 255):
    sys.exit("the inner border at (24, 24) is %s, not white" % (simple.getpixel((24, 24)),))
if not region_equal(simple, (0, 0, 300, 200), (25, 25)):
    sys.exit("the photo inside the simple border differs")
relief = load("relief")
if relief.size != photo.size:
    sys.exit("Relief Borders saved %s, not %s" % (relief.size, photo.size))
if not region_equal(relief, (9, 9, 291, 191), (9, 9)):
    sys.exit("the photo inside the relief differs")
def mean(im, box):
    px = list(im.crop(box).getdata())
    return sum(sum(p) for p in px) / len(px)
if not mean(relief, (20, 0, 280, 1)) > mean(photo, (20, 0, 280, 1)):
    sys.exit("the relief's top edge is not lighter than the photo")
if not mean(relief, (20, 199, 280, 200)) < mean(photo, (20, 199, 280, 200)):
    sys.exit("the relief's bottom edge is not darker than the photo")
artistic = load("artistic")
if artistic.size != (360, 260):
    sys.exit("Artistic Frames saved %s, not 360 x 260" % (artistic.size,))
if not region_equal(artistic, (0, 0, 300, 200), (30, 30)):
    sys.exit("the photo inside the artistic frame differs")
if len(set(artistic.crop((0, 0, 360, 30)).getdata())) < 10:
    sys.exit("the artistic frame's top edge shows no moulding")
undo = load("undo")
if undo.tobytes() != photo.tobytes() or undo.size != photo.size:
    sys.exit("after Undo Framing the saved file is not the photo")
PY
