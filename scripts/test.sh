#!/usr/bin/env bash
# Builds the project twice, as it ships and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite in both builds; then runs each
# fuzz target for a bounded time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TOVIX_WERROR=ON # both builds: a compiler or CMake warning fails them
for kind in normal sanitize; do
  folder=$("$top/scripts/build.sh" "$kind")
  echo "== tests ($kind build)"
  # A failing test fails: none is run a second time.
  ctest --test-dir "$folder" --output-on-failure -j "$jobs"
done
"$top/scripts/package.sh"
echo "== fuzz targets (${TOVIX_FUZZ_SECONDS:-20} s each)"
"$top/tests/fuzz/run.sh"
