/*
 * Writes a placement as eleven decimal numbers separated by commas and reads it back. Both
 * functions must keep the same order of fields.
 */
#include "VELDMARK/widgets/FloatPlacement.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

std::string FormatFloatPlacement(const FloatPlacement& p) {
  // Eleven 32-bit numbers of up to 11 characters and ten commas need 131 characters, plus the
  // terminator.
  char text[160];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", p.content.left, p.content.top, p.content.right,
                p.content.bottom, p.dockBarId, p.freeRect.left, p.freeRect.top, p.freeRect.right, p.freeRect.bottom,
                p.dockable, p.visible);
  return text;
}

std::optional<FloatPlacement> ParseFloatPlacement(std::string_view text) {
  const std::string copy(text);
  const char* at = copy.c_str();
  int values[11];
  for (int i = 0; i < 11; ++i) {
    if (i > 0) {
      while (*at == ' ' || *at == '\t') ++at;
      // Blanks may stand before a comma, and strtol skips those after it, so "1 , 2" is accepted.
      // Text after the eleventh number is not looked at.
      if (*at != ',') return std::nullopt;
      ++at;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(at, &end, 10);
    if (end == at || errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
    values[i] = static_cast<int>(value);
    at = end;
  }
  FloatPlacement p;
  p.content = {values[0], values[1], values[2], values[3]};
  p.dockBarId = values[4];
  p.freeRect = {values[5], values[6], values[7], values[8]};
  p.dockable = values[9];
  p.visible = values[10];
  return p;
}

// Relies on the dock bar ids running without a gap from top to right.
bool IsDockBarId(int id) { return id >= kDockBarTop && id <= kDockBarRight; }
