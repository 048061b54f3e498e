#!/usr/bin/env bash
# Prints the short-move program the card's benchmarks run: N feed moves at F100 along an arc of
# radius 0.3 cut as chords of 0.01 rad (about 0.003 in each), turning back at each end of a half
# turn, after a rapid to the arc's start.
#   VELDMARK/realctl/bench/chord_program.sh N
set -euo pipefail
awk -v n="${1:?usage: chord_program.sh N}" 'BEGIN {
  print "G20 G90 G17"; print "G0 X0.8 Y-0.5 Z0"; print "G1 X0.8 Y-0.5 F100";
  a = 0; step = 0.01;
  for (i = 0; i < n; i++) {
    if (a + step > 3.14159 || a + step < 0) step = -step;
    a += step;
    printf "G1 X%.4f Y%.4f\n", 0.5 + 0.3 * cos(a), -0.5 + 0.3 * sin(a);
  }
  print "M30";
}'
