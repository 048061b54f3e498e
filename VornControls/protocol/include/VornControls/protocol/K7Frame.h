#pragma once
#include <cstddef>
#include <cstdint>

namespace vm::vorn {

// One K7 frame exchange: a fixed record of 533 bytes, the same layout on both sides of the server's
// frame call. Its fields are read and written at their byte offsets (the K7 layer owns their meaning);
// a new frame is zero-filled.
struct K7Frame {
    static constexpr std::size_t kBytes = 533;
    uint8_t bytes[kBytes] = {};
};

}  // namespace vm::vorn
