#pragma once
// The digital inputs and outputs: banks of up to 32 points, numbered bank * 32 + bit; the input
// pipeline (debounce, active level, edge and level triggering, latched edges, input events) and
// the output pipeline (active level, pulses, outputs reserved by axes). Only input bank 0 has a
// source (the host's word) and only output bank 0 goes to a sink. One lock guards the banks; it is
// never held while the module calls out (events, axes, latches).
#include <cstdint>
#include <span>

namespace vm::simvanta::digital {

inline constexpr int kBanks = 24;
inline constexpr int kPointsPerBank = 32;
// The keyword table's range of input and output numbers (7 and 8 outside it).
inline constexpr int32_t kLastTableNumber = 7679;

inline constexpr uint16_t kErrValue = 3;
inline constexpr uint16_t kErrChannel = 4;
inline constexpr uint16_t kErrInputRange = 7;
inline constexpr uint16_t kErrOutputRange = 8;
inline constexpr uint16_t kErrInUse = 89;
inline constexpr uint16_t kErrOutputInUse = 95;
inline constexpr uint16_t kErrNoMemory = 188;
inline constexpr uint16_t kErrBank = 213;

struct Point {
    int bank = 0;
    int bit = 0;
    uint32_t mask = 0;
};

// The bits of `count` points.
uint32_t PointMask(int count);

// An input or output number into its bank and bit: 4 when it is 768 or more, negative, its bank
// does not exist or its bit is not below the bank's count.
uint16_t DecodeInput(int32_t number, Point* point);
uint16_t DecodeOutput(int32_t number, Point* point);
// A bank argument: 0 to 23 and existing, else 213.
uint16_t CheckInputBank(int32_t bank);
uint16_t CheckOutputBank(int32_t bank);
// A bank and bits for it: 213 for the bank, 3 for bits outside its points.
uint16_t CheckOutputBits(int32_t bank, uint32_t bits);

// Creates a bank of `count` points: 213 above bank 23, 89 when it exists, 188 without memory,
// 3 for a count outside 0 to 32.
uint16_t SetupInputBank(int32_t bank, int32_t count);
uint16_t SetupOutputBank(int32_t bank, int32_t count);
// The number of points of a bank, -1 when it does not exist.
int InputCount(int bank);
int OutputCount(int bank);

// The input bank update with a new raw word (the tick, for bank 0).
void UpdateInputBank(int bank, uint32_t raw);
// The logical state of an input bank (InState), 0 for a missing bank.
uint32_t InputState(int bank);

// Pulse expiry of every output bank at controller time `nowMs` (the tick).
void ExpirePulses(uint32_t nowMs);
// True while no output pulse runs.
bool NoPulseRunning();
// Output bank 0's hardware word (state XOR active-low), with its changes passed to the position
// latches; answers the word (0 without bank 0).
uint32_t OutputHardwareTick();
uint32_t OutputState(int bank);
// An output bank's hardware word (state XOR active-low) as the process data transmit it, 0 for a
// missing bank; only bank 0's goes to a sink.
uint32_t OutputHardwareWord(int bank);
// Sets or clears outputs (the error output, move outputs); outputs reserved by an axis included.
void SetOutputs(int bank, uint32_t mask, bool on);
// Pulses outputs: set now, cleared by the pulse expiry after `lengthMs`.
void PulseOutputs(int bank, uint32_t mask, uint32_t nowMs, uint32_t lengthMs);
// The use count of an output that an axis (drive enable, compare) or the error output reserves.
void AddOutputUse(const Point& point);
void ReleaseOutputUse(const Point& point);
int OutputUseCount(const Point& point);

// The global error output: -1 releases it; another number is decoded (8 outside 0 to 7679, 4
// when it is no output) and reserved, releasing the previous one.
uint16_t AssignErrorOutput(int32_t output);
// Sets the error output (no active error) or clears it (an active error).
void ErrorOutputTick(bool errorActive);
// True when the error output already shows the state (or no error output is assigned): the tick
// would leave it as it is.
bool ErrorOutputShows(bool errorActive);

// Restores every bank's settings (its points, reservations and the error output kept) and frees
// the banks at or above the configured numbers of banks.
void Restore(int inputBanks, int outputBanks);
// Frees every bank and forgets the error output (the destructor, the constructor's first step).
void ReleaseAll();

}  // namespace vm::simvanta::digital
