#!/usr/bin/env bash
# A verify run or an estimate of a program that does not end (a loop without motion, a jump back
# that loops over two lines, a canned cycle repeated two billion times) says on standard error
# which line it has reached (a line of the loop), and Ctrl+C
# (SIGINT) stops it at once: "Operator Requested Stop" at a line of the program, exit status 1.
# The interrupt is sent only once the progress line has come, so the test does not depend on the
# machine's speed or load.
#   LongCheckStop.sh VELD_NC MACHINE_FOLDER SCRATCH_FOLDER
set -u
driver=$1
machine=$2
work=$3
rm -rf "$work"
mkdir -p "$work"/{appdata,tmp,run,hkcu,hklm,config}
chmod 700 "$work/run"
export VELD_COMMON_APPDATA="$work/appdata" VELD_TEMP_DIR="$work/tmp" VELD_RUNTIME_DIR="$work/run"
export VELD_HKCU_DIR="$work/hkcu" VELD_HKLM_DIR="$work/hklm" VELD_USER_CONFIG_DIR="$work/config"
cp -r "$machine" "$work/machine"
printf 'G20 G90\nWHILE [1]\n#100=[#100+1]\nENDWHILE\nM30\n' > "$work/loop.nc"
printf 'G20 G90\nN10 #100=[#100+1]\nM99 P10\nM30\n' > "$work/jump.nc"
printf 'G20 G90 G17\nG0 Z0.1\nG0 X0 Y0\nG91 G81 X0.001 Z-0.01 R0.05 F10 L2000000000\nG90 G80\nM30\n' \
  > "$work/cycle.nc"

fail() {
  echo "$1" >&2
  echo "--- standard output:" >&2; cat "$work/out" >&2
  echo "--- standard error:" >&2; cat "$work/err" >&2
  exit 1
}

# mode, program, the progress text, the lines it may show and stop at
for check in "estimate loop estimating [1-4]" "verify jump verifying [23]" "verify cycle verifying 4"; do
  read -r mode program doing lines <<< "$check"
  # The outputs of the run before are emptied here, not only by the redirections below: those
  # are made by the started process, which may come after the first look at them, and the
  # progress line the run before left would then be taken for this run's.
  : > "$work/out"
  : > "$work/err"
  "$driver" "$mode" "$work/machine" "$work/$program.nc" > "$work/out" 2> "$work/err" &
  pid=$!
  for ((tenths = 0; tenths < 1200; ++tenths)); do
    grep -q "^veld-nc: $doing at line" "$work/err" && break
    kill -0 "$pid" 2> /dev/null || fail "$mode of $program ended by itself"
    sleep 0.1
  done
  grep -q "^veld-nc: $doing at line" "$work/err" || { kill -KILL "$pid"; fail "$mode of $program: no progress"; }
  kill -INT "$pid"
  wait "$pid"
  rc=$?
  [ "$rc" -eq 1 ] || fail "$mode of $program: exit $rc after Ctrl+C, expected 1"
  grep "^veld-nc: $doing at line" "$work/err" | grep -qv "^veld-nc: $doing at line $lines after" &&
    fail "$mode of $program: progress outside the lines $lines"
  grep -q "^status: 2 Operator Requested Stop$" "$work/out" || fail "$mode of $program: not stopped"
  grep -q "^stopped at line $lines column 1$" "$work/out" || fail "$mode of $program: stop line"
done
