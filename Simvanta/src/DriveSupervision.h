#pragma once
// The CiA 402 state machine of a local drive, one axis cycle of it, as a pure step: the drive
// state and control word with what the cycle saw go in; the next state, the control word the
// step leaves and what the cycle must do come out. The axis cycle applies the outcome.
#include <cstdint>

namespace vm::simvanta::axes {

inline constexpr int16_t kStateNotReady = 0;
inline constexpr int16_t kStateSwitchOnDisabled = 0x40;
inline constexpr int16_t kStateReady = 0x21;
inline constexpr int16_t kStateSwitchedOn = 0x23;
inline constexpr int16_t kStateEnabled = 0x27;
inline constexpr int16_t kStateQuickStop = 7;
inline constexpr int16_t kStateFaultReaction = 15;
inline constexpr int16_t kStateFault = 8;

struct DriveStepIn {
    int16_t state = 0;
    uint16_t controlWord = 0;
    uint16_t previousControlWord = 0;
    bool running = false;        // axis processing runs
    bool stopInput = false;      // the axis's stop input is active
    bool suspend = false;        // suspend requested (word or input)
    bool activeGroup = false;    // the axis moves in a group
    int32_t errorWord = 0;       // the axis error record's words
    int32_t warningWord = 0;
    int8_t mode = 0;             // mode of operation displayed
    bool enableOutputAssigned = false;
    bool enableOutputOn = false;  // the enable output's bit before the step
};

struct DriveStepOut {
    int16_t state = 0;
    int16_t rowsState = 0;         // the state the rows started from (after a forced fault)
    uint16_t controlWord = 0;
    bool release = false;          // clear the enable output; an enabled remote drive gets 7
    bool setEnableOutput = false;  // set the enable output's bits
    bool operationSteps = false;   // the operation-enabled steps ran
    bool setPointAcknowledge = false;
    bool errorEvent = false;       // event 1
};

DriveStepOut DriveTransition(const DriveStepIn& in);

// The status word the cycle stores for a state.
uint16_t DriveStatusWord(int16_t state, bool setPointAcknowledge, int32_t errorWord, int32_t warningWord,
                         bool targetReached, int8_t mode);

}  // namespace vm::simvanta::axes
