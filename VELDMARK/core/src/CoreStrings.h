/*
 * Declares the string rows, their count and the error-code tables for other sources.
 */
#pragma once
#include <cstddef>

#include "VELDMARK/core/ResStrings.h"

namespace veld::detail {
extern const ResString kCoreStrings[];
extern const std::size_t kCoreStringCount;
extern const int kNcErrorIdsLow[27];
extern const int kNcErrorIdsHigh[40];
}  // namespace veld::detail
