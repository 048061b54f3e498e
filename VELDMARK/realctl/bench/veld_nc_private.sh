#!/usr/bin/env bash
# Runs veld-nc with the arguments given in private folders below FOLDER (its data, temporary,
# registry and configuration folders, which the caller made) and the runtime folder RUNTIME, on
# the offscreen display; its output goes to FOLDER/out. Ends with veld-nc's status.
#   VELDMARK/realctl/bench/veld_nc_private.sh VELD_NC FOLDER RUNTIME ARGUMENTS...
set -u
driver=${1:?usage: veld_nc_private.sh VELD_NC FOLDER RUNTIME ARGUMENTS...}
at=${2:?usage: veld_nc_private.sh VELD_NC FOLDER RUNTIME ARGUMENTS...}
runtime=${3:?usage: veld_nc_private.sh VELD_NC FOLDER RUNTIME ARGUMENTS...}
shift 3
exec env VELD_COMMON_APPDATA="$at/appdata" VELD_TEMP_DIR="$at/tmp" VELD_RUNTIME_DIR="$runtime" \
  VELD_HKCU_DIR="$at/hkcu" VELD_HKLM_DIR="$at/hklm" VELD_USER_CONFIG_DIR="$at/config" \
  QT_QPA_PLATFORM=offscreen "$driver" "$@" > "$at/out" 2>&1
