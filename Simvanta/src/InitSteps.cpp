#include "Simvanta/InitSteps.h"

#include "Simvanta/Capture.h"
#include "Simvanta/Errors.h"
#include "Simvanta/Events.h"
#include "Simvanta/FileStore.h"
#include "Simvanta/Latches.h"
#include "Simvanta/Moves.h"
#include "Simvanta/ProcessData.h"
#include "Simvanta/ProductionData.h"
#include "Simvanta/Simvanta.h"
#include "Simvanta/SystemState.h"
#include "CamBox.h"
#include "FieldBus.h"
#include "SimulatedIo.h"
#include "Simvanta/Axes.h"

namespace vm::simvanta::handlers {
void ResetTerminalKeywords();
}

namespace vm::simvanta {

namespace {

// The idle hook of waiting keyword calls and the machine's idle loop: about a millisecond, cut
// short when an internal reply arrives.
void IdleOneMillisecond() {
    if (HasController())
        Controller().WaitForMachineReply(1);
    else
        sys::SleepMs(1);
}

void InstallIdleHooks(CSimvanta& controller) {
    controller.programHooks().clearMachineHooks();
    controller.programHooks().idle.store(&IdleOneMillisecond);
}

void SystemKeywords(CSimvanta&) {
    system::Initialise();
    handlers::ResetTerminalKeywords();
}
void ErrorLog(CSimvanta&) { errors::Initialise(); }
// The process-data objects, the drives on the field bus and the position-latch channels they feed.
void ParameterAccess(CSimvanta&) {
    pdo::Initialise();
    bus::Reset();
    latches::Initialise();
}
void EventTables(CSimvanta&) { events::Initialise(); }
// The capture idle and the sentinels at their initial values, both tick steps installed.
void DataCapture(CSimvanta&) { capture::Initialise(); }
void NonVolatileData(CSimvanta&) { filestore::Initialise(); }
void MoveGroups(CSimvanta&) { moves::Initialise(); }
void ProfilerHooks(CSimvanta&) {
    moves::InstallHooks();
    moves::InstallTableHooks();
    cambox::Initialise();
}
// The factory defaults, their checksum test (30002 on a failure) and the values loaded.
void ProductionImage(CSimvanta&) {
    production::Clear();
    production::Reset();
    production::WriteDefaults();
    production::Load();
}
void AxisChannelMaps(CSimvanta&) { axes::InitialiseChannelMaps(); }
void AxisTable(CSimvanta&) {
    axes::InitialiseAxisTable();
    axes::InstallHooks();
}

const InitStep kSteps[] = {
    {"virtual machine idle hooks", &InstallIdleHooks},
    {"system keywords and time counters", &SystemKeywords},
    {"program-control hooks", nullptr},
    {"error log", &ErrorLog},
    {"input events", nullptr},
    {"parameter access", &ParameterAccess},
    {"data capture", &DataCapture},
    {"drive configuration", nullptr},
    {"event tables", &EventTables},
    {"event callbacks", nullptr},  // set with the tables
    {"pending events", nullptr},   // set with the tables
    {"digital outputs", &io::InitialiseDigitalOutputs},
    {"servo gains", nullptr},
    {"digital inputs", &io::InitialiseDigitalInputs},
    {"analog outputs", &io::InitialiseAnalogOutputs},
    {"analog inputs", &io::InitialiseAnalogInputs},
    {"encoders", &io::InitialiseEncoders},
    {"pulse/direction outputs", &io::InitialisePulseDirectionOutputs},
    {"profiler, first step", &MoveGroups},
    {"profiler, second step", &ProfilerHooks},
    {"error handling", nullptr},
    {"error inputs", nullptr},
    {"axis channel maps", &AxisChannelMaps},
    {"axis table", &AxisTable},
    {"packet pools and queues", nullptr},  // the controller's own (CSimvanta::construct)
    {"non-volatile data", &NonVolatileData},
    {"production image", &ProductionImage},
};

const IoConfigurators kIo = {&io::ConfigureDigitalInputBank, &io::ConfigureDigitalOutputBank, &io::ConfigureAnalogInput,
                             &io::ConfigureAnalogOutput,     &io::ConfigureEncoder,           &io::ConfigurePulseDirectionOutput,
                             &io::ReleaseAll};

}  // namespace

std::span<const InitStep> FirmwareInitSteps() { return kSteps; }
const IoConfigurators& FirmwareIoConfigurators() { return kIo; }

}  // namespace vm::simvanta
