/*
 * Turns one callback block into a line of text by comparing its function pointer with the known
 * step functions and reading its integer argument. Steps that pack two values keep one in each
 * 16-bit half; the others use the argument whole, as a flag, a station or a time.
 */
#pragma once
// The callback blocks of the changers' sequences by what they do, for block streams a reviewer
// reads: "  42: station 2 up" in place of "  42: arg 65537". Empty for any other block.
#include <cstdio>
#include <string>

#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/AtcTable.h"

namespace veld::test {

inline std::string DescribeStep(const NcBlock* b) {
  if (b->type != kNcCallback) return {};
  const NcCallbackFn fn = b->callback.fn;
  const int arg = b->callback.arg;
  // The mask drops the sign bits that the shift of a negative argument brings in. For 65537
  // (0x10001) both halves are 1, which reads as "station 2 up", since stations count from 0 here.
  const int high = (arg >> 16) & 0xFFFF;
  const int low = arg & 0xFFFF;
  char text[96] = "";
  if (fn == &wait_air_pressure || fn == &table_wait_air_pressure) {
    std::snprintf(text, sizeof text, "air pressure");
  } else if ((fn == &station_output_step && high == kAtcDrawbarStation) || fn == &table_drawbar_step) {
    std::snprintf(text, sizeof text, "drawbar %s", low ? "open" : "close");
  } else if (fn == &station_output_step) {
    // Comes after the drawbar branch, which shares this function; tested first, it would print the
    // drawbar as a station.
    std::snprintf(text, sizeof text, "station %d %s", high + 1, low ? "up" : "down");
  } else if (fn == &cover_wait_step) {
    std::snprintf(text, sizeof text, "wait for the cover to %s", arg ? "open" : "close");
  } else if (fn == &delay_step) {
    std::snprintf(text, sizeof text, "delay %d ms", arg);
  } else if (fn == &wait_spindle_stopped) {
    std::snprintf(text, sizeof text, "wait for the spindle to stop");
  } else if (fn == &set_spindle_station_step) {
    std::snprintf(text, sizeof text, "spindle station %d", arg);
  } else if (fn == &reference_tool_step) {
    std::snprintf(text, sizeof text, "reference tool %s", arg ? "insert" : "remove");
  } else if (fn == &nc_toolchange_bracket) {
    std::snprintf(text, sizeof text, "tool change %s", arg ? "ends" : "begins");
  } else if (fn == &sensor_check_step && high == kSensorToolInPosition) {
    std::snprintf(text, sizeof text, "tool-in-position check");
  } else if (fn == &sensor_check_step && high == kSensorCollet) {
    std::snprintf(text, sizeof text, "collet check: %s", low ? "empty" : "tool");
  } else if (fn == &sensor_check_step && high == kSensorStoreStation) {
    // The low half is packed again: 0x0102 gives tool 2 and station index 1, printed as station 2.
    std::snprintf(text, sizeof text, "tool %d into station %d", low & 0xFF, ((low >> 8) & 0xFF) + 1);
  } else {
    return {};
  }
  return std::string("  42: ") + text;
}

}  // namespace veld::test
