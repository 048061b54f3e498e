#include "pcidriver/simvanta/SimulatedMachine.h"

#include <cmath>
#include <utility>

#include "Simvanta/Simvanta.h"
#include "platform/sys/Clock.h"

namespace tavrixpci::sim {

namespace {
constexpr int kInputBankKind = 0;  // the first digital input bank, fed by the host
constexpr int kOutputKind = 1;     // analogue outputs of the controller's host side
constexpr int kEncoderKind = 2;    // encoders fed by the host
constexpr double kTickSeconds = vm::simvanta::TickDriver::kPeriodMs / 1000.0;

// True on a thread while it runs one of the controller's ticks (the tick thread's, or a host's
// that makes up the ticks put off): the machine's own input changes come from that tick, which
// holds the clock, so they have nothing to catch up.
thread_local bool t_inTick = false;

}  // namespace

SimulatedMachine::SimulatedMachine(double gain) : gain_(gain) {}

void SimulatedMachine::Connect(CSimvanta& controller) { controller_.store(&controller); }

void SimulatedMachine::SetToolSensor(double countsBelowHome) {
  hasToolSensor_ = true;
  toolSensorCounts_ = -kHomeCamCounts - countsBelowHome;
}

// The line levels of the input bank: a released home switch holds its line high, and so does the
// tool sensor's contact while the tool is above it.
int32_t SimulatedMachine::InputLines() const {
  uint32_t lines = 0;
  for (int axis = 0; axis < kAxes; ++axis) {
    if (std::fabs(position_[axis]) > kHomeCamCounts) lines |= 1u << (kFirstHomeInput + axis);
  }
  if (hasToolSensor_ && position_[kProbeAxis] > toolSensorCounts_) lines |= 1u << kProbeInput;
  return static_cast<int32_t>(lines);
}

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
  const bool outer = std::exchange(t_inTick, true);
  const uint64_t now = vm::sys::NowMs();
  const bool unserved = lastTickMs_ != 0 && now - lastTickMs_ >= kUnservedTripMs;
  lastTickMs_ = now;
  if (CSimvanta* controller = controller_.load()) {
    if (unserved) controller->AbortMotion();
    Step(*controller);
  }
  ticked_->RunTick();
  t_inTick = outer;
}

uint64_t SimulatedMachine::ProfilerSignals() const { return ticked_->ProfilerSignals(); }

void SimulatedMachine::WaitForProfilerPass(uint64_t signal) { ticked_->WaitForProfilerPass(signal); }

bool SimulatedMachine::FirmwareCallWaiting() const { return ticked_->FirmwareCallWaiting(); }

uint32_t SimulatedMachine::QuietTicks() {
  CSimvanta* controller = controller_.load();
  if (controller == nullptr) return ticked_->QuietTicks();
  // A turning motor moves the encoders on every tick.
  for (int axis = 0; axis < kAxes; ++axis)
    if (controller->SimulatedOutput(kOutputKind, axis) != 0) return 0;
  return ticked_->QuietTicks();
}

void SimulatedMachine::CatchUp() {
  // Within a tick the controller is caught up already, and the clock is held by this thread.
  if (!t_inTick) clock_.CatchUp();
}

void SimulatedMachine::MakeUp() {
  if (!t_inTick) clock_.MakeUp();
}

void SimulatedMachine::Wake() { clock_.Wake(); }

void SimulatedMachine::KeepOnTime() { clock_.KeepOnTime(); }

void SimulatedMachine::RunDue() {
  if (!t_inTick) clock_.RunDue();
}

void SimulatedMachine::Step(CSimvanta& controller) {
  for (int axis = 0; axis < kAxes; ++axis) {
    const int32_t output = controller.SimulatedOutput(kOutputKind, axis);
    position_[axis] += output * gain_ * kTickSeconds;
    controller.updateHardware(kEncoderKind, static_cast<int16_t>(axis),
                              static_cast<int32_t>(std::lround(position_[axis])));
  }
  const int32_t lines = InputLines();
  if (lines != lines_) {
    lines_ = lines;
    controller.updateHardware(kInputBankKind, 0, lines);
  }
}

}  // namespace tavrixpci::sim
