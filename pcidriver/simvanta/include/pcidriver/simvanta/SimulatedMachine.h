#pragma once
// The machine behind a card whose controller is the simulated one: on each of the controller's
// first three analogue outputs a velocity drive turns a motor, whose encoder is the controller's
// encoder of the same number. The drive's speed is the output times its gain, in encoder counts
// per second of the controller's time for one output count.
// Each axis has a home switch on the controller's first input bank, input 1 + the axis: a cam
// around the place the motor starts at presses it while the motor is no more than kHomeCamCounts
// from there. The switches pull their line low when pressed, as the bank's other lines, which
// nothing drives, are read: an axis homed towards the cam from either side stops on its edge.
// The machine may have a tool-height sensor (SetToolSensor): the tool on the third axis's motor
// touches it at a place below that axis's home switch, and its contact is input kProbeInput + 1 of
// the first bank, pulled low while the tool is on it or below and held high while it is above.
// Without a sensor that line is driven by nothing, as before.
// The machine is the controller's tick driver: it keeps the controller's real-time tick and moves
// the motors on by one tick, from the outputs the last tick left, before each tick reads its
// encoders and inputs. So the servo loop sees the machine it was tuned for however late a loaded
// computer runs the tick. While every drive stands (all outputs 0) the machine changes nothing, and
// the controller's quiet ticks are put off as the controller's own clock puts them off.
// The card watches its host as a card's host watchdog does: a card that was not served for
// kUnservedTripMs (the driver's program stopped or starved, and the card with it) gives up what it
// was running before its first tick moves anything, with the controller's abort: by then a host
// that waited for it has given up its run, and no move of that run is to go on.
#include <atomic>
#include <cstdint>

#include "Simvanta/TickDriver.h"

class CSimvanta;

namespace tavrixpci::sim {

class SimulatedMachine final : public vm::simvanta::TickDriver, private vm::simvanta::TickSource {
 public:
  static constexpr int kAxes = 3;
  static constexpr double kDefaultGain = 50.0;
  static constexpr double kHomeCamCounts = 200.0;
  static constexpr int kFirstHomeInput = 1;
  static constexpr int kProbeAxis = 2;
  static constexpr int kProbeInput = kFirstHomeInput + kAxes;
  // Less than the host's wait for an answer (ControlCodes.h): a request sent just before the card
  // stopped being served has been given up once this much time more has passed.
  static constexpr uint64_t kUnservedTripMs = 4000;

  explicit SimulatedMachine(double gain = kDefaultGain);
  // The controller constructed with this machine as its tick driver: from its next tick on, its
  // outputs turn the motors. The controller's tick stops before it goes.
  void Connect(CSimvanta& controller);
  // Puts the tool-height sensor where the tool touches it when the probe axis's motor stands
  // `countsBelowHome` encoder counts below the edge of its home switch's cam where that axis homes
  // (the Home command puts its zero there): the cam's edge at its lower count, below which the
  // motor's count falls as the tool goes down. Before the controller starts.
  void SetToolSensor(double countsBelowHome);

  void Attach(vm::simvanta::TickSource* source) override;
  void Run(vm::sys::Event& stop) override;
  void Detach() override;
  void CatchUp() override;
  void MakeUp() override;
  void Wake() override;
  void KeepOnTime() override;
  void RunDue() override;
  // The process-clock time the tick sleeps until, every earlier deadline served (0 while it ticks).
  uint64_t WaitingUntil() const { return clock_.WaitingUntil(); }

 private:
  // The controller's tick, with the machine moved on first.
  void RunTick() override;
  uint64_t ProfilerSignals() const override;
  void WaitForProfilerPass(uint64_t signal) override;
  bool FirmwareCallWaiting() const override;
  uint32_t QuietTicks() override;
  void Step(CSimvanta& controller);
  int32_t InputLines() const;

  double gain_;
  vm::simvanta::RealTick clock_;
  vm::simvanta::TickSource* ticked_ = nullptr;  // the controller, as its tick driver sees it
  std::atomic<CSimvanta*> controller_{nullptr};
  double position_[kAxes] = {};  // counts, with the fraction the encoders do not show
  int32_t lines_ = -1;           // the input lines last given to the controller
  uint64_t lastTickMs_ = 0;      // the process clock at the last tick (0 before the first)
  bool hasToolSensor_ = false;
  double toolSensorCounts_ = 0;  // the probe axis's motor position at which the tool touches
};

}  // namespace tavrixpci::sim
