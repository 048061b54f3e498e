#pragma once
// The digital module's bank records, shared by its pipelines and its keywords. Every field is
// read and written under DigitalData::lock.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Simvanta/DigitalIo.h"

namespace vm::simvanta::digital {

inline constexpr int kDebounceHistory = 11;

struct InputBank {
    uint32_t (*readRaw)() = nullptr;  // no hardware routine in this controller
    int16_t bank = 0;
    int16_t count = 0;
    uint32_t edgeMode = 0;
    uint32_t levelMode = 0;
    uint32_t activeLow = 0;
    uint32_t posTrigger = 0;
    uint32_t negTrigger = 0;
    uint32_t eventMask = 0;
    uint32_t raw = 0;
    int16_t debounce = 0;  // earlier samples that must agree
    uint32_t filtered = 0;
    uint32_t previous = 0;
    std::array<uint32_t, kDebounceHistory> history{};  // newest last
    uint32_t state = 0;
    uint32_t latchedEdges = 0;
    uint32_t latched = 0;

    void initialise(int number, int points);
    uint32_t pointMask() const { return PointMask(count); }
};

struct OutputBank {
    void (*writeRaw)(uint32_t state) = nullptr;  // no hardware routine in this controller
    int16_t bank = 0;
    int16_t count = 0;
    uint32_t activeLow = 0;
    uint32_t hardware = 0;
    std::array<uint32_t, kPointsPerBank> pulseLength{};
    std::array<uint32_t, kPointsPerBank> pulseStart{};
    uint32_t pulsing = 0;
    std::array<int16_t, kPointsPerBank> useCount{};
    uint32_t state = 0;

    // Settings back to their initial values; the reservations stay.
    void initialise(int number, int points);
    uint32_t pointMask() const { return PointMask(count); }
    uint32_t inUse() const;
    void written() const {
        if (writeRaw) writeRaw(state);
    }
};

struct DigitalData {
    std::mutex lock;
    std::array<std::unique_ptr<InputBank>, kBanks> inputs;
    std::array<std::unique_ptr<OutputBank>, kBanks> outputs;
    bool errorOutputAssigned = false;
    Point errorOutput;
};

DigitalData& Digital();

// Under the lock: the bank of an argument already checked, or null.
InputBank* InputBankOf(DigitalData& d, int32_t bank);
OutputBank* OutputBankOf(DigitalData& d, int32_t bank);
// Under the lock: the bank update; answers the bits that raise input events.
uint32_t UpdateLocked(InputBank& b, uint32_t raw, uint32_t* rising, uint32_t* falling);
// After the lock: the axes' pending inputs, event 7 and the latches of one update.
void AfterUpdate(int bank, uint32_t events, uint32_t rising, uint32_t falling);
// Under the lock: a read's poll of a bank (its routine, when it has one and no debounce).
uint32_t PollLocked(InputBank& b, uint32_t* rising, uint32_t* falling);

}  // namespace vm::simvanta::digital
