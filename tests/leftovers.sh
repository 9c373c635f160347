#!/usr/bin/env bash
# Run by ctest after every other test of the suite: lists the processes that the suite of
# the build folder $1 left running (every process a test starts carries
# TOVIX_TEST_SUITE=<build folder> in its environment, inherited by all it starts), ends
# them, and fails when there were any.
set -u
mark="TOVIX_TEST_SUITE=$1"
left=()
for environ in /proc/[0-9]*/environ; do
  pid=${environ#/proc/}
  pid=${pid%/environ}
  [ "$pid" = "$$" ] && continue
  if tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF -- "$mark"; then
    left+=("$pid")
  fi
done
[ ${#left[@]} -eq 0 ] && { echo "no process of the suite is left"; exit 0; }
for pid in "${left[@]}"; do
  echo "left running by the suite: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
done
kill -KILL "${left[@]}" 2>/dev/null
exit 1
