#!/usr/bin/env bash
# Builds the project. Usage: scripts/build.sh [normal|sanitize] — the build folder is
# build/ or build-sanitize/; the programs land in its bin/ folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-normal}
case "$kind" in
  normal)   folder=$top/build;          options=() ;;
  sanitize) folder=$top/build-sanitize; options=(-DTOVIX_SANITIZE=ON -DTOVIX_BENCH=OFF) ;;
  *) echo "build: unknown kind '$kind' (normal or sanitize)" >&2; exit 2 ;;
esac
"$top/scripts/setup.sh"
cmake -S "$top" -B "$folder" -G Ninja "${options[@]}" >/dev/null
ninja -C "$folder" >&2
echo "$folder"
