#!/usr/bin/env bash
# The program as a user runs it: velmora in a fresh program folder opens a
# PNG photo named on its command line; Image > Rotate > "Rotate 90° CW" is
# chosen with the keyboard and Ctrl+S saves: the file holds the photo turned
# clockwise, exactly. Ctrl+Z and Ctrl+S give the photo back. F10 ends it.
set -u
exe="$1" photo="$2"
. "$(dirname "$0")/road_lib.sh"
prepare_photo_road "$exe" "$photo"

# The Image menu by its mnemonic; Up from the top wraps to its last item,
# "Perspective...": three more reach "Rotate", whose first item Right opens.
road_command_then_undo turned.png alt+i Up Up Up Up Right Return ctrl+s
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
