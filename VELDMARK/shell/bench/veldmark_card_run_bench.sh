#!/usr/bin/env bash
# Timed runs of the card's short-move programs in VELDMARK itself, as the operator runs them: the
# 500-segment and the 20,000-line chord programs (VELDMARK/realctl/bench/chord_program.sh) on the
# card's demonstration mill (as `./run.sh --card` starts it: the components and the card driver
# with the simulated controller behind its card registered in private folders), and the
# 500-segment one on the simulation control's demonstration mill (the 20,000: see below). Each run
# is a fresh session with its window on an X server of the benchmark's own (Xvfb; the processes it
# starts run where this script runs, so pin it), driven by the keys an operator presses (xdotool):
# Ctrl+H and Enter home the machine, F5 opens the run dialog on the program the session was started
# with, Enter starts it. The program's time
# is from that Enter to the end-of-run box; the homing's end is read from the session's automation
# object (AppState back to 0 after the homing's run). The simulation control's time is the
# baseline, the ratio the card's time to it; the 500-segment program runs twice on the simulation
# control, the second run's ratio to the first being the A/A figure.
#
# The end-of-run box's text cannot be read through the keys: a run counts as ended normally when
# the box is the only one it raised, it is the size of the simulation control's first box (the
# same "Normal Program Stop"), and the session's logs hold no faults; otherwise the run is
# reported on standard error and its row says "failed".
# Both programs also run in VELDMARK on the simulation control beside `veld-nc run` on the same
# machine (the seconds of `veld-nc run --home` of the program less those of a program that only
# homes), the baseline of those rows.
# Prints one row per figure, tab-separated: figure, value, unit, baseline, ratio.
#
#   VELDMARK/shell/bench/veldmark_card_run_bench.sh BIN_FOLDER DEMO_APPDATA WRAPPER_CLIENT [ONLY]
#   (the build's bin folder with veldmark, veld-register, TAVRIXPCI, veld-nc and HostGoneBench;
#   the build's demo-appdata folder, with the card's firmware file beside its card mill;
#   veldmark_wrapper_client; ONLY "host-gone" runs only the runs of a host that dies)
set -euo pipefail
usage="usage: veldmark_card_run_bench.sh BIN_FOLDER DEMO_APPDATA WRAPPER_CLIENT [host-gone]"
bin=${1:?$usage}
appdata=${2:?$usage}
client=${3:?$usage}
only=${4:-}
watcher="$bin/HostGoneBench"
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool; do
  if ! command -v "$tool" > /dev/null; then
    echo "veldmark_card_run_bench.sh: $tool is not installed (scripts/install-deps.sh xvfb xdotool)" >&2
    exit 1
  fi
done
work=$(mktemp -d /tmp/veldmark-cardrun-XXXXXX)
server=""
session=""
main=""
# Ends what this script started: the session (veldmark and the programs it started, found by the
# session's private runtime folder in their environment) and the X server.
end_session() {
  [ -n "$session" ] || return 0
  local pid
  if kill -0 "$session" 2> /dev/null; then
    kill -TERM "$session" 2> /dev/null || true
    for _ in $(seq 200); do kill -0 "$session" 2> /dev/null || break; sleep 0.1; done
    kill -0 "$session" 2> /dev/null && kill -KILL "$session" 2> /dev/null
  fi
  wait "$session" 2> /dev/null || true
  # The driver and the server end by themselves a few seconds after their last client.
  for _ in $(seq 100); do
    [ -z "$(session_processes)" ] && break
    sleep 0.1
  done
  for pid in $(session_processes); do kill -TERM "$pid" 2> /dev/null || true; done
  session=""
}
session_processes() {
  grep -lsaF "VELD_RUNTIME_DIR=$work/session/runtime" /proc/[0-9]*/environ | cut -d/ -f3 || true
}
cleanup() {
  end_session
  if [ -n "$server" ]; then kill -TERM "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# An X server of the benchmark's own, on a display number it picks itself.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "veldmark_card_run_bench.sh: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -1 "$work/display")"

"$here/../../realctl/bench/chord_program.sh" 500 > "$work/chords500.nc"
"$here/../../realctl/bench/chord_program.sh" 20000 > "$work/chords20000.nc"
printf 'G20 G90\nM30\n' > "$work/home.nc"

# Seconds of `veld-nc run --home` of the program on a fresh copy of the simulation control's mill.
nc_run() {
  local at="$work/nc"
  rm -rf "$at"
  mkdir -p "$at"/{appdata,tmp,hkcu,hklm,config,runtime}
  chmod 700 "$at/runtime"
  cp -r "$here/../../../samples/machines/DemoMill3" "$at/machine"
  local begun ended
  begun=$(date +%s.%N)
  "$here/../../realctl/bench/veld_nc_private.sh" "$bin/veld-nc" "$at" "$at/runtime" run --home "$at/machine" "$1" || true
  ended=$(date +%s.%N)
  if ! grep -q "status: 1 Normal Program Stop" "$at/out"; then
    echo "veldmark_card_run_bench.sh: veld-nc on DemoMill3, $(basename "$1"), did not end normally" >&2
    tail -5 "$at/out" >&2
    echo failed
    return
  fi
  echo "$ended - $begun" | bc
}
# Seconds of the program's own run by veld-nc: its run less that of the program that only homes.
nc_program() {
  local total home
  total=$(nc_run "$1")
  home=$(nc_run "$work/home.nc")
  if [ "$total" = failed ] || [ "$home" = failed ]; then echo failed; else echo "$total - $home" | bc; fi
}

# The environment of a session: its private folders, its window on the benchmark's display.
session_env=(env HOME="$work/session/home" XDG_CONFIG_HOME="$work/session/home/.config"
  XDG_DATA_HOME="$work/session/home/.local/share" XDG_RUNTIME_DIR="$work/session/runtime"
  VELD_RUNTIME_DIR="$work/session/runtime" VELD_COMMON_APPDATA="$work/session/appdata" QT_QPA_PLATFORM=xcb)

# The named windows on the display that are shown, one per line: "id name".
windows() {
  local id title
  for id in $(xdotool search --onlyvisible --name '' 2> /dev/null); do
    title=$(xdotool getwindowname "$id" 2> /dev/null || true)
    [ -n "$title" ] && echo "$id $title"
  done
}
# Waits up to $2 seconds for a shown window whose name matches the pattern $1 (in any case); its
# id goes to $window.
await_window() {
  local until=$((SECONDS + $2))
  window=""
  while [ $SECONDS -lt $until ]; do
    window=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -1 || true)
    [ -n "$window" ] && return 0
    kill -0 "$session" 2> /dev/null || return 1
    sleep 0.05
  done
  return 1
}
# The session's run mode as its automation object answers it (0 idle, 3 the homing's run, 4 a
# program's run), empty when it does not answer.
app_state() { "${session_env[@]}" "$client" state 2> /dev/null | sed -n 's/^AppState = //p'; }
# A key pressed with the window given the input focus, as the operator's keyboard does.
press() {
  xdotool windowfocus "$1" 2> /dev/null || true
  xdotool key "$2"
}
# Presses the key on the main window until a window whose name matches the pattern shows (a key
# pressed while the program still starts up may go unheard): three tries, 10 s each.
open_with() {
  local try
  for try in 1 2 3; do
    press "$main" "$1"
    await_window "$2" 10 && return 0
    kill -0 "$session" 2> /dev/null || return 1
  done
  return 1
}
fail() {
  echo "veldmark_card_run_bench.sh: $*" >&2
  result=failed
  end_session
}

# A fresh session on the machine (0 the simulation control, 4 the card) with the program, homed,
# the program started: true once its run began (at $begun), else false with $result "failed" and
# the reason on standard error.
start_run() {
  local machine=$1 program=$2 name
  name=$(basename "$program")
  what="machine type $machine, $name"
  result=failed
  rm -rf "$work/session"
  mkdir -p "$work/session/home" "$work/session/runtime"
  chmod 700 "$work/session/runtime"
  cp -r "$appdata" "$work/session/appdata"
  cp "$program" "$work/session/$name"
  local settings="$work/session/appdata/Dravik/VELDMARK/VELDMARK.ini"
  # The control type to start on, as run.sh sets it; the tip of the day at start-up switched off.
  sed -i "s/^DefaultMachine=[0-9]*/DefaultMachine=$machine/" "$settings"
  printf '[Tip]\nStartUp=1\n' >> "$settings"
  if ! { "${session_env[@]}" "$bin/veld-register" &&
    "${session_env[@]}" "$bin/TAVRIXPCI" --register --cards 2 --simvanta 0; } >> "$work/session/out" 2>&1; then
    fail "$what: the components were not registered"
    return 1
  fi
  "${session_env[@]}" "$bin/veldmark" "$work/session/$name" >> "$work/session/out" 2>&1 &
  session=$!
  local dialog state=""
  await_window "^VELDMARK - \\[$name\\]\$" 90 || { fail "$what: the main window did not show"; return 1; }
  main=$window
  # Home: Ctrl+H, and Enter takes the dialog's default.
  open_with ctrl+h '^Machine Home / Reference Point$' || { fail "$what: Ctrl+H showed no Home dialog"; return 1; }
  dialog=$window
  press "$dialog" Return
  # The homing's run starts as the dialog closes (on the simulation control it may be over at once)
  # and ends with the run mode back to idle.
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Machine Home / Reference Point$' > /dev/null 2>&1 || break
    sleep 0.05
  done
  sleep 0.5
  for _ in $(seq 1200); do
    state=$(app_state)
    [ "$state" = 0 ] && break
    sleep 0.1
  done
  [ "$state" = 0 ] || { fail "$what: the homing did not run to its end (AppState ${state:-none})"; return 1; }
  # F5 opens the run dialog on the program; Enter starts it.
  open_with F5 '^Run Program$' || { fail "$what: F5 showed no run dialog"; return 1; }
  begun=$(date +%s.%N)
  press "$window" Return
}

# One run: start_run, and the run to its end. Its seconds go to $result ("failed" with the reason on
# standard error), the end-of-run box's size to $work/box.
run() {
  local name what box ended
  name=$(basename "$2")
  what="machine type $1, $name"
  start_run "$@" || return
  await_window '^veldmark$' 1800 || { fail "$what: no end-of-run box"; return; }
  ended=$(date +%s.%N)
  box=$window
  xdotool getwindowgeometry "$box" | sed -n 's/ *Geometry: //p' > "$work/box"
  local others
  others=$(windows | grep -v "^$main \\|^$box " || true)
  press "$box" Return
  end_session
  [ -z "$others" ] || { fail "$what: the run ended with more shown: $others"; return; }
  local faults
  faults=$(find "$work/session/appdata/Dravik/VELDMARK/Logs" -type f ! -name 'Control.Logs.*')
  [ -z "$faults" ] || { fail "$what: the run wrote faults: $(tail -3 $faults)"; return; }
  result=$(echo "$ended - $begun" | bc)
}

# The simulation control's first box is the size of a "Normal Program Stop" box; a run whose box
# differs ended otherwise.
normal=""
# Runs as run does and checks the box; the seconds go to $result.
checked_run() {
  run "$@"
  [ "$result" = failed ] && return
  if [ -z "$normal" ]; then
    normal=$(cat "$work/box")
  elif [ "$(cat "$work/box")" != "$normal" ]; then
    echo "veldmark_card_run_bench.sh: an end-of-run box is $(cat "$work/box"), the normal stop's $normal" >&2
    result=failed
  fi
}
row() {
  local figure=$1 value=$2 base=$3
  if [ "$value" = failed ] || [ "$base" = failed ]; then
    printf '%s\tfailed\t\n' "$figure"
  else
    printf '%s\t%.2f\ts\t%.2f s\t%.2f\n' "$figure" "$value" "$base" "$(echo "$value / $base" | bc -l)"
  fi
}

# The 500 moves on both machines, the simulation control's twice (A/A); the simulation control's
# beside veld-nc.
if [ "$only" != host-gone ]; then
  checked_run 0 "$work/chords500.nc"
  sim=$result
  row "veldmark run: 500 chords on DemoMill3 beside veld-nc" "$sim" "$(nc_program "$work/chords500.nc")"
  checked_run 4 "$work/chords500.nc"
  row "veldmark card run: 500 chords" "$result" "$sim"
  checked_run 0 "$work/chords500.nc"
  row "veldmark card run: 500 chords, A/A (DemoMill3 again)" "$result" "$sim"
  # The 20,000 moves on both machines, and the simulation control's beside veld-nc.
  checked_run 0 "$work/chords20000.nc"
  sim=$result
  row "veldmark run: 20000 chords on DemoMill3 beside veld-nc" "$sim" "$(nc_program "$work/chords20000.nc")"
  checked_run 4 "$work/chords20000.nc"
  row "veldmark card run: 20000 chords" "$result" "$sim"
fi
# A host that dies mid-move: veldmark killed (SIGKILL) during a feed move of X from 2.0 to 3.0 in on
# the card (its fast link), at F6 and at F60, by HostGoneBench's watcher, a handle of its own on
# the card that reads X and its demand speed about every millisecond: how far X ran on from where
# it was at the kill, when the demand speed first fell below the cruise's (the stop had reached the
# controller; the goal is 20 ms) and when X came to rest; the median of three runs.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "failed" }'; }
for feed in 6 60; do
  printf 'G20 G90\nG0 X0 Y0 Z0.1\nG1 X1.0 F%s\nM30\n' "$feed" > "$work/move$feed.nc"
  : > "$work/gone"
  for _ in 1 2 3; do
    if start_run 4 "$work/move$feed.nc"; then
      "${session_env[@]}" "$watcher" --kill "$session" >> "$work/gone" || echo "veldmark_card_run_bench.sh: F$feed: no kill measured" >&2
      echo "veldmark_card_run_bench.sh: F$feed run-on, slowed, at rest, ended: $(tail -1 "$work/gone")" >&2
      end_session
    fi
  done
  name="host gone: veldmark killed, fast link, F$feed"
  runOn=$(cut -d' ' -f1 "$work/gone" | median)
  slowed=$(cut -d' ' -f2 "$work/gone" | median)
  rest=$(cut -d' ' -f3 "$work/gone" | median)
  ended=$(cut -d' ' -f4 "$work/gone" | median)
  if [ "$runOn" = failed ]; then
    printf '%s\tfailed\t\n' "$name"
  else
    printf '%s, run-on\t%s\tin\n' "$name" "$runOn"
    printf '%s, first slowed demand\t%s\tms\t20 ms\t%.2f\n' "$name" "$slowed" "$(echo "$slowed / 20" | bc -l)"
    printf '%s, at rest\t%s\tms\n' "$name" "$rest"
    printf '%s, its process ended\t%s\tms\n' "$name" "$ended"
  fi
done
printf 'veldmark card run: load average\t%s\t\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
