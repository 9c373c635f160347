#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a bounded time.
#
#   tests/fuzz/run.sh [TARGET...]      (all by default)
#
# A target NAME is the file NAME_fuzz.cpp beside this script.
#
# TOVIX_FUZZ_SECONDS sets the time per target (default 20), TOVIX_FUZZ_BUILD the build
# folder (default build-fuzz at the top of the tree); TOVIX_WERROR=ON makes a compiler
# warning fail the build. Each target starts from the seed corpus in
# tests/fuzz/corpus/TARGET, read only, and keeps what it finds in the build folder.
# Exits non-zero when a target finds a crash, a leak, a timeout or runs out of memory, and
# says where the input that shows it was saved. A target run by hand writes what it finds
# into the first folder it is given: give a folder of your own first, the seeds after it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${TOVIX_FUZZ_BUILD:-$top/build-fuzz}
seconds=${TOVIX_FUZZ_SECONDS:-20}
all=()
for source in "$here"/*_fuzz.cpp; do
  name=${source##*/}
  all+=("${name%_fuzz.cpp}")
done
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

case ${TOVIX_WERROR:-OFF} in
  ON | OFF) ;;
  *) echo "fuzz: TOVIX_WERROR is ON or OFF, not '$TOVIX_WERROR'" >&2; exit 2 ;;
esac
case $seconds in
  '' | *[!0-9]* | 0*) echo "fuzz: TOVIX_FUZZ_SECONDS must be a whole number of seconds, 1 or more" >&2
                     exit 2 ;;
esac
for target in "${targets[@]}"; do
  if [ ! -f "$here/${target}_fuzz.cpp" ]; then
    echo "fuzz: no target '$target' (there are: ${all[*]})" >&2
    exit 2
  fi
done
for tool in clang clang++ cmake ninja; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "fuzz: $tool is missing; scripts/setup.sh installs it" >&2
    exit 2
  fi
done

mkdir -p "$build/logs"
build=$(cd "$build" && pwd)
log=$build/logs/build.log
if ! { cmake -S "$here" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang \
         -DCMAKE_CXX_COMPILER=clang++ -DTOVIX_WERROR="${TOVIX_WERROR:-OFF}" &&
       ninja -C "$build" "${targets[@]/#/fuzz_}"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "fuzz: the build failed (whole log: $log)" >&2
  exit 1
fi
if grep -q 'warning:' "$log"; then
  grep 'warning:' "$log" >&2
fi

# The targets write their input files here: tmpfs when there is one.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=$build
scratch=$(mktemp -d "$shm/tovix-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

passed=0
failed=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
           -artifact_prefix="$artifacts/")
  [ -f "$here/$target.dict" ] && options+=(-dict="$here/$target.dict")
  run_log=$build/logs/$target.log
  rc=0
  # The outer limit only catches a fuzzer that stops answering altogether.
  TOVIX_FUZZ_TMP=$scratch timeout -k 10 $((seconds + 120)) "$build/fuzz_$target" \
    "${options[@]}" "$corpus" "$here/corpus/$target" >"$run_log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$run_log" | tail -n 1)
    echo "fuzz $target: ok, ${runs:-?} runs in ${seconds} s"
    passed=$((passed + 1))
    continue
  fi
  failed=$((failed + 1))
  echo "fuzz $target: FAILED (exit $rc); log: $run_log" >&2
  grep -E '^(==[0-9]+==ERROR|SUMMARY|invariant broken)|runtime error' "$run_log" | head -n 5 >&2 || true
  saved=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$run_log" | tail -n 1)
  if [ -n "$saved" ]; then
    echo "fuzz $target: the input is saved in $saved; reproduce with: $build/fuzz_$target $saved" >&2
    # A small input is shown whole, so that it outlives the build folder (of a CI run).
    if [ -f "$saved" ] && [ "$(stat -c %s "$saved")" -le 512 ]; then
      od -A d -t x1z -v "$saved" >&2
    fi
  elif [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "fuzz $target: did not finish within $((seconds + 120)) s" >&2
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
