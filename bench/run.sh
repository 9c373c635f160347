#!/usr/bin/env bash
# Builds the benchmarks and runs them: the variable pool's costs beside their floors, then
# whole processes side by side (VNCFGMIG with no work directory against an empty C
# program). Ends with a compact table of ratios. Targets are reported, never asserted.
#
#   bench/run.sh [BUILD_DIR]
#
# BUILD_DIR: a configured build folder to use as it is; without it the Release build goes
# to build-bench beside this folder. Settings from the environment:
#   RUNS    process runs of each program (default 500)
#   WARMUP  process runs of each program before timing (default 30)
#   REPS    repetitions of each pool benchmark; the table uses their median (default 5)
#   CLOCK   cpu (default) or real: which time of the pool benchmarks the table uses
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
RUNS=${RUNS:-500}
WARMUP=${WARMUP:-30}
REPS=${REPS:-5}

if [[ ! -f $BUILD/build.ninja ]]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIX_TESTS=OFF \
        -DTOVIX_BENCH=ON >/dev/null
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
if [[ $type != Release ]]; then
    echo "note: $BUILD is a $type build; the numbers are meant for Release" >&2
fi
ninja -C "$BUILD" bench_pool bench_empty bench_spawn VNCFGMIG >/dev/null
BIN=$BUILD/bin

WORK=$(mktemp -d)
SHM=$(mktemp -d -p /dev/shm tovix-bench-proc-XXXXXX)
trap 'rm -rf "$WORK" "$SHM"' EXIT

# ---- The pool, beside its floors ---------------------------------------------------------
echo "== variable pool (Google Benchmark, $REPS repetitions, interleaved) =="
"$BIN/bench_pool" --benchmark_repetitions="$REPS" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out="$WORK/pool.csv" \
    --benchmark_out_format=csv

# Median time of benchmark $1 in microseconds: CPU time of the process (user and system),
# which other load on the machine does not inflate; CLOCK=real takes the wall time instead.
column=4
[[ ${CLOCK:-cpu} == real ]] && column=3
# With one repetition there is no median row: the single run stands for it.
median() {
    awk -F, -v name="\"$1\"" -v median="\"$1_median\"" -v column="$column" '
        $1 == name || $1 == median {
            t = $column; u = $5; gsub(/"/, "", u)
            if (u == "ns") t /= 1000; else if (u == "ms") t *= 1000; else if (u == "s") t *= 1e6
            if ($1 == median || !found) value = t
            found = 1 }
        END { if (found) printf "%.2f", value; else printf "nan" }' "$WORK/pool.csv"
}

query=$(median BM_Query_FullPoolLast)
walk=$(median BM_Floor_MemchrWalkLast)
setdel=$(median BM_SetDelete_NearlyFull)
moves2=$(median BM_Floor_TwoMemmoves)
setonly=$(median BM_SetOnly_NearlyFull)
moves1=$(median BM_Floor_OneMemmove)
fixed=$(median BM_Query_EmptyPool)
nopool=$(median BM_Query_NoPool)
openEmpty=$(median BM_OpenRelease_EmptyPool)
openFull=$(median BM_OpenRelease_FullPool)
findAbsent=$(median BM_Part_FindAbsent_Full)
poolLength=$(median BM_Part_PoolLength_Full)

# ---- Whole processes ---------------------------------------------------------------------
# Both programs start alike: no installer variables, and a private, empty region folder so
# no real pool is found.
run_env=(env -u KPXIWORKDIR -u VNTWORKPATH -u KPXIBOOTDRIVE TOVIX_SHM_DIR="$SHM")

echo
echo "== processes: VNCFGMIG without KPXIWORKDIR vs an empty C program =="
echo "   spawn timer, $RUNS runs each after $WARMUP, interleaved (times in us)"
"${run_env[@]}" "$BIN/bench_spawn" "$RUNS" "$WARMUP" "$BIN/VNCFGMIG" "$BIN/bench_empty" \
    >"$WORK/spawn.txt"
awk '$1 == "A" { printf "   VNCFGMIG     median %8.1f  mean %8.1f  min %8.1f  p90 %8.1f\n", $2, $3, $4, $5 }
     $1 == "B" { printf "   empty C      median %8.1f  mean %8.1f  min %8.1f  p90 %8.1f\n", $2, $3, $4, $5 }' \
    "$WORK/spawn.txt"
procA=$(awk '$1 == "A" { print $2 }' "$WORK/spawn.txt")
procB=$(awk '$1 == "B" { print $2 }' "$WORK/spawn.txt")

hfA=nan
hfB=nan
if command -v hyperfine >/dev/null 2>&1; then
    echo
    echo "   hyperfine (no shell), $RUNS runs each after $WARMUP (one program after the other)"
    "${run_env[@]}" hyperfine -N --style basic --warmup "$WARMUP" --runs "$RUNS" \
        --export-csv "$WORK/hyperfine.csv" -n VNCFGMIG "$BIN/VNCFGMIG" \
        -n empty "$BIN/bench_empty" 2>&1 | sed 's/^/   /'
    # command,mean,stddev,median,... in seconds
    hfA=$(awk -F, '$1 == "VNCFGMIG" { printf "%.1f", $4 * 1e6 }' "$WORK/hyperfine.csv")
    hfB=$(awk -F, '$1 == "empty" { printf "%.1f", $4 * 1e6 }' "$WORK/hyperfine.csv")
else
    echo "   (hyperfine not installed: spawn timer only)"
fi

# ---- The table ---------------------------------------------------------------------------
echo
awk -v query="$query" -v walk="$walk" -v setdel="$setdel" -v moves2="$moves2" \
    -v setonly="$setonly" -v moves1="$moves1" -v fixed="$fixed" -v nopool="$nopool" \
    -v openEmpty="$openEmpty" -v openFull="$openFull" -v findAbsent="$findAbsent" \
    -v poolLength="$poolLength" -v procA="$procA" -v procB="$procB" -v hfA="$hfA" \
    -v hfB="$hfB" -v clock="${CLOCK:-cpu}" '
function row(what, value, floor, target, ok) {
    printf "%-40s %10.1f %10.1f %8.2fx  %-9s %s\n", what, value, floor, value / floor, target,
        ok ? "met" : "MISSED"
}
function line(what, value, note) { printf "%-40s %10.1f %10s %9s  %s\n", what, value, "", "", note }
BEGIN {
    printf "%-40s %10s %10s %9s  %-9s %s\n", "measure (median us; pool: " (clock == "real" ? "wall" : "CPU") " time)", "value", "floor", "ratio",
        "target", "result"
    row("query, last entry of full pool", query, walk, "<= 2x", query <= 2 * walk)
    row("set+delete new entry (vs 2 memmoves)", setdel, moves2, "<= 2x", setdel <= 2 * moves2)
    row("set only, delete paused (vs 1 memmove)", setonly, moves1, "<= 2x", setonly <= 2 * moves1)
    # No length is stored with the block: any set must find the end mark (one walk) besides
    # moving the block, so these floors show what remains beyond that unavoidable walk.
    printf "%-40s %10.1f %10.1f %8.2fx  %s\n", "  set+delete vs 2 walks + 2 memmoves", setdel,
        2 * walk + moves2, setdel / (2 * walk + moves2), "(info)"
    printf "%-40s %10.1f %10.1f %8.2fx  %s\n", "  set only vs 1 walk + 1 memmove", setonly,
        walk + moves1, setonly / (walk + moves1), "(info)"
    printf "%-40s %10.1f %10s %9s  %-9s %s\n", "fixed cost per call (empty pool)", fixed, "", "",
        "< 20 us", fixed < 20 ? "met" : "MISSED"
    row("VNCFGMIG vs empty C (spawn timer)", procA, procB, "<= 1.3x", procA <= 1.3 * procB)
    if (hfA != "nan")
        row("VNCFGMIG vs empty C (hyperfine)", hfA, hfB, "<= 1.3x", hfA <= 1.3 * hfB)
    print ""
    print "parts (us):"
    line("  query with no pool at all", nopool, "")
    line("  open+release, empty pool", openEmpty, "")
    line("  open+release, full pool", openFull, "(mapping of the committed pages)")
    line("  FindPoolEntry, absent name, full block", findAbsent, "(one walk)")
    line("  QueryPoolLength, full block", poolLength, "(one walk)")
    line("  query - open/release(full) - walk floor", query - openFull - walk, "")
}'
