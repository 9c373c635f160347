#!/usr/bin/env bash
# Builds the benchmarks and runs them: the variable pool's costs beside their floors, then
# whole processes side by side (VNCFGMIG with no work directory, VNCOMPCK with no notice
# due and VNFSYSCK on a JFS drive, each against an empty C program), then VNCOMPCK's
# notice box on a private Xvfb against a minimal Qt program showing the same box, and the
# launcher's language dialog against a minimal Qt program showing a dialog of the same
# controls. Ends with a compact table of ratios. Targets are reported, never asserted.
#
#   bench/run.sh [BUILD_DIR]
#
# BUILD_DIR: a configured build folder to use as it is; without it the Release build goes
# to build-bench beside this folder. Settings from the environment:
#   RUNS    process runs of each program (default 500)
#   WARMUP  process runs of each program before timing (default 30)
#   REPS    repetitions of each pool benchmark; the table uses their median (default 5)
#   CLOCK   cpu (default) or real: which time of the pool benchmarks the table uses
#   BOX_RUNS    box runs of each program under Xvfb (default 20)
#   BOX_WARMUP  box runs of each program before timing (default 3)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$ROOT/build-bench}") # absolute: the timers run from other folders
RUNS=${RUNS:-500}
WARMUP=${WARMUP:-30}
REPS=${REPS:-5}
BOX_RUNS=${BOX_RUNS:-20}
BOX_WARMUP=${BOX_WARMUP:-3}

if [[ ! -f $BUILD/build.ninja ]]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIX_TESTS=OFF \
        -DTOVIX_BENCH=ON >/dev/null
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
if [[ $type != Release ]]; then
    echo "note: $BUILD is a $type build; the numbers are meant for Release" >&2
fi
ninja -C "$BUILD" bench_pool bench_empty bench_spawn VNCFGMIG VNCOMPCK VNFSYSCK >/dev/null
BIN=$BUILD/bin
# The box needs the Qt module, the timer (libxcb) and the yardstick (Qt): built when found.
box_tools=yes
ninja -C "$BUILD" tovix_gui_qt bench_box bench_minimal_box >/dev/null 2>&1 || box_tools=no
# The launcher (by its file, whatever its target is called) and the dialog's yardstick.
dialog_tools=$box_tools
ninja -C "$BUILD" bin/install bench_minimal_dialog >/dev/null 2>&1 || dialog_tools=no

WORK=$(mktemp -d)
SHM=$(mktemp -d -p /dev/shm tovix-bench-proc-XXXXXX)
XVFB_PID=
cleanup() {
    if [[ -n $XVFB_PID ]]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK" "$SHM"
}
trap cleanup EXIT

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

# ---- The exits when they have nothing to say ----------------------------------------------
# VNCOMPCK for a client that is not registered, in an installation that is no update: it
# reads its arguments, the profile and the pool, and shows nothing. VNFSYSCK for a target
# drive pinned to JFS: it reads the pool and asks the drive's file system. Neither loads
# the window-system module.
printf '[Varentis]\nClient=Default\nServer=Default\n' >"$WORK/unregistered.ini"
exit_env=("${run_env[@]}" env -u KPXIACTION -u KPXINONINTERACT -u KPXIERRORLOG -u KPXIOWNER
    TOVIX_USER_PROFILE="$WORK/unregistered.ini" KPXIFILEDIR='C:\VNT' TOVIX_DRIVE_FS=C=JFS)

# Runs bench_spawn on the command lines given and prints its lines; the medians go to
# spawnA and spawnB.
spawn_pair() {
    local label=$1
    shift
    "${exit_env[@]}" "$BIN/bench_spawn" "$RUNS" "$WARMUP" "$@" >"$WORK/pair.txt"
    awk -v label="$label" '
        $1 == "A" { printf "   %-12s median %8.1f  mean %8.1f  min %8.1f  p90 %8.1f\n", label, $2, $3, $4, $5 }
        $1 == "B" { printf "   %-12s median %8.1f  mean %8.1f  min %8.1f  p90 %8.1f\n", "empty C", $2, $3, $4, $5 }' \
        "$WORK/pair.txt"
    spawnA=$(awk '$1 == "A" { print $2 }' "$WORK/pair.txt")
    spawnB=$(awk '$1 == "B" { print $2 }' "$WORK/pair.txt")
}

echo
echo "== processes: VNCOMPCK Client NoUpdate (nothing registered, no update) vs empty C =="
echo "   spawn timer, $RUNS runs each after $WARMUP, interleaved (times in us)"
spawn_pair VNCOMPCK "$BIN/VNCOMPCK" Client NoUpdate -- "$BIN/bench_empty"
compA=$spawnA
compB=$spawnB

echo
echo "== processes: VNFSYSCK, target drive pinned to JFS, vs empty C =="
echo "   spawn timer, $RUNS runs each after $WARMUP, interleaved (times in us)"
spawn_pair VNFSYSCK "$BIN/VNFSYSCK" -- "$BIN/bench_empty"
fsysA=$spawnA
fsysB=$spawnB

# Prints what bench_box wrote to $2 for program $1 beside the minimal Qt program.
show_window_timing() {
    awk -v name="$1" '
        $1 == "A" { printf "   %-12s median %8.1f  mean %8.1f  min %8.1f  p90 %8.1f\n", name, $2, $3, $4, $5 }
        $1 == "B" { printf "   minimal Qt   median %8.1f  mean %8.1f  min %8.1f  p90 %8.1f\n", $2, $3, $4, $5 }
        $1 == "exit" { printf "   exit codes: %s %s, minimal Qt %s\n", name, $2, $3 }' "$2"
}

# ---- The notice box on a private X server --------------------------------------------------
# VNCOMPCK for a registered client, interactive: from its start until its box is mapped,
# beside a minimal Qt program showing the same box. Each box is closed by a delete request.
boxA=nan
boxB=nan
boxNote=
echo
echo "== notice box: VNCOMPCK (registered client) vs a minimal Qt program, on Xvfb =="
if [[ $box_tools != yes ]]; then
    boxNote="(not run: Qt, libxcb or the backend missing)"
    echo "   $boxNote"
elif ! command -v Xvfb >/dev/null 2>&1; then
    boxNote="(not run: Xvfb not installed)"
    echo "   $boxNote"
else
    Xvfb -displayfd 3 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 200); do
        [[ -s $WORK/display ]] && break
        sleep 0.1
    done
    display=$(head -n1 "$WORK/display")
    notice=$ROOT/tests/data/notice/eight_lines.txt
    mkdir "$WORK/box"
    cp "$notice" "$WORK/box/vncompck.txt"
    printf '[Varentis]\nClient=C:\\VNT\n' >"$WORK/registered.ini"
    # The box the exit shows: the title line, and the client lines each ended by a blank.
    caption=$(sed -n 1p "$notice" | tr -d '\r')
    text=$(sed -n 2,4p "$notice" | tr -d '\r' | awk '{ printf "%s ", $0 }')
    if [[ -z $display ]]; then
        boxNote="(not run: Xvfb did not come up)"
        echo "   $boxNote"
    elif (cd "$WORK/box" && "${run_env[@]}" env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        -u TOVIX_GUI_BACKEND -u KPXIACTION -u KPXIERRORLOG -u KPXIOWNER DISPLAY=":$display" \
        TOVIX_USER_PROFILE="$WORK/registered.ini" KPXINONINTERACT=NO \
        "$BIN/bench_box" "$BOX_RUNS" "$BOX_WARMUP" "$caption" \
        "$BIN/VNCOMPCK" Client NoUpdate -- "$BIN/bench_minimal_box" "$caption" "$text") \
        >"$WORK/box.txt"; then
        echo "   box timer, $BOX_RUNS runs each after $BOX_WARMUP, interleaved (start until mapped, us)"
        show_window_timing VNCOMPCK "$WORK/box.txt"
        boxA=$(awk '$1 == "A" { print $2 }' "$WORK/box.txt")
        boxB=$(awk '$1 == "B" { print $2 }' "$WORK/box.txt")
    else
        boxNote="(failed: see bench_box above)"
    fi
fi

# ---- The language dialog on the same X server ----------------------------------------------
# `install` without a switch, from its start until its dialog is mapped, beside a minimal Qt
# program showing a dialog of the same controls. Each dialog is closed by a delete request,
# which cancels: the launcher starts nothing.
dlgA=nan
dlgB=nan
dlgNote=
echo
echo "== language dialog: install vs a minimal Qt dialog of the same controls, on Xvfb =="
title="Varentis for Tovix - Language Selection"
if [[ $dialog_tools != yes ]]; then
    dlgNote="(not run: the launcher, Qt or libxcb missing)"
    echo "   $dlgNote"
elif [[ -z ${display:-} ]]; then
    dlgNote="(not run: no Xvfb)"
    echo "   $dlgNote"
else
    mkdir -p "$WORK/medium" "$WORK/runtime"
    chmod 700 "$WORK/runtime"
    if (cd "$WORK/medium" && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u TOVIX_GUI_BACKEND \
        -u LC_ALL -u LC_MESSAGES LANG=C DISPLAY=":$display" XDG_RUNTIME_DIR="$WORK/runtime" \
        TOVIX_DRIVES="E=$WORK/medium" TOVIX_SHM_DIR="$SHM" \
        "$BIN/bench_box" "$BOX_RUNS" "$BOX_WARMUP" "$title" "$BIN/install" -- \
        "$BIN/bench_minimal_dialog" "$title" "$ROOT/launcher/res/bitmap325.bmp") \
        >"$WORK/dialog.txt"; then
        echo "   box timer, $BOX_RUNS runs each after $BOX_WARMUP, interleaved (start until mapped, us)"
        show_window_timing install "$WORK/dialog.txt"
        dlgA=$(awk '$1 == "A" { print $2 }' "$WORK/dialog.txt")
        dlgB=$(awk '$1 == "B" { print $2 }' "$WORK/dialog.txt")
    else
        dlgNote="(failed: see bench_box above)"
    fi
fi

# ---- The table ---------------------------------------------------------------------------
echo
awk -v query="$query" -v walk="$walk" -v setdel="$setdel" -v moves2="$moves2" \
    -v setonly="$setonly" -v moves1="$moves1" -v fixed="$fixed" -v nopool="$nopool" \
    -v openEmpty="$openEmpty" -v openFull="$openFull" -v findAbsent="$findAbsent" \
    -v poolLength="$poolLength" -v procA="$procA" -v procB="$procB" -v hfA="$hfA" \
    -v hfB="$hfB" -v compA="$compA" -v compB="$compB" -v fsysA="$fsysA" -v fsysB="$fsysB" \
    -v boxA="$boxA" -v boxB="$boxB" -v boxNote="$boxNote" -v dlgA="$dlgA" -v dlgB="$dlgB" \
    -v dlgNote="$dlgNote" -v clock="${CLOCK:-cpu}" '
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
    row("VNCOMPCK, no notice, vs empty C", compA, compB, "<= 1.3x", compA <= 1.3 * compB)
    row("VNFSYSCK, JFS drive, vs empty C", fsysA, fsysB, "<= 1.3x", fsysA <= 1.3 * fsysB)
    if (boxA != "nan")
        row("VNCOMPCK box mapped vs minimal Qt", boxA, boxB, "<= 1.2x", boxA <= 1.2 * boxB)
    else
        printf "%-40s %10s %10s %9s  %-9s %s\n", "VNCOMPCK box mapped vs minimal Qt", "", "", "",
            "<= 1.2x", boxNote
    if (dlgA != "nan")
        row("install dialog mapped vs minimal Qt", dlgA, dlgB, "<= 1.2x", dlgA <= 1.2 * dlgB)
    else
        printf "%-40s %10s %10s %9s  %-9s %s\n", "install dialog mapped vs minimal Qt", "", "", "",
            "<= 1.2x", dlgNote
    print ""
    print "parts (us):"
    line("  query with no pool at all", nopool, "")
    line("  open+release, empty pool", openEmpty, "")
    line("  open+release, full pool", openFull, "(mapping of the committed pages)")
    line("  FindPoolEntry, absent name, full block", findAbsent, "(one walk)")
    line("  QueryPoolLength, full block", poolLength, "(one walk)")
    line("  query - open/release(full) - walk floor", query - openFull - walk, "")
}'
