#pragma once
// The firmware modules' initialisers, each a step the constructor runs once, in the controller's
// order. A module fills its step in InitSteps.cpp; a step without one is passed. Every module's
// state is set by its step, so controllers can be constructed and destroyed in turn.
#include <span>

class CSimvanta;

namespace vm::simvanta {

struct InitStep {
    const char* name;
    void (*run)(CSimvanta& controller);  // null until the module exists
};

std::span<const InitStep> FirmwareInitSteps();

// The simulated I/O items configured from the registry and released again by the destructor, in
// this order; null until the module that owns the kind exists.
struct IoConfigurators {
    void (*digitalInputBank)(int bank, int inputs);
    void (*digitalOutputBank)(int bank, int outputs);
    void (*analogInput)(int channel, int bits);
    void (*analogOutput)(int channel, int bits);
    void (*encoder)(int channel, int bits);
    void (*pulseDirectionOutput)(int channel);
    void (*releaseAll)();
};
const IoConfigurators& FirmwareIoConfigurators();

}  // namespace vm::simvanta
