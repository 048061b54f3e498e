/*
 * Each function hands out one shared hook object, a function-local static, ready even when called
 * during another file's static initialisation.
 */
#include "Simvanta/ModuleHooks.h"

namespace vm::simvanta {

AxisHooks& FirmwareAxisHooks() {
    static AxisHooks hooks;
    return hooks;
}

TickHooks& FirmwareTickHooks() {
    static TickHooks hooks;
    return hooks;
}

ResetHooks& FirmwareResetHooks() {
    static ResetHooks hooks;
    return hooks;
}

LatchHooks& FirmwareLatchHooks() {
    static LatchHooks hooks;
    return hooks;
}

}  // namespace vm::simvanta
