#pragma once
// What the controller-wide services (errors, events, the tick, the system keywords) need of the
// modules that come later: the axes, the I/O channels, the move groups, the cam box and the data
// capture. Each entry is null until its module exists and fills it; a null entry is passed over
// (an answer is given as if no such object existed). Tests install their own entries.
#include <cstdint>
#include <mutex>

namespace vm::simvanta {

struct AxisErrorRecord;

// The axes (filled by the axis module).
struct AxisHooks {
    // The error record of a configured axis 0 to 63, null when the axis or its record is missing.
    AxisErrorRecord* (*errorRecord)(int axis) = nullptr;
    // Whether axis 0 to 63 is configured.
    bool (*configured)(int axis) = nullptr;
    // Gives the axis's drive blocks that are in fault or fault reaction a fault reset.
    void (*faultReset)(int axis) = nullptr;
    // Waits until the supervision has taken the aborts sent to the axis (-1 every axis).
    void (*awaitAborts)(int axis) = nullptr;
    // Held by the tick while it runs the axes' cycles: a clearing that resets axes holds it too,
    // so that no cycle raises an error from a control word the reset has already replaced.
    std::mutex* cycleLock = nullptr;
    // Whether any configured axis is enabled (controller-wide resets refuse then).
    bool (*anyEnabled)() = nullptr;
    // Stops every configured axis: moves cancelled, buffers emptied, drive states cleared.
    void (*stopAll)() = nullptr;
    // Control word 7 to every configured axis whose drive is operation enabled.
    void (*emergencyStop)() = nullptr;
    // Restores every axis's defaults, keeping its type.
    void (*restoreDefaults)() = nullptr;
    // Destroys every configured axis (reset to defaults).
    void (*destroyAll)() = nullptr;
    // The start's control dividers of the axes and move groups; answers 0 or 1 after raising the
    // rate error.
    uint16_t (*startDividers)(uint32_t basePeriodUs) = nullptr;
    // Whether axis 0 to 63 is enabled (channel settings that the axis's loop depends on refuse).
    bool (*enabled)(int axis) = nullptr;
    // Active inputs of bank 0 to 23 that raised input events: each configured axis with a local
    // drive ORs them into its pending-input word of that bank.
    void (*pendingInputs)(int bank, uint32_t bits) = nullptr;
    // A position written to the axis's feedback channel (source 0 an encoder, 1 a pulse/direction
    // channel), in counts: the axis keeps its position by moving its feedback offset.
    void (*feedbackPositionSet)(int axis, int source, int channel, int32_t counts) = nullptr;
};

// The position latches (filled by the latch module): changes of input bank 0 (source 0) and of
// output bank 0's hardware word (source 1), as rising and falling bits.
struct LatchHooks {
    void (*edges)(int source, uint32_t rising, uint32_t falling) = nullptr;
};

// The tick's calls into the modules, in the tick's order.
struct TickHooks {
    // Simulated inputs: pulse/direction feedback, encoders 0 to 2, digital input bank 0, analog
    // inputs 0 and 1 (the I/O modules).
    void (*simulatedInputs)() = nullptr;
    // The global error output's bits: set (no error) or cleared (an active error).
    void (*errorOutput)(bool active) = nullptr;
    // True when the error output already shows the state: the tick's write would change nothing.
    bool (*errorOutputShows)(bool active) = nullptr;
    void (*camBoxStep)() = nullptr;          // the cam and compare module
    void (*outputPulseExpiry)() = nullptr;   // the digital outputs
    // The axis cycles of the running system, each at its divider (the axis module).
    void (*axisCycles)() = nullptr;
    // The move groups' profile dividers; answers the groups due (the profiler).
    uint32_t (*dueGroups)(uint32_t activeGroups) = nullptr;
    // The profile step of move group 0 to 15 (the profiler thread, holding the profiler mutex).
    void (*profileStep)(int group) = nullptr;
    // The output bank 0 word and the analog outputs to their sinks (the I/O modules).
    void (*outputs)() = nullptr;
    void (*captureStep)() = nullptr;   // data capture
    void (*sentinelStep)() = nullptr;  // sentinels
    // True while the module's steps above change nothing a tick late would show: no axis in the
    // cycles, no move in a group, no cam or compare channel on, no output pulse running, no
    // capture or sentinel armed. A module without one is always still.
    bool (*axesStill)() = nullptr;
    bool (*movesStill)() = nullptr;
    bool (*camBoxStill)() = nullptr;
    bool (*pulsesStill)() = nullptr;
    bool (*captureStill)() = nullptr;
};

// The controller-wide reset's calls into the I/O modules and move-data tables.
struct ResetHooks {
    // Restores every existing I/O channel's settings and releases those above the counts.
    void (*restoreIo)() = nullptr;
    // Frees every move-data table.
    void (*freeTables)() = nullptr;
    // The global error output's assignment: decode an output number (0 or the error), keep it.
    uint16_t (*assignErrorOutput)(int32_t output) = nullptr;
    // The data capture idle with its defaults and the sentinels at their initial values.
    void (*resetCapture)() = nullptr;
};

AxisHooks& FirmwareAxisHooks();
TickHooks& FirmwareTickHooks();
ResetHooks& FirmwareResetHooks();
LatchHooks& FirmwareLatchHooks();

}  // namespace vm::simvanta
