#pragma once
// The simulated I/O's place in the controller: the modules' constructor steps, the items the
// registry configures, and the tick and reset entries they fill.
class CSimvanta;

namespace vm::simvanta::io {

// The constructor's steps, in its order.
void InitialiseDigitalOutputs(CSimvanta& controller);
void InitialiseDigitalInputs(CSimvanta& controller);
void InitialiseAnalogOutputs(CSimvanta& controller);
void InitialiseAnalogInputs(CSimvanta& controller);
void InitialiseEncoders(CSimvanta& controller);
void InitialisePulseDirectionOutputs(CSimvanta& controller);

// The registry's items (failures leave the item out) and their release.
void ConfigureDigitalInputBank(int bank, int inputs);
void ConfigureDigitalOutputBank(int bank, int outputs);
void ConfigureAnalogInput(int channel, int bits);
void ConfigureAnalogOutput(int channel, int bits);
void ConfigureEncoder(int channel, int bits);
void ConfigurePulseDirectionOutput(int channel);
void ReleaseAll();

}  // namespace vm::simvanta::io
