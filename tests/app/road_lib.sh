# Shared steps of the road tests, sourced by their drive scripts under the
# virtual display.

# Starts "$@" (the program and its arguments) in the background with its
# output in "$dir/log", and waits for its visible main window. Sets pid and
# win; fails the test when no window shows within a minute.
start_and_find_window() {
  local attempt
  # The X server answers before the program starts (up to ten seconds).
  for i in $(seq 1 20); do
    xdotool getdisplaygeometry > /dev/null 2>&1 && break
    sleep 0.5
  done
  for attempt in 1 2 3; do
    "$@" > "$dir/log" 2>&1 &
    pid=$!
    win=""
    for i in $(seq 1 120); do
      win=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -1)
      [ -n "$win" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.5
    done
    [ -n "$win" ] && break
    # A display that refuses the connection (a server of the same number
    # still going away) gets another try; any other failure ends the test.
    if ! kill -0 $pid 2>/dev/null && grep -q "could not connect to display" "$dir/log"; then
      echo "the display refused the program, try $attempt"
      sleep 2
      continue
    fi
    break
  done
  [ -n "$win" ] || { echo "no Velmora window"; kill $pid 2>/dev/null; exit 1; }
  sleep 2
}

# Runs "$@" under a fresh virtual X server. The display number search starts
# at a number that differs from run to run: the server a road test before
# this one stopped may still hold its number for a moment after its lock
# file went away, and a client that reaches the old server is refused.
under_xvfb() {
  env -u QT_QPA_PLATFORM xvfb-run -a -n $(( 100 + RANDOM % 800 )) -s "-screen 0 1280x1024x24" "$@"
}

# A missing peer tool skips the test (77) outside CI; under CI (CI=true) it
# fails it.
missing_peer() {
  echo "$1 is missing"
  case "${CI:-}" in ""|0|false) exit 77;; esac
  exit 1
}

# Presses F10 through "$@" (a command that focuses the window and types the
# key) until the program ends, at most five times; fails the test when it
# does not end, and otherwise ends the script with the program's status.
quit_with_f10() {
  for try in 1 2 3 4 5; do
    "$@"
    for i in $(seq 1 20); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
    kill -0 $pid 2>/dev/null || break
  done
  if kill -0 $pid 2>/dev/null; then echo "F10 did not end velmora"; kill $pid; wait $pid; exit 1; fi
  wait $pid
}

# F10 typed once, as a user types it right after a dialog or a box closed:
# no window is focused first and the pointer rests away from the program's
# window, so the key reaches the program only when it holds the keyboard.
# Fails the test when the program does not end; otherwise ends the script
# with the program's status.
quit_with_one_f10() {
  xdotool mousemove 5 5 > /dev/null 2>&1
  xdotool key F10 > /dev/null 2>&1
  for i in $(seq 1 40); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
  if kill -0 $pid 2>/dev/null; then
    echo "F10 typed after the dialog did not end velmora"
    kill $pid
    wait $pid
    exit 1
  fi
  wait $pid
}

# Copies the frame material the program lists at start-up (the folders
# beside the built program "$1") into the program folder "$2".
copy_material() {
  local from; from="$(dirname "$1")"
  for m in Patterns Textures Super Lite Masks Vector MASTER; do
    [ -d "$from/$m" ] && cp -r "$from/$m" "$2/"
  done
  return 0
}

# Under the drive script, with dir and win set: the photo's file stamp, the
# window focused with the pointer resting on the canvas (keys go through the
# X server's test extension to the focused window, as typed keys do: the
# menu bar takes its mnemonics only so), and the keys typed until the
# photo's file changes (the X server may refuse a focus change for a
# moment); fails after five tries. KEY_PAUSE is the pause after each key.
stamp() { stat -c %i.%Y.%s "$dir/photo.png" 2>/dev/null; }
focus() {
  xdotool windowfocus --sync "$win" > /dev/null 2>&1
  xdotool mousemove --window "$win" 400 300 > /dev/null 2>&1
}
keys_until_saved() {
  local before; before=$(stamp)
  for try in 1 2 3 4 5; do
    focus
    for k in "$@"; do xdotool key "$k" > /dev/null 2>&1; sleep "${KEY_PAUSE:-0.4}"; done
    # A retry repeats commands that may have taken effect (a border laid
    # twice grows the picture twice), so wait long enough for a slow,
    # loaded machine to finish the save before deciding the keys were lost.
    for i in $(seq 1 60); do [ "$(stamp)" != "$before" ] && return 0; sleep 0.5; done
    xdotool key Escape Escape Escape > /dev/null 2>&1
  done
  return 1
}

# F10 through the focused window.
press_f10() {
  focus
  xdotool key F10 > /dev/null 2>&1
}

# The common start of a road test on a photo: skips when xvfb-run, xdotool,
# Python or Pillow is missing, makes the temporary program folder "$dir"
# (removed on exit) with the program "$1" and its material, and writes the
# photo "$2" there as photo.png and original.png (8-bit RGB).
prepare_photo_road() {
  local exe="$1" photo="$2" tool
  for tool in xvfb-run xdotool /usr/bin/python3; do
    command -v "$tool" > /dev/null || missing_peer "$tool"
  done
  /usr/bin/python3 -c "import PIL" 2> /dev/null || missing_peer Pillow
  [ -f "$photo" ] || { echo "the photo is missing: $photo"; exit 77; }
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  cp "$exe" "$dir/velmora"
  copy_material "$exe" "$dir"
  /usr/bin/python3 - "$photo" "$dir/photo.png" "$dir/original.png" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
im.save(sys.argv[2])
im.save(sys.argv[3])
PY
}

# The common start of a framing road test: skips when xvfb-run, xdotool,
# import, Python or Pillow is missing or no folder "$2" of frame material
# lies beside the program "$1"; makes the temporary program folder "$dir"
# (removed on exit) with the program and its material, the folder "$3" for
# the screenshots, and a generated 300 x 200 photo there as photo.png and
# original.png.
prepare_framing_road() {
  local exe="$1" material="$2" shots="$3" tool
  for tool in xvfb-run xdotool import /usr/bin/python3; do
    command -v "$tool" > /dev/null || missing_peer "$tool"
  done
  /usr/bin/python3 -c "import PIL" 2> /dev/null || missing_peer Pillow
  [ -d "$(dirname "$exe")/$material" ] || { echo "no frame material beside $exe"; exit 77; }
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  cp "$exe" "$dir/velmora"
  copy_material "$exe" "$dir"
  mkdir -p "$shots"
  /usr/bin/python3 - "$dir/photo.png" "$dir/original.png" <<'PY'
import sys
from PIL import Image
im = Image.new("RGB", (300, 200))
im.putdata([((x * 7 + y) % 256, (y * 5 + 40) % 256, (x * y) % 251) for y in range(200) for x in range(300)])
im.save(sys.argv[1])
im.save(sys.argv[2])
PY
}

# A menu command and its undo, as a user runs them: under xvfb-run the
# program in "$dir" opens photo.png, the keys "$@" are typed until the photo
# is saved, that file is kept as "$dir/$1", then Ctrl+Z and Ctrl+S save the
# photo again and F10 ends the program. Ends the test when the program fails.
road_command_then_undo() {
  local keep="$1"; shift
  local lib; lib="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/road_lib.sh"
  cat > "$dir/drive.sh" <<'DRIVE'
dir="$1" lib="$2" keep="$3"
shift 3
. "$lib"
cd "$dir"
start_and_find_window "$dir/velmora" "$dir/photo.png"
sleep 1.1
keys_until_saved "$@" || { echo "$* wrote nothing"; kill $pid; exit 1; }
cp "$dir/photo.png" "$dir/$keep"
sleep 1.1
keys_until_saved ctrl+z ctrl+s || { echo "Ctrl+Z and Ctrl+S wrote nothing"; kill $pid; exit 1; }
quit_with_f10 press_f10
DRIVE
  under_xvfb bash "$dir/drive.sh" "$dir" "$lib" "$keep" "$@"
  local status=$?
  [ "$status" -eq 0 ] || { echo "velmora ended with status $status"; cat "$dir/log"; exit 1; }
}
