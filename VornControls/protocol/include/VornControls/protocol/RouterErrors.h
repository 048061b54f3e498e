#pragma once
#include <cstdint>

namespace vm::vorn {

// Host error codes the direct and file routers answer besides the shared ones of common/host.
constexpr int16_t kErrInternalError = 1034;        // "Internal error : please contact supplier"
constexpr int16_t kErrInsufficientMemory = 1012;   // "Insufficient memory"
constexpr int16_t kErrNoResponse = 1032;           // "The controller did not respond"
constexpr int16_t kErrBadFile = 1063;              // "The file is bad or doesn't exist"

}  // namespace vm::vorn
