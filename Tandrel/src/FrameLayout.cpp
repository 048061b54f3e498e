/*
 * Converts the splitter's share between text and number and derives the two pane widths from it.
 */
#include "Tandrel/FrameLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tandrel {

double SplitFractionFromText(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Text without a leading number, infinities, NaN, zero and negative values all give an even
  // split.
  if (end == text.c_str() || !std::isfinite(value) || value <= 0) return 0.5;
  return value;
}

std::string SplitFractionText(double fraction) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", fraction);
  return buffer;
}

std::pair<int, int> SplitWidths(int clientWidth, double fraction) {
  const int left = static_cast<int>(clientWidth * fraction + 0.5);
  // The right width is taken from the left one before its minimum applies, so the sum can exceed
  // clientWidth.
  return {std::max(left, kMinPaneWidth), std::max(clientWidth - left, kMinPaneWidth)};
}

}  // namespace tandrel
