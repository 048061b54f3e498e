#include "pcidriver/simvanta/SimulatedMachine.h"

#include <cmath>

#include "Simvanta/Simvanta.h"

namespace tavrixpci::sim {

namespace {
constexpr int kInputBankKind = 0;  // the first digital input bank, fed by the host
constexpr int kOutputKind = 1;     // analogue outputs of the controller's host side
constexpr int kEncoderKind = 2;    // encoders fed by the host
constexpr double kTickSeconds = vm::simvanta::TickDriver::kPeriodMs / 1000.0;

// The line levels of the input bank: a released home switch holds its line high.
int32_t InputLines(const double (&position)[SimulatedMachine::kAxes]) {
  uint32_t lines = 0;
  for (int axis = 0; axis < SimulatedMachine::kAxes; ++axis) {
    if (std::fabs(position[axis]) > SimulatedMachine::kHomeCamCounts)
      lines |= 1u << (SimulatedMachine::kFirstHomeInput + axis);
  }
  return static_cast<int32_t>(lines);
}
}  // namespace

SimulatedMachine::SimulatedMachine(double gain) : gain_(gain) {}

void SimulatedMachine::Connect(CSimvanta& controller) { controller_.store(&controller); }

void SimulatedMachine::Attach(vm::simvanta::TickSource* source) {
  ticked_ = source;
  clock_.Attach(this);
}

void SimulatedMachine::Run(vm::sys::Event& stop) { clock_.Run(stop); }

void SimulatedMachine::Detach() {
  clock_.Detach();
  ticked_ = nullptr;
  controller_.store(nullptr);
}

void SimulatedMachine::RunTick() {
  if (CSimvanta* controller = controller_.load()) Step(*controller);
  ticked_->RunTick();
}

uint64_t SimulatedMachine::ProfilerSignals() const { return ticked_->ProfilerSignals(); }

void SimulatedMachine::WaitForProfilerPass(uint64_t signal) { ticked_->WaitForProfilerPass(signal); }

bool SimulatedMachine::FirmwareCallWaiting() const { return ticked_->FirmwareCallWaiting(); }

void SimulatedMachine::Step(CSimvanta& controller) {
  for (int axis = 0; axis < kAxes; ++axis) {
    const int32_t output = controller.SimulatedOutput(kOutputKind, axis);
    position_[axis] += output * gain_ * kTickSeconds;
    controller.updateHardware(kEncoderKind, static_cast<int16_t>(axis),
                              static_cast<int32_t>(std::lround(position_[axis])));
  }
  const int32_t lines = InputLines(position_);
  if (lines != lines_) {
    lines_ = lines;
    controller.updateHardware(kInputBankKind, 0, lines);
  }
}

}  // namespace tavrixpci::sim
