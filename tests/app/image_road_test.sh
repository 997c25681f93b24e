#!/usr/bin/env bash
# The program as a user runs it: velmora in a fresh program folder opens a
# PNG photo named on its command line; Image > Rotate > "Rotate 90° CW" is
# chosen with the keyboard and Ctrl+S saves: the file holds the photo turned
# clockwise, exactly. Ctrl+Z and Ctrl+S give the photo back. F10 ends it.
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
# The Image menu by its mnemonic; Up from the top wraps to its last item,
# "Perspective...": three more reach "Rotate", whose first item Right opens.
keys_until_saved alt+i Up Up Up Up Right Return ctrl+s || { echo "Rotate and Ctrl+S wrote nothing"; kill $pid; exit 1; }
cp "$dir/photo.png" "$dir/turned.png"
sleep 1.1
keys_until_saved ctrl+z ctrl+s || { echo "Ctrl+Z and Ctrl+S wrote nothing"; kill $pid; exit 1; }
quit_with_f10 press_f10
DRIVE
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" bash "$dir/drive.sh" "$dir" "$(cd "$(dirname "$0")" && pwd)/road_lib.sh"
status=$?
[ "$status" -eq 0 ] || { echo "velmora ended with status $status"; cat "$dir/log"; exit 1; }
/usr/bin/python3 - "$dir/original.png" "$dir/turned.png" "$dir/photo.png" <<'PY'
import sys
from PIL import Image
original, turned, back = (Image.open(p).convert("RGB") for p in sys.argv[1:4])
want = original.transpose(Image.Transpose.ROTATE_270)
if turned.size != want.size:
    sys.exit("the saved file is %s, the turned photo %s" % (turned.size, want.size))
if turned.tobytes() != want.tobytes():
    sys.exit("the saved file differs from the photo turned clockwise in %d channel values"
             % sum(1 for x, y in zip(turned.tobytes(), want.tobytes()) if x != y))
if back.size != original.size or back.tobytes() != original.tobytes():
    sys.exit("after Ctrl+Z the saved file is not the photo")
PY
