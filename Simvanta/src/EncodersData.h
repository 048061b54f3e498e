#pragma once
// The encoder and pulse/direction records, shared by the updates and the keywords. Every field is
// read and written under EncoderData::lock.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Simvanta/Encoders.h"

namespace vm::simvanta::encoders {

struct EncoderChannel {
    // Hardware routines; none is installed in this controller.
    uint16_t (*setPreScale)(int exponent) = nullptr;
    uint16_t (*setMode)(int bit0) = nullptr;
    bool (*pollZLatch)() = nullptr;
    int32_t (*readCount)() = nullptr;
    int32_t (*readVelocity)() = nullptr;
    int16_t shift = 8;
    int16_t mode = 0;
    int16_t kind = 0;  // 0 local counter, 1 a remote node's counter, 2 read-only
    int16_t preScaleExp = 0;
    int32_t wrap = 0;
    float scale = 1.0f;
    float scaleInv = 1.0f;
    int16_t nodeBus = 0, nodeNumber = 0, nodeSubIndex = 0;
    int32_t raw = 0;
    int32_t previousRaw = 0;
    int32_t lastRaw = 0;
    int32_t total = 0;
    int32_t position = 0;
    int32_t velocityCounts = 0;
    int32_t zLatched = 0;
    int axis = -1;  // owner

    // Settings back to their initial values; the owner stays.
    void initialise(int bits);
    int bits() const { return 32 - shift; }
    void update(int32_t counter);
};

struct StepperChannel {
    uint16_t (*setMode)(int32_t) = nullptr;
    uint16_t (*setDelay)(float) = nullptr;
    uint16_t (*setFreq)(float) = nullptr;
    uint16_t (*setIO)(int32_t) = nullptr;
    void (*writeOut)(float) = nullptr;
    int16_t mode = 0;
    float delay = 0.08333f;
    float freq = 0.0f;
    int16_t io = 0;
    int32_t steps = 0;
    float gain = 1.0f;
    int32_t (*readCount)() = nullptr;
    int32_t raw = 0;
    int32_t previousRaw = 0;
    int32_t lastRaw = 0;
    int32_t position = 0;
    int32_t velocityCounts = 0;
    int32_t wrap = 0;
    float scale = 1.0f;
    float scaleInv = 1.0f;
    int axis = -1;

    void initialise();
    void update(int32_t counter);
};

struct EncoderData {
    std::mutex lock;
    std::array<std::unique_ptr<EncoderChannel>, kEncoders> encoders;
    std::array<std::unique_ptr<StepperChannel>, kPulseDirectionChannels> steppers;
};

EncoderData& Encoders();
EncoderChannel* EncoderOf(EncoderData& d, int32_t channel);
StepperChannel* StepperOf(EncoderData& d, int32_t channel);

// `value` sign-extended from its low `bits` bits.
int32_t SignExtend(uint32_t value, int bits);
// A position moved by d and brought into 0 ... wrap - 1.
int32_t Wrapped(int32_t position, int32_t d, int32_t wrap);

}  // namespace vm::simvanta::encoders
