#!/usr/bin/env bash
# Builds the project. Usage: scripts/build.sh [normal|sanitize] — the build folder is
# build/ or build-sanitize/; the programs land in its bin/ folder. TOVIX_WERROR=ON (or OFF) in
# the environment turns compiler and CMake warnings into errors (or back); unset, the folder
# keeps its setting.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-normal}
case "$kind" in
  normal)   folder=$top/build;          options=() ;;
  sanitize) folder=$top/build-sanitize; options=(-DTOVIX_SANITIZE=ON -DTOVIX_BENCH=OFF) ;;
  *) echo "build: unknown kind '$kind' (normal or sanitize)" >&2; exit 2 ;;
esac
case "${TOVIX_WERROR:-}" in
  ON)  options+=(-DTOVIX_WERROR=ON -Werror=dev -Werror=deprecated) ;;
  OFF) options+=(-DTOVIX_WERROR=OFF -Wno-error=dev -Wno-error=deprecated) ;;
  "")  ;;
  *) echo "build: TOVIX_WERROR is ON or OFF, not '$TOVIX_WERROR'" >&2; exit 2 ;;
esac
"$top/scripts/setup.sh"
cmake -S "$top" -B "$folder" -G Ninja "${options[@]}" >/dev/null
ninja -C "$folder" >&2
echo "$folder"
