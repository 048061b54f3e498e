#include "Simvanta/InitSteps.h"

#include "Simvanta/Simvanta.h"

namespace vm::simvanta {

namespace {

// The idle hook of waiting keyword calls and the machine's idle loop: about a millisecond, cut
// short when an internal reply arrives.
void IdleOneMillisecond() { sys::SleepMs(1); }

void InstallIdleHooks(CSimvanta& controller) {
    controller.programHooks().clearMachineHooks();
    controller.programHooks().idle.store(&IdleOneMillisecond);
}

const InitStep kSteps[] = {
    {"virtual machine idle hooks", &InstallIdleHooks},
    {"system keywords and time counters", nullptr},
    {"program-control hooks", nullptr},
    {"error log", nullptr},
    {"input events", nullptr},
    {"parameter access", nullptr},
    {"data capture", nullptr},
    {"drive configuration", nullptr},
    {"event tables", nullptr},
    {"event callbacks", nullptr},
    {"pending events", nullptr},
    {"digital outputs", nullptr},
    {"servo gains", nullptr},
    {"digital inputs", nullptr},
    {"analog outputs", nullptr},
    {"analog inputs", nullptr},
    {"encoders", nullptr},
    {"pulse/direction outputs", nullptr},
    {"profiler, first step", nullptr},
    {"profiler, second step", nullptr},
    {"error handling", nullptr},
    {"error inputs", nullptr},
    {"axis channel maps", nullptr},
    {"axis table", nullptr},
    {"packet pools and queues", nullptr},  // the controller's own (CSimvanta::construct)
    {"non-volatile data", nullptr},
    {"production image", nullptr},
};

const IoConfigurators kIo = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

std::span<const InitStep> FirmwareInitSteps() { return kSteps; }
const IoConfigurators& FirmwareIoConfigurators() { return kIo; }

}  // namespace vm::simvanta
