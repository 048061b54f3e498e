#!/usr/bin/env bash
# Timed run of a run-time estimate: generates a program of LINES lines (default 1,000,000) and
# estimates it with `veld-nc estimate` on a copy of the demo machine, in private temporary
# folders. Prints the lines per second and the peak resident memory. WORKLOAD "surface" (the
# default) is 3-axis surfacing with straight moves; "arcs" is the same pass made of arcs cut as
# segments, a generator for each line.
#
#   VELDMARK/interpreter/bench/estimate_bench.sh build/release/bin/veld-nc [LINES] [WORKLOAD]
set -euo pipefail
driver=${1:?usage: estimate_bench.sh VELD_NC [LINES] [surface|arcs]}
lines=${2:-1000000}
workload=${3:-surface}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/../../../samples/machines/DemoMill3" "$work/machine"
export VELD_COMMON_APPDATA="$work/appdata" VELD_TEMP_DIR="$work/tmp" VELD_RUNTIME_DIR="$work/run"
export VELD_HKCU_DIR="$work/hkcu" VELD_HKLM_DIR="$work/hklm" VELD_USER_CONFIG_DIR="$work/config"
mkdir -p "$VELD_COMMON_APPDATA" "$VELD_TEMP_DIR" "$VELD_RUNTIME_DIR"
chmod 700 "$VELD_RUNTIME_DIR"

# Surfacing: zig-zag passes in X, stepping over in Y, at one depth.
surface() {
awk -v n="$lines" 'BEGIN {
  print "G20 G90 G17"; print "G0 Z0.1"; print "G0 X0 Y0"; print "G1 Z-0.01 F20";
  done = 4; y = 0; x = 0; dir = 1;
  while (done < n - 1) {
    x += dir * 0.05;
    if (x > 4 || x < 0) { dir = -dir; x += 2 * dir * 0.05; y += 0.02; printf "G1 Y%.4f F40\n", y }
    else printf "G1 X%.4f\n", x;
    done++;
  }
  print "M30";
}'
}
# Arcs: half circles of 0.05 inch back and forth along X, as segments of 45 degrees.
arcs() {
awk -v n="$lines" 'BEGIN {
  print "G20 G90 G17 M121"; print "G0 Z0.1"; print "G0 X0 Y0"; print "G1 Z-0.01 F20";
  print "G91 F40";
  for (done = 5; done < n - 1; done++) {
    if (done % 2) print "G2 X0.05 Y0 I0.025 J0 L45"; else print "G3 X-0.05 Y0 I-0.025 J0 L45";
  }
  print "M30";
}'
}
case "$workload" in
  surface) surface > "$work/surface.nc" ;;
  arcs) arcs > "$work/surface.nc" ;;
  *) echo "unknown workload $workload" >&2; exit 2 ;;
esac

run() { /usr/bin/time -f "%e %M" -o "$work/time" "$driver" estimate "$work/machine" "$1" > "$work/out"; }
run "$work/surface.nc"
read -r seconds peak < "$work/time"
cat "$work/out"
awk -v s="$seconds" -v n="$lines" -v m="$peak" \
  'BEGIN { printf "lines: %d  seconds: %.2f  lines/s: %.0f  peak RSS: %.1f MB\n", n, s, n / s, m / 1024 }'
# The program's text is held in memory; a tenth of the program shows what grows with length.
head -n $((lines / 10)) "$work/surface.nc" > "$work/small.nc"; echo "M30" >> "$work/small.nc"
run "$work/small.nc"
read -r seconds small < "$work/time"
size=$(stat -c %s "$work/surface.nc")
awk -v a="$peak" -v b="$small" -v t="$size" \
  'BEGIN { printf "peak RSS at a tenth of the lines: %.1f MB (text of the full program: %.1f MB)\n", b / 1024, t / 1048576 }'
