#!/usr/bin/env bash
# Timed runs of the interpreter: generates linear, arc, surfacing and loop programs of 200,000 and
# 1,000,000 lines (a loop program executes that many lines) and times on each a run-time estimate
# (`veld-nc estimate` on a copy of the demo machine), the block stream without printing
# (`veld-nc blocks --count`: parse, interpret and build every block) and the printed block stream
# (`veld-nc blocks`). Prints one row per figure, tab-separated: figure, value, unit; also the peak
# resident memory of each 1,000,000-line run against its 200,000-line run, which shows what grows
# with the program's length.
#
# When LinuxCNC's `rs274` (an interpreter of another system, Debian package linuxcnc-uspace) is on
# the path, it interprets the same linear, arc and loop programs (the loop in its own loop syntax)
# and writes its canonical calls to a file; every run is then timed three times, the programs
# taking turns, and the best time counts. A row per mode, workload and size gives the ratio of its
# time to ours (above 1: ours is faster): by wall time, and by processor time (user and system)
# with every program pinned to one processor, where the estimate's threads share it as on a busy
# machine and no thread of ours gains from a processor of its own.
#
#   [INTERP_BENCH_PEER=] VELDMARK/interpreter/bench/interp_bench.sh VELD_NC [LINES...]
set -euo pipefail
driver=${1:?usage: interp_bench.sh VELD_NC [LINES...]}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(200000 1000000)
here=$(cd "$(dirname "$0")" && pwd)
cod="$here/../data/testctl.cod"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/../../../samples/machines/DemoMill3" "$work/machine"
export VELD_COMMON_APPDATA="$work/appdata" VELD_TEMP_DIR="$work/tmp" VELD_RUNTIME_DIR="$work/run"
export VELD_HKCU_DIR="$work/hkcu" VELD_HKLM_DIR="$work/hklm" VELD_USER_CONFIG_DIR="$work/config"
mkdir -p "$VELD_COMMON_APPDATA" "$VELD_TEMP_DIR" "$VELD_RUNTIME_DIR"
chmod 700 "$VELD_RUNTIME_DIR"

# Every program stays inside the demo machine's travel.
# Linear: 3-axis straight moves over a 4 x 4 inch square.
linear() {
awk -v n="$1" 'BEGIN {
  print "G20 G90 G17"; print "G0 Z0.1"; print "G0 X0 Y0"; print "G1 Z-0.01 F40";
  for (i = 4; i < n - 1; i++)
    printf "G1 X%.4f Y%.4f Z%.4f\n", (i * 0.0137) % 4, (i * 0.0071) % 4, -0.01 - (i % 50) * 0.001;
  print "M30";
}'
}
# Arcs: half circles of 0.05 inch back and forth along X.
arcs() {
awk -v n="$1" 'BEGIN {
  print "G20 G90 G17"; print "G0 Z0.1"; print "G0 X0 Y0"; print "G1 Z-0.01 F20"; print "G91 F40";
  for (i = 5; i < n - 1; i++) {
    if (i % 2) print "G2 X0.05 Y0 I0.025 J0"; else print "G3 X-0.05 Y0 I-0.025 J0";
  }
  print "M30";
}'
}
# Surfacing: zig-zag passes in X, stepping over in Y, at one depth.
surface() {
awk -v n="$1" 'BEGIN {
  print "G20 G90 G17"; print "G0 Z0.1"; print "G0 X0 Y0"; print "G1 Z-0.01 F20";
  done = 4; y = 0; x = 0; dir = 1;
  while (done < n - 1) {
    x += dir * 0.05;
    if (x > 4 || x < 0) { dir = -dir; x += 2 * dir * 0.05; y = (y + 0.02) % 4; printf "G1 Y%.4f F40\n", y }
    else printf "G1 X%.4f\n", x;
    done++;
  }
  print "M30";
}'
}
# Loop: a WHILE loop of five lines a pass, moving back and forth. With "rs274" as second argument,
# in the peer's loop syntax.
loop() {
awk -v n="$1" -v peer="${2:-}" 'BEGIN {
  print "G20 G90 G17"; print "G0 Z0.1"; print "G0 X0 Y0"; print "G1 Z-0.01 F20"; print "G91 F40";
  print "#100=0";
  if (peer == "rs274") printf "o100 while [#100 lt %d]\n", n / 5; else printf "WHILE [#100 < %d]\n", n / 5;
  print "G1 X0.01"; print "G1 X-0.01"; print "#100=[#100+1]";
  print peer == "rs274" ? "o100 endwhile" : "ENDWHILE"; print "M30";
}'
}

# Runs a command, its output to a file; sets `seconds` (wall), `peak` (resident, KiB) and
# `processor` (user and system seconds). GNU time measures from a small process: a child forked
# from a larger one would count that one's memory.
timed() {
  if ! /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" > "$work/out" < /dev/null; then
    echo "interp_bench.sh: failed: $*" >&2
    exit 1
  fi
  read_time
}
read_time() {
  local user system
  read -r seconds peak user system < "$work/time"
  processor=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
}
# The pinned runs: on the first processor this process may use (a container or cpuset may leave
# out processor 0).
pin=()
command -v taskset > /dev/null && pin=(taskset -c "$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')")
row() { printf '%s\t%s\t%s\n' "$1" "$2" "$3"; }
# The smaller of two times (an empty one is no time yet).
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }

# INTERP_BENCH_PEER= (empty) leaves the peer out: the tests' short run of this script.
peer=""
command -v "${INTERP_BENCH_PEER-rs274}" > /dev/null && peer=rs274
runs=1
[ -n "$peer" ] && runs=3
modes=(estimate blocks printed)
for workload in linear arcs surface loop; do
  declare -A peaks=()
  compare=""
  [ -n "$peer" ] && [ "$workload" != surface ] && compare=1
  for lines in "${sizes[@]}"; do
    "$workload" "$lines" > "$work/program.nc"
    [ -n "$compare" ] && "$workload" "$lines" rs274 > "$work/program.ngc"
    declare -A times=()
    declare -A pinned=()
    for ((run = 0; run < runs; ++run)); do
      for mode in "${modes[@]}"; do
        case $mode in
          estimate) command=("$driver" estimate "$work/machine" "$work/program.nc") ;;
          blocks) command=("$driver" blocks --cod "$cod" --count --max-steps 2000000000 -f "$work/program.nc") ;;
          printed) command=("$driver" blocks --cod "$cod" --max-steps 2000000000 -f "$work/program.nc") ;;
        esac
        timed "${command[@]}"
        times[$mode]=$(best "${times[$mode]:-}" "$seconds")
        peaks[$mode$lines]=$peak
        if [ -n "$compare" ] && [ ${#pin[@]} -gt 0 ]; then
          timed "${pin[@]}" "${command[@]}"
          pinned[$mode]=$(best "${pinned[$mode]:-}" "$processor")
        fi
      done
      if [ -n "$compare" ]; then
        # The peer's working files (its parameter file) stay in the scratch folder.
        (cd "$work" && timed rs274 -g "$work/program.ngc" "$work/canon.txt") 2> "$work/peer-err"
        read_time
        times[peer]=$(best "${times[peer]:-}" "$seconds")
        if [ ${#pin[@]} -gt 0 ]; then
          (cd "$work" && timed "${pin[@]}" rs274 -g "$work/program.ngc" "$work/canon.txt") 2> "$work/peer-err"
          read_time
          pinned[peer]=$(best "${pinned[peer]:-}" "$processor")
        fi
      fi
    done
    for mode in estimate blocks; do
      row "interpreter $mode $workload $lines lines" "$(awk -v n="$lines" -v s="${times[$mode]}" 'BEGIN { printf "%.0f", n / (s > 0 ? s : 0.01) }')" "lines/s"
    done
    row "interpreter printed blocks $workload $lines lines" "$(awk -v n="$lines" -v s="${times[printed]}" 'BEGIN { printf "%.0f", n / (s > 0 ? s : 0.01) }')" "lines/s"
    if [ -n "$compare" ]; then
      for mode in "${modes[@]}"; do
        row "interpreter rs274 time / ours, $mode, $workload $lines lines" \
          "$(awk -v p="${times[peer]}" -v s="${times[$mode]}" 'BEGIN { printf "%.2f", p / (s > 0 ? s : 0.01) }')" "x (rs274 ${times[peer]} s, ours ${times[$mode]} s)"
        [ -n "${pinned[$mode]:-}" ] || continue
        row "interpreter rs274 processor time / ours, pinned to one processor, $mode, $workload $lines lines" \
          "$(awk -v p="${pinned[peer]}" -v s="${pinned[$mode]}" 'BEGIN { printf "%.2f", p / (s > 0 ? s : 0.01) }')" "x (rs274 ${pinned[peer]} s, ours ${pinned[$mode]} s)"
      done
    fi
    unset times pinned
  done
  if [ ${#sizes[@]} -gt 1 ]; then
    first=${sizes[0]}
    last=${sizes[${#sizes[@]}-1]}
    for mode in estimate blocks; do
      row "interpreter $mode $workload peak memory $first -> $last lines" \
        "$(awk -v a="${peaks[$mode$first]}" -v b="${peaks[$mode$last]}" 'BEGIN { printf "%.1f -> %.1f", a / 1024, b / 1024 }')" "MiB"
    done
  fi
  unset peaks
done
