#pragma once
// The system module's data, shared by its state machine and its keywords.
#include <array>
#include <atomic>
#include <cstdint>

#include "Simvanta/SystemState.h"

namespace vm::simvanta {

struct SystemData {
    std::atomic<int32_t> timeOffset{0};
    std::array<std::atomic<uint32_t>, kCommsElements> comms{};
    std::array<std::atomic<uint32_t>, kNetElements> net{};
    // The global error output: bank * 32 + bit, -1 for none.
    std::atomic<int32_t> errorOutput{-1};
    std::atomic<int32_t> axisTypeCount{0};
    std::atomic<int32_t> axisTypeLimit{16};
};

SystemData& Sys();

}  // namespace vm::simvanta
