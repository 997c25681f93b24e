#!/usr/bin/env bash
# The program as a user runs it: velmora in a fresh program folder opens a
# PNG photo named on its command line; Effects > Invert is chosen with the
# keyboard and Ctrl+S saves: the file holds 255 minus the photo in every
# channel. Ctrl+Z and Ctrl+S give the photo back exactly. F10 ends it.
set -u
exe="$1" photo="$2"
. "$(dirname "$0")/road_lib.sh"
prepare_photo_road "$exe" "$photo"

cat > "$dir/drive.sh" <<'DRIVE'
dir="$1"
. "$2"
cd "$dir"
start_and_find_window "$dir/velmora" "$dir/photo.png"
sleep 1.1
# The Effects menu by its mnemonic; Up from the top of the list wraps to its
# last item, "Effect Browser": three more reach "Invert".
keys_until_saved alt+c Up Up Up Up Return ctrl+s || { echo "Invert and Ctrl+S wrote nothing"; kill $pid; exit 1; }
cp "$dir/photo.png" "$dir/inverted.png"
sleep 1.1
keys_until_saved ctrl+z ctrl+s || { echo "Ctrl+Z and Ctrl+S wrote nothing"; kill $pid; exit 1; }
quit_with_f10 press_f10
DRIVE
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" bash "$dir/drive.sh" "$dir" "$(cd "$(dirname "$0")" && pwd)/road_lib.sh"
status=$?
[ "$status" -eq 0 ] || { echo "velmora ended with status $status"; cat "$dir/log"; exit 1; }
/usr/bin/python3 - "$dir/original.png" "$dir/inverted.png" "$dir/photo.png" <<'PY'
import sys
from PIL import Image
original, inverted, back = (Image.open(p).convert("RGB") for p in sys.argv[1:4])
if inverted.size != original.size or back.size != original.size:
    sys.exit("sizes differ: %s %s %s" % (original.size, inverted.size, back.size))
o, i, b = original.tobytes(), inverted.tobytes(), back.tobytes()
bad = sum(1 for x, y in zip(o, i) if x + y != 255)
if bad:
    sys.exit("%d channel values of the saved file are not 255 minus the photo" % bad)
if o != b:
    sys.exit("after Ctrl+Z the saved file differs from the photo in %d channel values" % sum(1 for x, y in zip(o, b) if x != y))
PY
