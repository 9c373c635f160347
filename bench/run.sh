#!/usr/bin/env bash
# Builds the benchmarks and runs them: the variable pool's costs beside their floors, then
# whole processes side by side (VNCFGMIG with no work directory, VNCOMPCK with no notice
# due and VNFSYSCK on a JFS drive, each against an empty C program, in time and in peak
# memory), then VNCOMPCK's notice box and the launcher's language dialog against minimal Qt
# programs showing the same: on a private Xvfb (until mapped, watched on the X server), and
# in weston's headless Wayland session (until on the screen, noted by a preload in each
# program; the same preload on Xvfb too, for comparison), each with its peak memory. Ends
# with a compact table of ratios. Targets are reported, never asserted.
#
#   bench/run.sh [BUILD_DIR]
#
# BUILD_DIR: a configured build folder to use as it is; without it the Release build goes
# to build-bench beside this folder. Settings from the environment:
#   RUNS    process runs of each program (default 500)
#   WARMUP  process runs of each program before timing (default 30)
#   REPS    repetitions of each pool benchmark; the table uses their median (default 5)
#   CLOCK   cpu (default) or real: which time of the pool benchmarks the table uses
#   PEAK_RUNS    runs of each exit and of the empty C program for peak memory (default 50)
#   PEAK_WARMUP  runs of each before those (default 3)
#   BOX_RUNS    window runs of each program, per display and way of timing (default 20)
#   BOX_WARMUP  window runs of each program before timing (default 3)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${1:-$ROOT/build-bench}") # absolute: the timers run from other folders
RUNS=${RUNS:-500}
WARMUP=${WARMUP:-30}
REPS=${REPS:-5}
PEAK_RUNS=${PEAK_RUNS:-50}
PEAK_WARMUP=${PEAK_WARMUP:-3}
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
ninja -C "$BUILD" bench_pool bench_empty bench_spawn bench_peak VNCFGMIG VNCOMPCK VNFSYSCK \
    >/dev/null
BIN=$BUILD/bin
# The box needs the Qt module, the timers (one with libxcb, and the preload with Qt) and the
# yardstick (Qt): built when found.
box_tools=yes
ninja -C "$BUILD" tovix_gui_qt bench_box bench_mapped bench_mapped_hook bench_minimal_box \
    >/dev/null 2>&1 || box_tools=no
# The launcher (by its file, whatever its target is called) and the dialog's yardstick.
dialog_tools=$box_tools
ninja -C "$BUILD" bin/install bench_minimal_dialog >/dev/null 2>&1 || dialog_tools=no

WORK=$(mktemp -d)
SHM=$(mktemp -d -p /dev/shm tovix-bench-proc-XXXXXX)
XVFB_PID=
WESTON_PID=
cleanup() {
    local pid
    for pid in $WESTON_PID $XVFB_PID; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK" "$SHM"
}
trap cleanup EXIT
# An interrupted run ends through the EXIT trap too: no server is left behind.
trap 'exit 130' INT
trap 'exit 143' TERM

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


# ---- Peak memory of the exits with nothing to show -----------------------------------------
# The high-water mark of resident memory of each run as it ends (bench_peak: the maximum
# resident set size that wait4 reports cannot show a program smaller than the timer that
# starts it), beside the empty C program, in the same settings as the times above.
# Prints bench_peak's figures for program $1 beside program $2 from $3; medians to peakA, peakB.
show_peak() {
    awk -v a="$1" -v b="$2" '
        $1 == "rssA" { printf "   %-12s median %8.0f  mean %8.0f  min %8.0f  p90 %8.0f\n", a, $2, $3, $4, $5 }
        $1 == "rssB" { printf "   %-12s median %8.0f  mean %8.0f  min %8.0f  p90 %8.0f\n", b, $2, $3, $4, $5 }' "$3"
    peakA=$(awk '$1 == "rssA" { print $2 }' "$3")
    peakB=$(awk '$1 == "rssB" { print $2 }' "$3")
}

echo
echo "== peak memory: the exits with nothing to show vs empty C =="
echo "   high-water mark at exit, $PEAK_RUNS runs each after $PEAK_WARMUP, interleaved (KiB)"
"${exit_env[@]}" "$BIN/bench_peak" "$PEAK_RUNS" "$PEAK_WARMUP" "$BIN/VNCOMPCK" Client NoUpdate \
    -- "$BIN/bench_empty" >"$WORK/peak.txt"
show_peak VNCOMPCK "empty C" "$WORK/peak.txt"
compMemA=$peakA
compMemB=$peakB
"${exit_env[@]}" "$BIN/bench_peak" "$PEAK_RUNS" "$PEAK_WARMUP" "$BIN/VNFSYSCK" \
    -- "$BIN/bench_empty" >"$WORK/peak.txt"
show_peak VNFSYSCK "empty C" "$WORK/peak.txt"
fsysMemA=$peakA
fsysMemB=$peakB
"${run_env[@]}" "$BIN/bench_peak" "$PEAK_RUNS" "$PEAK_WARMUP" "$BIN/VNCFGMIG" \
    -- "$BIN/bench_empty" >"$WORK/peak.txt"
show_peak VNCFGMIG "empty C" "$WORK/peak.txt"
cfgMemA=$peakA
cfgMemB=$peakB

# ---- Windows: the notice box and the language dialog ----------------------------------------
# The notice box: VNCOMPCK for a registered client, interactive, beside a minimal Qt program
# showing the same box. The language dialog: `install` without a switch beside a minimal Qt
# program showing a dialog of the same controls; a close request cancels it, and the launcher
# starts nothing. Both sides run without a session bus (DBUS_SESSION_BUS_ADDRESS=disabled:):
# the programs tell the toolkit so themselves when none is named, and the yardsticks must not
# pay for a bus (or start one, through the X display) that the programs do without.
notice=$ROOT/tests/data/notice/eight_lines.txt
mkdir "$WORK/box" "$WORK/medium" "$WORK/runtime"
chmod 700 "$WORK/runtime"
cp "$notice" "$WORK/box/vncompck.txt"
printf '[Varentis]\nClient=C:\\VNT\n' >"$WORK/registered.ini"
# The box the exit shows: the title line, and the client lines each ended by a blank.
caption=$(sed -n 1p "$notice" | tr -d '\r')
text=$(sed -n 2,4p "$notice" | tr -d '\r' | awk '{ printf "%s ", $0 }')
title="Varentis for Tovix - Language Selection"
HOOK=$BIN/libbench_mapped_hook.so

# Each runs the timer given (command, runs, warmup, [preload,] window title) on the box or
# the dialog pair, on the display that display_env names and with the private runtime folder
# runtime_dir (so that the toolkit makes none of its own in /tmp); the timer's output goes to
# stdout.
display_env=()
runtime_dir=$WORK/runtime
time_box() {
    (cd "$WORK/box" && "${run_env[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET \
        -u QT_QPA_PLATFORM -u TOVIX_GUI_BACKEND -u KPXIACTION -u KPXIERRORLOG -u KPXIOWNER \
        "${display_env[@]}" DBUS_SESSION_BUS_ADDRESS=disabled: TMPDIR="$WORK" \
        XDG_RUNTIME_DIR="$runtime_dir" TOVIX_USER_PROFILE="$WORK/registered.ini" \
        KPXINONINTERACT=NO "$@" "$caption" "$BIN/VNCOMPCK" Client NoUpdate \
        -- "$BIN/bench_minimal_box" "$caption" "$text")
}
time_dialog() {
    (cd "$WORK/medium" && env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM \
        -u TOVIX_GUI_BACKEND -u LC_ALL -u LC_MESSAGES LANG=C "${display_env[@]}" \
        DBUS_SESSION_BUS_ADDRESS=disabled: TMPDIR="$WORK" XDG_RUNTIME_DIR="$runtime_dir" \
        TOVIX_DRIVES="E=$WORK/medium" TOVIX_SHM_DIR="$SHM" \
        "$@" "$title" "$BIN/install" -- "$BIN/bench_minimal_dialog" "$title" \
        "$ROOT/launcher/res/bitmap325.bmp")
}

# Prints what a window timer wrote to $2 for program $1 beside the minimal Qt program.
show_window_timing() {
    awk -v name="$1" '
        $1 == "A" { printf "   %-12s median %8.1f  mean %8.1f  min %8.1f  p90 %8.1f\n", name, $2, $3, $4, $5 }
        $1 == "B" { printf "   minimal Qt   median %8.1f  mean %8.1f  min %8.1f  p90 %8.1f\n", $2, $3, $4, $5 }
        $1 == "rssA" { printf "   peak memory (KiB): %s median %.0f (min %.0f),", name, $2, $4 }
        $1 == "rssB" { printf " minimal Qt median %.0f (min %.0f)\n", $2, $4 }
        $1 == "cpuA" { printf "   processor time of the run (us): %s median %.0f,", name, $2 }
        $1 == "cpuB" { printf " minimal Qt median %.0f\n", $2 }
        $1 == "exit" { printf "   exit codes: %s %s, minimal Qt %s\n", name, $2, $3 }' "$2"
}

# The results of the window comparisons, "KEY VALUE" lines for the table: KEY is the
# comparison's name with A or B (times, us), memA or memB (peak memory, KiB), or cpuA or
# cpuB (processor time of the whole run, us; the preload's timer only) after it.
: >"$WORK/windows.txt"
# Runs one window comparison: $1 its name, $2 what to print as its program, $3 the heading,
# then the runner and timer command line. A failure is noted in the table.
window_pair() {
    local key=$1 name=$2 heading=$3
    shift 3
    echo
    echo "== $heading =="
    if "$@" >"$WORK/window.txt"; then
        show_window_timing "$name" "$WORK/window.txt"
        awk -v key="$key" '$1 == "A" || $1 == "B" { print key $1, $2 }
            $1 == "rssA" { print key "memA", $2 } $1 == "rssB" { print key "memB", $2 }
            $1 == "cpuA" { print key "cpuA", $2 } $1 == "cpuB" { print key "cpuB", $2 }' \
            "$WORK/window.txt" >>"$WORK/windows.txt"
    else
        echo "$key note (failed: see the timer above)" >>"$WORK/windows.txt"
    fi
}
# Notes why comparison $1 was not run: $2.
window_skipped() {
    echo "$1 note (not run: $2)" >>"$WORK/windows.txt"
}
# The notice box (comparison ${1}box, heading $2) and the language dialog (${1}dlg, heading
# $3), each timed by the timer command line that follows; the dialog only with the launcher.
box_and_dialog() {
    local prefix=$1 box_heading=$2 dialog_heading=$3
    shift 3
    window_pair "${prefix}box" VNCOMPCK "$box_heading" time_box "$@"
    if [[ $dialog_tools == yes ]]; then
        window_pair "${prefix}dlg" install "$dialog_heading" time_dialog "$@"
    else
        window_skipped "${prefix}dlg" "the launcher missing"
    fi
}

# ---- On a private X server -------------------------------------------------------------------
# From the start until the window is mapped, watched on the server (bench_box); each window
# is closed by a delete request. Then the same pairs timed as on Wayland below, by the
# preload, for comparison.
echo
echo "== windows on Xvfb: box timer (start until mapped), preload (start until on the screen) =="
echo "   $BOX_RUNS runs each after $BOX_WARMUP, interleaved (times in us)"
x11_note=
if [[ $box_tools != yes ]]; then
    x11_note="Qt, libxcb or the backend missing"
elif ! command -v Xvfb >/dev/null 2>&1; then
    x11_note="Xvfb not installed"
else
    # -noreset: as on a desktop, where a manager and others stay connected, the server is
    # not laid anew whenever its last client leaves (the box timer stays connected itself;
    # the preload's timer does not, and each of its runs would meet a server starting over).
    Xvfb -displayfd 3 -nolisten tcp -noreset 3>"$WORK/display" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 200); do
        [[ -s $WORK/display ]] && break
        sleep 0.1
    done
    display=$(head -n1 "$WORK/display")
    [[ -n $display ]] || x11_note="Xvfb did not come up"
fi
if [[ -n $x11_note ]]; then
    echo "   ($x11_note)"
    for key in box dlg xbox xdlg; do window_skipped "$key" "$x11_note"; done
else
    display_env=(DISPLAY=":$display")
    box_and_dialog "" "notice box: VNCOMPCK (registered client) vs minimal Qt, box timer" \
        "language dialog: install vs a minimal Qt dialog, box timer" \
        "$BIN/bench_box" "$BOX_RUNS" "$BOX_WARMUP"
    box_and_dialog x "notice box on Xvfb, preload" "language dialog on Xvfb, preload" \
        "$BIN/bench_mapped" "$BOX_RUNS" "$BOX_WARMUP" "$HOOK"
fi

# ---- In a Wayland session --------------------------------------------------------------------
# weston's headless session, with no X11 display named. There is no root window to watch: the
# preload in each program notes when its window is first on the screen (its first frame
# handed to the compositor) and closes it (bench_mapped, mapped_hook.cpp).
echo
echo "== windows in weston's headless Wayland session: preload (start until on the screen) =="
echo "   $BOX_RUNS runs each after $BOX_WARMUP, interleaved (times in us)"
wayland_note=
if [[ $box_tools != yes ]]; then
    wayland_note="Qt or the backend missing"
elif ! command -v weston >/dev/null 2>&1; then
    wayland_note="weston not installed"
else
    wayland_runtime=$WORK/wayland
    mkdir -m 700 "$wayland_runtime"
    socket=tovix-bench-$$
    env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET XDG_RUNTIME_DIR="$wayland_runtime" \
        weston --backend=headless-backend.so --socket="$socket" --no-config --use-pixman \
        --idle-time=0 --width=1024 --height=768 >"$WORK/weston.log" 2>&1 &
    WESTON_PID=$!
    for _ in $(seq 100); do
        [[ -S $wayland_runtime/$socket ]] && break
        kill -0 "$WESTON_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [[ -S $wayland_runtime/$socket ]]; then
        sleep 0.5 # bound first, listening a moment later
    else
        wayland_note="weston did not come up"
        sed 's/^/   weston: /' "$WORK/weston.log" >&2
    fi
fi
if [[ -n $wayland_note ]]; then
    echo "   ($wayland_note)"
    for key in wbox wdlg; do window_skipped "$key" "$wayland_note"; done
else
    display_env=(WAYLAND_DISPLAY="$socket")
    runtime_dir=$wayland_runtime
    box_and_dialog w "notice box on Wayland, preload" "language dialog on Wayland, preload" \
        "$BIN/bench_mapped" "$BOX_RUNS" "$BOX_WARMUP" "$HOOK"
fi

# ---- The table ---------------------------------------------------------------------------
echo
awk -v query="$query" -v walk="$walk" -v setdel="$setdel" -v moves2="$moves2" \
    -v setonly="$setonly" -v moves1="$moves1" -v fixed="$fixed" -v nopool="$nopool" \
    -v openEmpty="$openEmpty" -v openFull="$openFull" -v findAbsent="$findAbsent" \
    -v poolLength="$poolLength" -v procA="$procA" -v procB="$procB" -v hfA="$hfA" \
    -v hfB="$hfB" -v compA="$compA" -v compB="$compB" -v fsysA="$fsysA" -v fsysB="$fsysB" \
    -v compMemA="$compMemA" -v compMemB="$compMemB" -v fsysMemA="$fsysMemA" \
    -v fsysMemB="$fsysMemB" -v cfgMemA="$cfgMemA" -v cfgMemB="$cfgMemB" \
    -v boxRuns="$BOX_RUNS" -v peakRuns="$PEAK_RUNS" -v clock="${CLOCK:-cpu}" '
function row(what, value, floor, target, ok) {
    printf "%-40s %10.1f %10.1f %8.2fx  %-9s %s\n", what, value, floor, value / floor, target,
        ok ? "met" : "MISSED"
}
function info(what, value, floor) {
    printf "%-40s %10.1f %10.1f %8.2fx  %s\n", what, value, floor, value / floor, "(info)"
}
function line(what, value, note) { printf "%-40s %10.1f %10s %9s  %s\n", what, value, "", "", note }
# A window comparison from the results file: key k, times (unit "") or peak memory ("mem"),
# against the target factor (0: information only).
function window(what, k, unit, factor, target) {
    if ((k unit "A") in result && (k unit "B") in result) {
        a = result[k unit "A"]; b = result[k unit "B"]
        if (factor > 0) row(what, a, b, target, a <= factor * b)
        else info(what, a, b)
    } else
        printf "%-40s %10s %10s %9s  %-9s %s\n", what, "", "", "", target,
            (k in note) ? note[k] : "(not run)"
}
FILENAME != "" && $2 == "note" { k = $1; $1 = ""; $2 = ""; sub(/^  /, ""); note[k] = $0; next }
FILENAME != "" { result[$1] = $2; next }
END {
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
    window("VNCOMPCK box mapped vs minimal Qt", "box", "", 1.2, "<= 1.2x")
    window("install dialog mapped vs minimal Qt", "dlg", "", 1.2, "<= 1.2x")
    window("Wayland: VNCOMPCK box on screen", "wbox", "", 1.1, "<= 1.1x")
    window("Wayland: install dialog on screen", "wdlg", "", 1.1, "<= 1.1x")
    # The work behind those times, which other load on the machine does not inflate.
    window("  Wayland: box, CPU time of the run", "wbox", "cpu", 0, "(info)")
    window("  Wayland: dialog, CPU time of the run", "wdlg", "cpu", 0, "(info)")
    window("  X11, preload: VNCOMPCK box on screen", "xbox", "", 0, "(info)")
    window("  X11, preload: install dialog on screen", "xdlg", "", 0, "(info)")
    print ""
    printf "%-40s %10s %10s %9s  %-9s %s\n", "peak memory (median KiB)", "value", "floor",
        "ratio", "target", "result"
    window("X11: VNCOMPCK box vs minimal Qt", "box", "mem", 1.1, "<= 1.1x")
    window("X11: install dialog vs minimal Qt", "dlg", "mem", 1.1, "<= 1.1x")
    window("Wayland: VNCOMPCK box vs minimal Qt", "wbox", "mem", 1.1, "<= 1.1x")
    window("Wayland: install dialog vs minimal Qt", "wdlg", "mem", 1.1, "<= 1.1x")
    row("VNCOMPCK, no notice, vs empty C", compMemA, compMemB, "<= 1.1x",
        compMemA <= 1.1 * compMemB)
    row("VNFSYSCK, JFS drive, vs empty C", fsysMemA, fsysMemB, "<= 1.1x",
        fsysMemA <= 1.1 * fsysMemB)
    row("VNCFGMIG vs empty C", cfgMemA, cfgMemB, "<= 1.1x", cfgMemA <= 1.1 * cfgMemB)
    printf "(windows: %d runs of each program per row; exits: %d runs of each)\n", boxRuns, peakRuns
    print ""
    print "parts (us):"
    line("  query with no pool at all", nopool, "")
    line("  open+release, empty pool", openEmpty, "")
    line("  open+release, full pool", openFull, "(mapping of the committed pages)")
    line("  FindPoolEntry, absent name, full block", findAbsent, "(one walk)")
    line("  QueryPoolLength, full block", poolLength, "(one walk)")
    line("  query - open/release(full) - walk floor", query - openFull - walk, "")
}' "$WORK/windows.txt"
