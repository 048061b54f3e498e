#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and the packages named as arguments
# (the peers the benchmarks compare with), only those that are missing.
#   scripts/install-deps.sh [PACKAGE...]
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache   # toolchain
  mold                                       # the linker of the test builds
  python3                                    # generates the controller API code from its data files
  libgtest-dev libgmock-dev libbenchmark-dev # tests and benchmarks
  qt6-base-dev libqscintilla2-qt6-dev        # GUI programs and the NC editor control
  qt6-svg-dev                                # the tool-bar images drawn when no icon theme has them
  libpugixml-dev                             # XML documents
  libsodium-dev                              # password hashing
  libxslt1-dev                               # the XML wrapper's one transform
  libmodbus-dev                              # a real peer for the Modbus link tests
  libasound2-dev                             # wave sounds on the system's playback device (ALSA)
  fonts-dejavu-core                          # real fonts for offscreen GUI pictures
  time                                       # peak memory of the interpreter's benchmark runs
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
