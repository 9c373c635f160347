#!/usr/bin/env bash
# Builds the disc image of one commit twice, from two copies of its sources in different
# folders, at different times and without a compiler cache, and compares the two images
# byte for byte; when they differ, names the medium's files that do.
# Usage: scripts/reproducible.sh [COMMIT]   (default HEAD). Exit status 0 when the images
# are the same, 1 when they differ, 2 when a build fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:-HEAD}
if ! git -C "$top" rev-parse --verify --quiet "$commit^{commit}" >/dev/null; then
  echo "reproducible: '$commit' is not a commit of $top" >&2
  exit 2
fi
"$top/scripts/setup.sh"
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct "$commit")
export CCACHE_DISABLE=1
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() { # build NAME: sources in $work/NAME-src, build folder $work/NAME/build
  mkdir -p "$work/$1-src" "$work/$1"
  git -C "$top" archive "$commit" | tar -x -C "$work/$1-src"
  if ! { cmake -S "$work/$1-src" -B "$work/$1/build" -G Ninja -DTOVIX_TESTS=OFF -DTOVIX_BENCH=OFF &&
         ninja -C "$work/$1/build" medium_image; } >"$work/$1.log" 2>&1; then
    echo "reproducible: the $1 build failed:" >&2
    tail -n 30 "$work/$1.log" >&2
    exit 2
  fi
}
build first
sleep 2
build second
if cmp -s "$work/first/build/medium.iso" "$work/second/build/medium.iso"; then
  echo "same: medium.iso of $(git -C "$top" rev-parse --short "$commit") ($(sha256sum <"$work/first/build/medium.iso" | cut -c1-64))"
  exit 0
fi
echo "reproducible: the two images of $commit differ" >&2
(cd "$work/first/build/medium" && find . -type f | sort) | while read -r file; do
  cmp -s "$work/first/build/medium/$file" "$work/second/build/medium/$file" ||
    echo "  differs: ${file#./}" >&2
done
exit 1
