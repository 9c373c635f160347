#!/usr/bin/env bash
# Takes the screenshots of the language dialog in docs/ from the real program, on desktops of
# its own: install runs under openbox on a private Xvfb (so that the frame and the title
# show), and the test build's dialog driver (preloaded) picks a language, grabs the screen
# where the dialog is, and cancels. One more is taken in a Wayland session (weston's headless
# back end, with its screenshooter), the whole screen as the compositor shows it.
# Usage: docs/screenshots.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: docs/screenshots.sh BUILD_DIR}" && pwd)
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
unset LC_ALL LC_MESSAGES LANG WAYLAND_DISPLAY DISPLAY QT_QPA_PLATFORM TOVIX_GUI_BACKEND
preload="$build/bin/libtovix-gui-qt.so $build/tests/fakehost/libtovix-dialogdriver.so"

# Waits up to 20 s for a command to succeed.
await() {
  for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "screenshots: gave up waiting for: $*" >&2
  exit 1
}

# install in a folder of its own, its dialog played by the driver with ACTIONS.
run_install() { # LOG ACTIONS...
  local log=$1
  shift
  (cd "$(mktemp -d -p "$work")" &&
    LD_PRELOAD=$preload TOVIX_DIALOG_LOG=$log TOVIX_DIALOG_DO="$*" "$build/bin/install")
}

# --- X11 under openbox
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/displayfd" 2>/dev/null &
pids+=($!)
export DISPLAY=:$(head -1 "$work/displayfd")
cat >"$work/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <desktops><number>1</number></desktops>
</openbox_config>
XML
HOME=$work openbox --sm-disable --config-file "$work/rc.xml" >/dev/null 2>&1 &
pids+=($!)
await sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
sleep 1 # a window mapped while the manager still starts can stay unmapped

shot() { # FILE ACTIONS...
  local file=$1
  shift
  run_install /dev/null "$* sleep:300 shot:$docs/$file click:2"
  echo "$docs/$file"
}
shot language-dialog-en.png
shot language-dialog-ja.png click:1003
unset DISPLAY

# --- Wayland
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
weston --backend=headless-backend.so --use-pixman --debug --no-config --idle-time=0 \
  --width=1024 --height=768 --socket=tovix-shots >/dev/null 2>&1 &
pids+=($!)
export WAYLAND_DISPLAY=tovix-shots
await test -S "$work/runtime/tovix-shots"
sleep 1 # the desktop shell draws its panel and background
run_install "$work/wayland.log" click:1001 sleep:2000 click:2 &
pids+=($!)
await grep -q open "$work/wayland.log"
sleep 1
(cd "$work" && weston-screenshooter >/dev/null 2>&1)
mv "$work"/wayland-screenshot-*.png "$docs/language-dialog-wayland.png"
echo "$docs/language-dialog-wayland.png"
