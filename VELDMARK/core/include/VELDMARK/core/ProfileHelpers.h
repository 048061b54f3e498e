#pragma once
// Typed reads and writes of the application profile, the wrap-safe tick comparison and small
// window and resource helpers shared by many modules.

#include <cstdint>
#include <string>

// True when tick a is at or after tick b on the wrapping 32-bit millisecond clock.
bool TickIsAfter(std::uint32_t a, std::uint32_t b);
