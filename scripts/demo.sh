#!/usr/bin/env bash
# The main job on the sample medium. The user starts the setup launcher `install` from the
# medium (drive E). With a display it opens its language dialog and the user picks the
# language; without one, in a terminal, it asks there; with neither, the demo runs unattended
# with the language switch -le (Spanish). The launcher starts the sample installer host of
# that language from E:\TOVIX\<language>, which installs onto drive T, where an earlier
# installation left its configuration and registered the client. The host runs the three
# exits and reports them:
#   VNFSYSCK                  the target drive is served by neither HPFS nor JFS: notice
#   VNCOMPCK Client NoUpdate  the client is registered already: notice
#   VNCFGMIG                  vnt.smp becomes vnt.ini, then the earlier vnt.ini moves over it
# With a display the notices appear in message boxes, as a user sees them (press OK); without
# one the host runs unattended, and the notice of VNCOMPCK goes to the error log, which the
# host prints. Shows drive T before and after.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
medium=$("$top/scripts/build.sh" normal)/medium

target=$(mktemp -d /tmp/varentis-demo-XXXXXX)
trap 'rm -rf "$target"' EXIT
mkdir -p "$target/OLD/WORK"
cp "$top/medium/earlier/vnt.ini" "$target/OLD/WORK/"
printf '[Varentis]\r\nClient=T:\\OLD\r\n' >"$target/user.ini"
export VARENTIS_TARGET=$target               # the sample host's drive T
export TOVIX_USER_PROFILE=$target/user.ini   # where the earlier installation registered
export TOVIX_DRIVES="E=$medium"              # the medium as drive E

show() {
  echo "-- $1"
  (cd "$target" && find . -type f | sort | while read -r file; do
     name=$(grep -m1 '^Name=' "$file" | tr -d '\r' || true)
     printf '   T:%s%s\n' "$(echo "${file#.}" | tr / '\\')" "${name:+  ($name)}"
   done)
}

show "drive T before the run (user.ini: the user profile with the registered client)"
echo "-- the medium's sample configuration: E:\\TOVIX\\COMMON\\vnt.smp  ($(grep -m1 '^Name=' "$medium/TOVIX/COMMON/vnt.smp" | tr -d '\r'))"
args=()
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "-- the user starts E:\\install from the medium and picks the language in its dialog"
  echo "   (a display: the notices appear in boxes)"
elif [ -t 0 ] && [ -t 1 ]; then
  echo "-- the user starts E:\\install from the medium and picks the language in the terminal"
  echo "   (no display: the host runs unattended)"
else
  args=(-le)
  echo "-- the user starts E:\\install -le from the medium (no display: the host runs unattended)"
fi
code=0
(cd "$medium" && ./install "${args[@]}") || code=$?
echo "-- install ended with exit code $code"
show "drive T after the run (the sample became vnt.ini, then the earlier vnt.ini was moved over it)"
