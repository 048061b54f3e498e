// The index checks of the keyword table's index types: channels, banks and axes that exist, and
// the plain ranges. Channels and banks exist once set up (from the registry or by their set-up
// keywords); axes through the axis module (none exists until it fills its hooks).
#include "Simvanta/AnalogIo.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Encoders.h"
#include "Simvanta/Errors.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::handlers {

namespace {

constexpr uint16_t kErrAxisRange = 2;
constexpr uint16_t kErrChannel = 4;
constexpr uint16_t kErrAxisMissing = 11;
constexpr int32_t kIoChannels = 24;

int32_t Arg(const uint32_t* arg) { return static_cast<int32_t>(*arg); }

uint16_t Within(const uint32_t* arg, int32_t last, uint16_t error) { return Arg(arg) >= 0 && Arg(arg) <= last ? 0 : error; }

}  // namespace

uint16_t CheckAnalogInput(const uint32_t* arg) {
    if (const uint16_t e = Within(arg, kIoChannels - 1, kErrChannel)) return e;
    return analog::InputResolution(Arg(arg)) >= 0 ? 0 : kErrChannel;
}
uint16_t CheckAnalogOutput(const uint32_t* arg) {
    if (const uint16_t e = Within(arg, kIoChannels - 1, kErrChannel)) return e;
    return analog::OutputResolution(Arg(arg)) >= 0 ? 0 : kErrChannel;
}
uint16_t CheckEncoder(const uint32_t* arg) {
    if (const uint16_t e = Within(arg, encoders::kEncoders - 1, kErrChannel)) return e;
    return encoders::EncoderBits(Arg(arg)) >= 0 ? 0 : kErrChannel;
}
uint16_t CheckPulseDirection(const uint32_t* arg) {
    if (const uint16_t e = Within(arg, encoders::kPulseDirectionChannels - 1, kErrChannel)) return e;
    return encoders::PulseDirectionExists(Arg(arg)) ? 0 : kErrChannel;
}
uint16_t CheckInputBank(const uint32_t* arg) { return digital::CheckInputBank(Arg(arg)); }
uint16_t CheckOutputBank(const uint32_t* arg) { return digital::CheckOutputBank(Arg(arg)); }
uint16_t CheckAxisNumber(const uint32_t* arg) { return Within(arg, kMaxAxes - 1, kErrAxisRange); }
uint16_t CheckAxisExists(const uint32_t* arg) {
    if (const uint16_t e = CheckAxisNumber(arg)) return e;
    auto configured = FirmwareAxisHooks().configured;
    return configured && configured(Arg(arg)) ? 0 : kErrAxisMissing;
}
uint16_t CheckRange99(const uint32_t* arg) { return Within(arg, 99, kErrChannel); }
uint16_t CheckRange31(const uint32_t* arg) { return Within(arg, 31, kErrChannel); }
uint16_t CheckRange999(const uint32_t* arg) { return Within(arg, 999, kErrChannel); }

}  // namespace vm::simvanta::handlers
