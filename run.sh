#!/usr/bin/env bash
# Installs what is missing, builds the programs and runs the system's main job on its
# embedded default. "--card" as the first argument starts on the demonstration mill of the
# second-generation card with the simulated controller (control type 4) instead of the
# simulation control.
set -euo pipefail
cd "$(dirname "$0")"
machine_type=0
if [ "${1:-}" = "--card" ]; then
  machine_type=4
  shift
fi
scripts/build-release.sh
build=build/release
# The build lays out a private data folder with a demonstration machine for the simulation
# control; VELDMARK keeps its settings, logs and machine state there, never in the user's folders.
export VELD_COMMON_APPDATA="$PWD/$build/demo-appdata"
# The component libraries and servers are registered in that folder's registry store, as an
# installer does (again at every start: it writes the same entries).
"$build/bin/veld-register"
# The card driver serves one second-generation card whose controller is the simulated one; the
# first program that opens the card starts it.
"$build/bin/TAVRIXPCI" --register --cards 2 --simvanta 0
# The control type to start on (the program keeps its choice in its settings file).
settings="$VELD_COMMON_APPDATA/Dravik/VELDMARK/VELDMARK.ini"
if grep -q '^DefaultMachine=' "$settings"; then
  sed -i "s/^DefaultMachine=[0-9]*/DefaultMachine=$machine_type/" "$settings"
else
  sed -i "s/^\[Settings\]\r\?\$/&\nDefaultMachine=$machine_type/" "$settings"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: running offscreen (logs in $VELD_COMMON_APPDATA/Dravik/VELDMARK/Logs). Ctrl+C ends it."
  export QT_QPA_PLATFORM=offscreen
fi
# With no arguments the demonstration program opens, ready to run on the simulation control.
[ "$#" -gt 0 ] || set -- "$PWD/samples/programs/DEMO.NC"
exec "$build/bin/veldmark" "$@"
