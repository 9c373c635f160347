#!/usr/bin/env bash
# The main job on the bundled sample: an installer host (kpxrun) publishes its variables
# in the pool and runs the configuration exit VNCFGMIG on a sample work directory, which
# takes over the vnt.ini of an earlier installation. Shows the files before and after.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$("$top/scripts/build.sh" normal)/bin

drive=$(mktemp -d /tmp/varentis-demo-XXXXXX)
trap 'rm -rf "$drive"' EXIT
mkdir -p "$drive/VARENTIS/WORK" "$drive/OLD/WORK"
cp "$top/medium/workdir/vnt.smp" "$drive/VARENTIS/WORK/"
cp "$top/medium/earlier/vnt.ini" "$drive/OLD/WORK/"
export TOVIX_DRIVES="D=$drive"

show() {
  echo "-- $1"
  (cd "$drive" && find . -type f | sort | while read -r file; do
     printf '   D:%s  (%s)\n' "$(echo "${file#.}" | tr / '\\')" "$(grep -m1 '^Name=' "$file" | tr -d '\r')"
   done)
}

show "drive D before the run"
echo "-- the host runs: kpxrun --set KPXIWORKDIR=D:\\VARENTIS\\WORK --set VNTWORKPATH=D:\\OLD\\WORK -- VNCFGMIG"
set +e
output=$("$bin/kpxrun" --set 'KPXIWORKDIR=D:\VARENTIS\WORK' --set 'VNTWORKPATH=D:\OLD\WORK' \
  --query KPXIWORKDIR --query VNTWORKPATH -- "$bin/VNCFGMIG")
code=$?
set -e
printf '%s\n' "$output" | sed 's/^/   pool answers (result, size, value): /'
echo "-- VNCFGMIG ended with exit code $code"
show "drive D after the run (the sample became vnt.ini, then the earlier vnt.ini was moved over it)"
