#!/usr/bin/env bash
# Builds the release configuration with the benchmark programs and runs every benchmark, printing
# one table: figure, value, unit, and the same run's baseline with the ratio to it where there is
# one (the round trip of a few bytes over a Unix socket between two processes, for everything
# that crosses a process boundary). The benchmarks of process round trips run twice: unpinned and
# pinned to one processor.
#   ./bench.sh [REGEX]   only the benchmark programs whose names match (the interpreter's runs
#                        are named "interp", the card's runs of short moves "card", by veld-nc and
#                        by veldmark)
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# The peers the benchmarks time beside ours (never needed by the tests): LinuxCNC's interpreter
# rs274, and Lua 5.4 for the compiler's and the program machine's benchmarks. Without them those
# benchmarks print their own figures only.
scripts/install-deps.sh linuxcnc-uspace lua5.4 || echo "bench.sh: rs274 (linuxcnc-uspace) or lua5.4 is not installed" >&2
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
filter=${1:-.}

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVM_BUILD_TESTS=ON >/dev/null
mapfile -t programs < <(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_]*Bench\):.*/\1/p' | sort)
cmake --build "$build" -j "$(nproc)" --target veld-nc "${programs[@]}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows="$work/rows.tsv"
: > "$rows"

if [[ interp =~ $filter ]]; then
  VELDMARK/interpreter/bench/interp_bench.sh "$build/bin/veld-nc" >> "$rows"
fi
# Short-move programs on the card beside the simulation control (named "card"): the card's road,
# the driver's program, the controller's component and the firmware file it loads; run by veld-nc,
# then by veldmark itself on a display of its own (Xvfb) with the operator's keys (xdotool), with
# the components run.sh registers and the automation object's client that tells the homing's end.
if [[ card =~ $filter ]]; then
  cmake --build "$build" -j "$(nproc)" --target TAVRIXPCI VornControls VornCompiler VXLServer5500 \
    tavrixpci_firmware_file veldmark veld-register VMKCfgCtl zelvane-admin veldmark_wrapper_client >/dev/null
  VELDMARK/realctl/bench/card_run_bench.sh "$build/bin/veld-nc" "$build/firmware/TVXPCI2.CHX" >> "$rows"
  scripts/install-deps.sh xvfb xdotool || echo "bench.sh: Xvfb or xdotool is not installed" >&2
  VELDMARK/shell/bench/veldmark_card_run_bench.sh "$build/bin" "$build/demo-appdata" \
    "$build/VELDMARK/shell/veldmark_wrapper_client" >> "$rows" ||
    printf 'veldmark card run\tfailed\texit %s\n' "$?" >> "$rows"
fi
for program in "${programs[@]}"; do
  [[ $program =~ $filter ]] || continue
  runs=("")
  # The programs that cross a process boundary carry the raw socket round trip as their baseline.
  if grep -q BM_RawUnixSocketRoundTrip "$build/bin/$program" && command -v taskset >/dev/null; then
    runs+=("pinned")
  fi
  for run in "${runs[@]}"; do
    out="$work/$program$run.json"
    pin=()
    # The first processor this process may use (a container or cpuset may leave out processor 0).
    [ "$run" = pinned ] && pin=(taskset -c "$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')")
    # A program that is not a Google Benchmark (a timed tool run) prints its own figures.
    status=0
    timeout 600 "${pin[@]}" "$build/bin/$program" --benchmark_format=json --benchmark_out="$out" > "$work/stdout" || status=$?
    if [ "$status" -ne 0 ]; then
      # One program that fails (or hangs: exit 124 after ten minutes) costs its own rows only; the
      # table still shows the others.
      printf '%s\tfailed\texit %s\n' "$program${run:+ ($run)}" "$status" >> "$rows"
      continue
    fi
    python3 - "$out" "$program${run:+ ($run)}" "$work/stdout" >> "$rows" <<'PY'
import json, os, sys
path, program, stdout = sys.argv[1:4]
if not os.path.exists(path) or os.path.getsize(path) == 0:
    for line in open(stdout):
        if line.strip():
            print(f"{program}: {line.strip()}")
    sys.exit(0)
standard = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
            "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
            "items_per_second", "bytes_per_second", "label", "error_occurred", "error_message",
            "aggregate_name", "aggregate_unit"}
results = [b for b in json.load(open(path))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
baseline = next((b.get("items_per_second") for b in results if b["name"].startswith("BM_RawUnixSocketRoundTrip")), None)
for b in results:
    name = f"{program} {b['name']}"
    if b.get("error_occurred"):
        print(f"{name}\tskipped\t{b.get('error_message', '')}")
        continue
    rate = b.get("items_per_second")
    if rate is not None:
        extra = ""
        if baseline and not b["name"].startswith("BM_RawUnixSocketRoundTrip"):
            extra = f"\t{baseline:.0f}/s\t{rate / baseline:.2f}"
        print(f"{name}\t{rate:.0f}\t/s{extra}")
    else:
        print(f"{name}\t{b['real_time']:.3g}\t{b['time_unit']}")
    for key, value in b.items():
        if key not in standard and isinstance(value, (int, float)):
            print(f"{name} {key}\t{value:.4g}\t")
PY
  done
done

python3 - "$rows" <<'PY'
import sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
header = ["figure", "value", "unit", "baseline", "ratio"]
rows = [r + [""] * (len(header) - len(r)) for r in rows]
widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
for r in [header] + rows:
    print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))).rstrip())
PY
