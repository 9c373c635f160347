#!/usr/bin/env bash
# Takes the screenshots of the language dialog in docs/ from the real program: install runs
# on a private Xvfb, and the test build's dialog driver (preloaded) picks a language, grabs
# the screen where the dialog is, and cancels. Usage: docs/screenshots.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: docs/screenshots.sh BUILD_DIR}" && pwd)
docs=$(cd "$(dirname "$0")" && pwd)
exec 3>&1
xvfb=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$xvfb" 2>/dev/null &
server=$!
trap 'kill $server; rm -f "$xvfb"' EXIT
while [ ! -s "$xvfb" ]; do sleep 0.1; done
export DISPLAY=:$(head -1 "$xvfb")
unset LC_ALL LC_MESSAGES LANG WAYLAND_DISPLAY QT_QPA_PLATFORM
shot() { # FILE ACTIONS...
  local file=$1
  shift
  (cd "$(mktemp -d)" &&
    LD_PRELOAD="$build/bin/libtovix-gui-qt.so $build/tests/fakehost/libtovix-dialogdriver.so" \
      TOVIX_DIALOG_DO="$* sleep:300 shot:$docs/$file click:2" "$build/bin/install")
  echo "$docs/$file"
}
shot language-dialog-en.png
shot language-dialog-ja.png click:1003
