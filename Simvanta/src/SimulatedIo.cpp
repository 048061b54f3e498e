// The simulated I/O on the controller's tick: the host's inputs into input bank 0, analog inputs
// 0 and 1 and encoders 0 to 2; output bank 0 and analog outputs 0 to 3 to their sinks; pulses and
// the error output; and the reset to defaults of every channel.
#include "SimulatedIo.h"

#include <algorithm>
#include <cstdint>

#include "Simvanta/AnalogIo.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Encoders.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::io {

namespace {

constexpr int kHostEncoders = 3;
constexpr int kHostAnalogInputs = 2;
constexpr int kSinkAnalogOutputs = 4;

void SimulatedInputs() {
    CSimvanta& c = Controller();
    // The pulse/direction feedback words: nothing in the simulation drives them.
    for (int channel = 0; channel < encoders::kPulseDirectionChannels; ++channel) encoders::UpdatePulseDirection(channel, 0);
    for (int channel = 0; channel < kHostEncoders; ++channel) encoders::UpdateEncoder(channel, c.SimulatedInput(2, channel));
    digital::UpdateInputBank(0, static_cast<uint32_t>(c.SimulatedInput(0, 0)));
    // A 16-bit signed reading of the host's value plus noise. A converter saturates at its ends:
    // full scale plus noise must not wrap round to the other end.
    for (int channel = 0; channel < kHostAnalogInputs; ++channel) {
        const int32_t reading = std::clamp<int32_t>(c.NoisyAnalogInput(channel), INT16_MIN, INT16_MAX);
        analog::UpdateInput(channel, static_cast<int16_t>(reading));
    }
}

void Outputs() {
    CSimvanta& c = Controller();
    c.SetSimulatedOutput(0, 0, static_cast<int32_t>(digital::OutputHardwareTick()));
    for (int channel = 0; channel < kSinkAnalogOutputs; ++channel) c.SetSimulatedOutput(1, channel, analog::ComputeOutput(channel));
}

void PulseExpiry() { digital::ExpirePulses(Controller().ControllerTimeMs()); }

void RestoreIo() {
    const SimulatedIoConfig& config = Controller().ioConfig();
    digital::Restore(static_cast<int>(config.inputsPerBank.size()), static_cast<int>(config.outputsPerBank.size()));
    analog::Restore(static_cast<int>(config.analogInputBits.size()), static_cast<int>(config.analogOutputBits.size()));
    encoders::Restore(config.encoders, config.pulseDirectionOutputs);
}

}  // namespace

void InitialiseDigitalOutputs(CSimvanta&) {
    digital::ReleaseAll();
    TickHooks& tick = FirmwareTickHooks();
    tick.simulatedInputs = &SimulatedInputs;
    tick.errorOutput = &digital::ErrorOutputTick;
    tick.errorOutputShows = &digital::ErrorOutputShows;
    tick.outputPulseExpiry = &PulseExpiry;
    tick.pulsesStill = &digital::NoPulseRunning;
    tick.outputs = &Outputs;
    ResetHooks& reset = FirmwareResetHooks();
    reset.restoreIo = &RestoreIo;
    reset.assignErrorOutput = &digital::AssignErrorOutput;
}

// Both digital directions were cleared with the outputs.
void InitialiseDigitalInputs(CSimvanta&) {}
void InitialiseAnalogOutputs(CSimvanta&) { analog::ReleaseAll(); }
// Both analog directions were cleared with the outputs.
void InitialiseAnalogInputs(CSimvanta&) {}
void InitialiseEncoders(CSimvanta&) { encoders::ReleaseAll(); }
// The pulse/direction channels were cleared with the encoders.
void InitialisePulseDirectionOutputs(CSimvanta&) {}

void ConfigureDigitalInputBank(int bank, int inputs) { digital::SetupInputBank(bank, inputs); }
void ConfigureDigitalOutputBank(int bank, int outputs) { digital::SetupOutputBank(bank, outputs); }
void ConfigureAnalogInput(int channel, int bits) { analog::SetupInput(channel, bits); }
void ConfigureAnalogOutput(int channel, int bits) { analog::SetupOutput(channel, bits); }
void ConfigureEncoder(int channel, int bits) { encoders::SetupEncoder(channel, bits); }
void ConfigurePulseDirectionOutput(int channel) { encoders::SetupPulseDirection(channel); }

void ReleaseAll() {
    digital::ReleaseAll();
    analog::ReleaseAll();
    encoders::ReleaseAll();
}

}  // namespace vm::simvanta::io
