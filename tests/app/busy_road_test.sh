#!/usr/bin/env bash
# A camera's photo framed as a user frames it, with the hourglass watched:
# velmora in a fresh program folder holding the frame material opens a
# 6000 x 4000 PNG made from a real photo. Frames > Simple Borders by Alt+R
# and Return, OK by Return, Ctrl+S; then Frames > Artistic Frames the same
# way, Ctrl+S. The on-screen backend writes each change of its override
# cursor to a report file (VELMORA_CURSOR_REPORT). Every key waits for the
# window it is meant for and for the program to be idle again (the report
# says "none"), however long the loaded machine takes, so no step depends
# on a time. Checked: each saved picture's size, its border pixels and the
# photo exact inside it; the hourglass shown during each tool's work and
# during each save, and given back at the end.
set -u
exe="$1" photo="$2"
. "$(dirname "$0")/road_lib.sh"
prepare_photo_road "$exe" "$photo"
[ -d "$dir/Super" ] || { echo "no frame material beside $exe"; exit 77; }
/usr/bin/python3 - "$dir/photo.png" "$dir/original.png" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB").resize((6000, 4000), Image.BICUBIC)
im.save(sys.argv[1], compress_level=1)
im.save(sys.argv[2], compress_level=1)
PY

cat > "$dir/drive.sh" <<'DRIVE'
dir="$1"
. "$2"
cd "$dir"
export VELMORA_CURSOR_REPORT="$dir/cursor.txt"
: > "$VELMORA_CURSOR_REPORT"
start_and_find_window "$dir/velmora" "$dir/photo.png"
lines() { wc -l < "$VELMORA_CURSOR_REPORT"; }
last() { tail -n 1 "$VELMORA_CURSOR_REPORT"; }
# Waits (at most ten minutes) until the program is idle: the report ends
# in "none" (or is empty) and stays so for two looks a second apart.
wait_idle() {
  local n=""
  for i in $(seq 1 600); do
    local now; now=$(lines)
    if [ -z "$(last)" ] || [ "$(last)" = none ]; then
      [ "$now" = "$n" ] && return 0
      n=$now
    else
      n=""
    fi
    sleep 1
  done
  echo "the program stayed busy"; kill $pid; exit 1
}
# Waits until a visible window named $1 exists (present) or none does.
wait_window() {
  for i in $(seq 1 600); do
    if xdotool search --onlyvisible --name "^$1\$" > /dev/null 2>&1; then
      [ "$2" = present ] && return 0
    else
      [ "$2" = gone ] && return 0
    fi
    sleep 1
  done
  echo "the window $1 is not $2"; kill $pid; exit 1
}
# Types the keys "${@:2}" into the focused window until the window $1 shows;
# a retry only when nothing at all happened (no new report line).
keys_until_window() {
  local name="$1"; shift
  for try in 1 2 3 4 5; do
    local before; before=$(lines)
    focus
    for k in "$@"; do xdotool key "$k" > /dev/null 2>&1; sleep 0.6; done
    for i in $(seq 1 30); do
      xdotool search --onlyvisible --name "^$name\$" > /dev/null 2>&1 && return 0
      [ "$(lines)" != "$before" ] && { wait_window "$name" present; return 0; }
      sleep 1
    done
    xdotool key Escape Escape Escape > /dev/null 2>&1
  done
  echo "$* did not open $name"; kill $pid; exit 1
}
# One framing tool: opened by "$@", its work waited for, OK by Return, the
# picture saved by Ctrl+S and kept as $name.png; the report lines of the
# tool's work and of the save are kept as $name.ok and $name.save.
tool() {
  local name="$1" title="$2"; shift 2
  wait_idle
  local start; start=$(lines)
  keys_until_window "$title" "$@"
  wait_idle
  local okfrom; okfrom=$(lines)
  # Return reaches the dialog's default button, OK.
  xdotool search --onlyvisible --name "^$title\$" windowfocus --sync > /dev/null 2>&1
  xdotool key Return > /dev/null 2>&1
  wait_window "$title" gone
  wait_idle
  tail -n +"$((start + 1))" "$VELMORA_CURSOR_REPORT" > "$dir/$name.ok"
  local before; before=$(stat -c %i.%Y.%s "$dir/photo.png")
  local savefrom; savefrom=$(lines)
  for try in 1 2 3 4 5; do
    focus
    xdotool key ctrl+s > /dev/null 2>&1
    for i in $(seq 1 30); do
      [ "$(lines)" != "$savefrom" ] && break
      sleep 1
    done
    [ "$(lines)" != "$savefrom" ] && break
  done
  wait_idle
  [ "$(stat -c %i.%Y.%s "$dir/photo.png")" != "$before" ] || { echo "Ctrl+S after $name wrote nothing"; kill $pid; exit 1; }
  tail -n +"$((savefrom + 1))" "$VELMORA_CURSOR_REPORT" > "$dir/$name.save"
  cp "$dir/photo.png" "$dir/$name.png"
}
# The Frames menu opens on its first item, "Simple Borders"; Up wraps to
# the last item, "Undo Framing", then passes "Frame Browser" to reach
# "Artistic Frames".
tool simple "Simple Borders" alt+r Return
tool artistic "Artistic Frames" alt+r Up Up Up Return
quit_with_f10 press_f10
DRIVE
under_xvfb bash "$dir/drive.sh" "$dir" "$(cd "$(dirname "$0")" && pwd)/road_lib.sh"
status=$?
[ "$status" -eq 0 ] || { echo "velmora ended with status $status"; cat "$dir/log"; exit 1; }
/usr/bin/python3 - "$dir" <<'PY'
import sys
from PIL import Image
d = sys.argv[1]
photo = Image.open(d + "/original.png").convert("RGB")
def region_equal(im, at):
    return im.crop((at, at, at + 6000, at + 4000)).tobytes() == photo.tobytes()
def busy(name):
    seen = open("%s/%s" % (d, name)).read().split()
    return "WaitCursor" in seen and seen[-1] == "none"
# Border 500 = round(6000 / 12), inner border 36 = round(500 / 14).
simple = Image.open(d + "/simple.png").convert("RGB")
if simple.size != (7000, 5000):
    sys.exit("Simple Borders saved %s, not 7000 x 5000" % (simple.size,))
for p in [(5, 5), (6990, 4990), (3500, 200), (200, 2500)]:
    if simple.getpixel(p) != (0, 128, 255):
        sys.exit("the margin at %s is %s, not (0, 128, 255)" % (p, simple.getpixel(p)))
for p in [(464, 464), (499, 2500), (6535, 4535), (3500, 4500)]:
    if simple.getpixel(p) != (255, 255, 255):
        sys.exit("the inner border at %s is %s, not white" % (p, simple.getpixel(p)))
if simple.getpixel((463, 463)) != (0, 128, 255):
    sys.exit("the inner border reaches (463, 463)")
if not region_equal(simple, 500):
    sys.exit("the photo inside the simple border differs")
del simple
# Frame 600 = round(10 % of 6000), around the unframed photo.
artistic = Image.open(d + "/artistic.png").convert("RGB")
if artistic.size != (7200, 5200):
    sys.exit("Artistic Frames saved %s, not 7200 x 5200" % (artistic.size,))
if not region_equal(artistic, 600):
    sys.exit("the photo inside the artistic frame differs")
for box in [(0, 0, 7200, 600), (0, 4600, 7200, 5200), (0, 0, 600, 5200), (6600, 0, 7200, 5200)]:
    if len(artistic.crop(box).resize((240, 40)).getcolors(1 << 20)) < 10:
        sys.exit("the artistic frame's edge %s shows no moulding" % (box,))
for name in ["simple.ok", "simple.save", "artistic.ok", "artistic.save"]:
    if not busy(name):
        sys.exit("no hourglass, or one not given back, during %s: %s" % (name, open(d + "/" + name).read().split()))
if open(d + "/cursor.txt").read().split()[-1] != "none":
    sys.exit("the hourglass stays at the end")
PY
