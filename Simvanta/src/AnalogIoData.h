#pragma once
// The analog module's channel records, shared by its updates and its keywords. Every field is
// read and written under AnalogData::lock.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Simvanta/AnalogIo.h"

namespace vm::simvanta::analog {

struct AdcChannel {
    int32_t (*readRaw)() = nullptr;  // no hardware routine in this controller
    int16_t resolution = 0;
    int16_t mode = 0;  // 0 converting, 4 frozen
    float value = 0.0f;
    float gain = 1.0f;
    float offset = 0.0f;
    float filterCoeff = 0.0f;
    int32_t raw = 0;

    void initialise(int bits);
    void update(int32_t reading);
};

struct DacChannel {
    void (*writeOut)(int32_t counts) = nullptr;  // no hardware routine in this controller
    int16_t resolution = 0;
    int32_t outputCounts = 0;
    int16_t mode = 0;
    float modeScale = 1.0f;
    float demand = 0.0f;
    float output = 0.0f;
    float offsetCounts = 0.0f;
    float limitCounts = 0.0f;
    float maxCount = 0.0f;
    int axis = -1;  // owner

    // Settings back to their initial values; the owner stays.
    void initialise(int bits);
    int32_t compute();
};

struct AnalogData {
    std::mutex lock;
    std::array<std::unique_ptr<AdcChannel>, kChannels> inputs;
    std::array<std::unique_ptr<DacChannel>, kChannels> outputs;
};

AnalogData& Analog();
AdcChannel* InputOf(AnalogData& d, int32_t channel);
DacChannel* OutputOf(AnalogData& d, int32_t channel);
// The counts of a DAC mode's range (bits 0 to 3), 0 for a mode without one.
float ModeRange(int32_t mode);

}  // namespace vm::simvanta::analog
