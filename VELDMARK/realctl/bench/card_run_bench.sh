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
# second.
#
# The card's floor: the real controller gives a line no less than the machine's minimum execution
# time (`MinExecTime(ms)` in the machine profile's Settings, 4 ms when absent): its feed is limited
# to length / that time, times 2/3 for a feed move. A chord of 0.003 in at F100 becomes 30 in/min,
# 6 ms a move, so the card cannot run the program in less than the sum of its moves' limited
# times, whatever its road costs; the row gives that sum and the card's time over it. The
# simulation control knows no such limit (its feed is limited to the machine's maximum feed only).
# What the road itself costs shows on a copy of the card mill whose minimum execution time is low
# enough to limit none of the moves (`MinExecTime(ms)=0.5`: a chord would need to be shorter than
# 0.0013 in to be limited at F100), beside the same simulation-control runs.
# Prints one row per figure, tab-separated: figure, value, unit, baseline, ratio.
#
#   VELDMARK/realctl/bench/card_run_bench.sh VELD_NC FIRMWARE_FILE
set -euo pipefail
driver=${1:?usage: card_run_bench.sh VELD_NC FIRMWARE_FILE}
firmware=${2:?usage: card_run_bench.sh VELD_NC FIRMWARE_FILE}
here=$(cd "$(dirname "$0")" && pwd)
machines="$here/../../../samples/machines"
work=$(mktemp -d)
# The sockets of the programs a card run starts live in the runtime folder: a short path, one
# per run. The card driver a run starts outlives it by a few seconds, and a run that found it
# would home its simulated machine from where the last program left it (some 20 s of travel),
# not from where a fresh machine stands: each run gets a folder of its own, and waits for the
# programs of the run before it to end.
runtimes=$(mktemp -d /tmp/cardbench-XXXXXX)
trap 'rm -rf "$work" "$runtimes"' EXIT

printf 'G20 G90\nM30\n' > "$work/home.nc"
"$here/chord_program.sh" 500 > "$work/chords500.nc"
"$here/chord_program.sh" 20000 > "$work/chords20000.nc"

# The minimum execution time of the low-limit copy of the card mill, ms.
lowLimit=0.5

# The minimum execution time (ms) a machine profile sets, 4 when it sets none.
min_exec_time() {
  awk -F= 'tolower($0) ~ /^\[/ { settings = (tolower($0) ~ /^\[settings\]/) }
    settings && tolower($1) == "minexectime(ms)" { value = $2 + 0 }
    END { print (value == "" ? 4 : value) }' "$1"
}

# The card's floor under a chord program: the seconds its feed moves take at their feed limited
# by the minimum execution time (ms), and how many are limited ("seconds moves"). Reads the
# programs this script writes: absolute X Y targets, the feed on a G1 line.
floor_of() {
  awk -v ms="$2" '
    /^G1/ {
      x = px; y = py;
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^X/) x = substr($i, 2) + 0;
        if ($i ~ /^Y/) y = substr($i, 2) + 0;
        if ($i ~ /^F/) feed = substr($i, 2) + 0;
      }
      length_ = sqrt((x - px) ^ 2 + (y - py) ^ 2);
      if (length_ > 0) {
        speed = feed;
        limit = length_ / (ms / 60000) * 2 / 3;
        if (speed > limit) { speed = limit; limited++ }
        minutes += length_ / speed;
      }
    }
    /^G[01]/ {
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^X/) px = substr($i, 2) + 0;
        if ($i ~ /^Y/) py = substr($i, 2) + 0;
      }
    }
    END { printf "%.3f %d\n", minutes * 60, limited }' "$1"
}

# Seconds of `veld-nc run --home` of the program on a fresh copy of the machine; the log lines it
# wrote go to $work/lines. MACHINE is a folder of samples/machines; DemoMill3CardLow is the card
# mill with the low minimum execution time.
run() {
  local machine=$1 program=$2 at="$work/run"
  rm -rf "$at"
  mkdir -p "$at"/{appdata,tmp,hkcu,hklm,config}
  cp -r "$machines/${machine%Low}" "$at/machine"
  [ "$machine" != DemoMill3 ] && cp "$firmware" "$at/machine/TVXPCI2.CHX"
  [ "$machine" = DemoMill3CardLow ] &&
    sed -i "s/^\[Settings\]\r\?\$/&\nMinExecTime(ms)=$lowLimit/" "$at/machine/VELD4K.INI"
  local runtime
  runtime=$(mktemp -d "$runtimes/XXXXXX")
  local begun ended
  begun=$(date +%s.%N)
  "$here/veld_nc_private.sh" "$driver" "$at" "$runtime" run --home "$at/machine" "$program" || true
  ended=$(date +%s.%N)
  if ! grep -q "status: 1 Normal Program Stop" "$at/out"; then
    echo "card_run_bench.sh: $machine $(basename "$program") did not end normally" >&2
    tail -5 "$at/out" >&2
  fi
  # The simulation control's runs may write no log at all: none is 0 lines.
  { cat "$at"/appdata/Dravik/VELDMARK/Logs/Control.Logs.*.log 2>/dev/null || true; } | wc -l > "$work/lines"
  # The programs the run started (found by its runtime folder in their environment) end by
  # themselves a few seconds after their last client.
  for _ in $(seq 100); do
    grep -lsaF "VELD_RUNTIME_DIR=$runtime" /proc/[0-9]*/environ > /dev/null || break
    sleep 0.1
  done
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
cardLimit=$(min_exec_time "$machines/DemoMill3Card/VELD4K.INI")
for size in 500 20000; do
  sim=$(echo "$(run DemoMill3 "$work/chords$size.nc") - $homeSim" | bc)
  card=$(echo "$(run DemoMill3Card "$work/chords$size.nc") - $homeCard" | bc)
  lines=$(( $(cat "$work/lines") - homeLines ))
  printf 'card run: %s chords\t%.2f\ts\t%.2f s\t%.2f\n' "$size" "$card" "$sim" "$(echo "$card / $sim" | bc -l)"
  printf 'card run: %s chords, log lines a second\t%.0f\t/s\n' "$size" "$(echo "$lines / $card" | bc -l)"
  read -r floor limited < <(floor_of "$work/chords$size.nc" "$cardLimit")
  printf 'card run: %s chords, the floor of the minimum execution time (%s ms; %s moves limited)\t%.2f\ts\t%.2f s\t%.2f\n' \
    "$size" "$cardLimit" "$limited" "$floor" "$sim" "$(echo "$floor / $sim" | bc -l)"
  printf 'card run: %s chords, the card over its floor\t%.2f\tx\n' "$size" "$(echo "$card / $floor" | bc -l)"
  low=$(echo "$(run DemoMill3CardLow "$work/chords$size.nc") - $homeCard" | bc)
  read -r lowFloor lowLimited < <(floor_of "$work/chords$size.nc" "$lowLimit")
  printf 'card run: %s chords, MinExecTime %s ms (%s moves limited; at their feed %.2f s)\t%.2f\ts\t%.2f s\t%.2f\n' \
    "$size" "$lowLimit" "$lowLimited" "$lowFloor" "$low" "$sim" "$(echo "$low / $sim" | bc -l)"
  if [ "$size" = 500 ]; then
    again=$(echo "$(run DemoMill3 "$work/chords$size.nc") - $homeSim" | bc)
    printf 'card run: %s chords, A/A (DemoMill3 again)\t%.2f\ts\t%.2f s\t%.2f\n' "$size" "$again" "$sim" \
      "$(echo "$again / $sim" | bc -l)"
  fi
done
