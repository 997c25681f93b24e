#!/usr/bin/env bash
# The program as a user runs it: velmora in a fresh program folder opens a
# PNG photo named on its command line; Effects > Invert is chosen with the
# keyboard and Ctrl+S saves: the file holds 255 minus the photo in every
# channel. Ctrl+Z and Ctrl+S give the photo back exactly. F10 ends it.
set -u
exe="$1" photo="$2"
. "$(dirname "$0")/road_lib.sh"
prepare_photo_road "$exe" "$photo"

# The Effects menu by its mnemonic; Up from the top of the list wraps to its
# last item, "Effect Browser": three more reach "Invert".
road_command_then_undo inverted.png alt+c Up Up Up Up Return ctrl+s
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
