#!/usr/bin/env bash
# Timed runs of short-move programs on the card against the simulation control: a 500-segment
# chord program (an arc of radius 0.3 cut as chords of 0.01 rad, about 0.003 in each, at F100) and
# a program of 20,000 such moves (the arc walked back and forth), each run by `veld-nc run --home`
# on a copy of the card's demonstration mill (the card driver's program and the simulated
# controller behind it) and on a copy of the simulation control's demonstration mill. A run's time
# less that of the same machine's Home command alone (an empty program run the same way) is the
# program's time; the simulation control's is the baseline, and the ratio is the card's time to
# it (1.0: as fast). Each machine runs once unmeasured first (the first start of the programs and
# the controller reads its files cold), and the Home-only time is the shortest of three runs, so
# that a slow first start is not taken off the program's time. The 500-segment program also runs
# twice on the simulation control: the second run's ratio to the first is the A/A figure, the
# noise of the host beside the card's ratio. Also the lines the card's log gained in each run, a
# second. Prints one row per figure, tab-separated: figure, value, unit, baseline, ratio.
#
#   VELDMARK/realctl/bench/card_run_bench.sh VELD_NC FIRMWARE_FILE
set -euo pipefail
driver=${1:?usage: card_run_bench.sh VELD_NC FIRMWARE_FILE}
firmware=${2:?usage: card_run_bench.sh VELD_NC FIRMWARE_FILE}
here=$(cd "$(dirname "$0")" && pwd)
machines="$here/../../../samples/machines"
work=$(mktemp -d)
# The sockets of the programs a card run starts live in the runtime folder: a short path.
runtime=$(mktemp -d /tmp/cardbench-XXXXXX)
chmod 700 "$runtime"
trap 'rm -rf "$work" "$runtime"' EXIT

# The chord program: n moves along the arc, turning back at each end of a half turn.
chords() {
awk -v n="$1" 'BEGIN {
  print "G20 G90 G17"; print "G0 X0.8 Y-0.5 Z0"; print "G1 X0.8 Y-0.5 F100";
  a = 0; step = 0.01;
  for (i = 0; i < n; i++) {
    if (a + step > 3.14159 || a + step < 0) step = -step;
    a += step;
    printf "G1 X%.4f Y%.4f\n", 0.5 + 0.3 * cos(a), -0.5 + 0.3 * sin(a);
  }
  print "M30";
}'
}
printf 'G20 G90\nM30\n' > "$work/home.nc"
chords 500 > "$work/chords500.nc"
chords 20000 > "$work/chords20000.nc"

# Seconds of `veld-nc run --home` of the program on a fresh copy of the machine; the log lines it
# wrote go to $work/lines.
run() {
  local machine=$1 program=$2 at="$work/run"
  rm -rf "$at"
  mkdir -p "$at"/{appdata,tmp,hkcu,hklm,config}
  cp -r "$machines/$machine" "$at/machine"
  [ "$machine" = DemoMill3Card ] && cp "$firmware" "$at/machine/TVXPCI2.CHX"
  local begun ended
  begun=$(date +%s.%N)
  env VELD_COMMON_APPDATA="$at/appdata" VELD_TEMP_DIR="$at/tmp" VELD_RUNTIME_DIR="$runtime" \
      VELD_HKCU_DIR="$at/hkcu" VELD_HKLM_DIR="$at/hklm" VELD_USER_CONFIG_DIR="$at/config" \
      QT_QPA_PLATFORM=offscreen "$driver" run --home "$at/machine" "$program" > "$at/out" 2>&1 || true
  ended=$(date +%s.%N)
  if ! grep -q "status: 1 Normal Program Stop" "$at/out"; then
    echo "card_run_bench.sh: $machine $(basename "$program") did not end normally" >&2
    tail -5 "$at/out" >&2
  fi
  cat "$at"/appdata/Dravik/VELDMARK/Logs/Control.Logs.*.log 2>/dev/null | wc -l > "$work/lines"
  echo "$ended - $begun" | bc
}

# The shortest of three runs of the program on the machine (the lines of the last go to $work/lines).
best_of_3() {
  local best="" t i
  for i in 1 2 3; do
    t=$(run "$1" "$2")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

run DemoMill3 "$work/home.nc" > /dev/null      # warm-up, not measured
run DemoMill3Card "$work/home.nc" > /dev/null  # warm-up, not measured
homeSim=$(best_of_3 DemoMill3 "$work/home.nc")
homeCard=$(best_of_3 DemoMill3Card "$work/home.nc")
homeLines=$(cat "$work/lines")
for size in 500 20000; do
  sim=$(echo "$(run DemoMill3 "$work/chords$size.nc") - $homeSim" | bc)
  card=$(echo "$(run DemoMill3Card "$work/chords$size.nc") - $homeCard" | bc)
  lines=$(( $(cat "$work/lines") - homeLines ))
  printf 'card run: %s chords\t%.2f\ts\t%.2f s\t%.2f\n' "$size" "$card" "$sim" "$(echo "$card / $sim" | bc -l)"
  printf 'card run: %s chords, log lines a second\t%.0f\t/s\n' "$size" "$(echo "$lines / $card" | bc -l)"
  if [ "$size" = 500 ]; then
    again=$(echo "$(run DemoMill3 "$work/chords$size.nc") - $homeSim" | bc)
    printf 'card run: %s chords, A/A (DemoMill3 again)\t%.2f\ts\t%.2f s\t%.2f\n' "$size" "$again" "$sim" \
      "$(echo "$again / $sim" | bc -l)"
  fi
done
