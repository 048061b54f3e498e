#pragma once
// The machine behind a card whose controller is the simulated one: on each of the controller's
// first three analogue outputs a velocity drive turns a motor, whose encoder is the controller's
// encoder of the same number. The drive's speed is the output times its gain, in encoder counts
// per second of the controller's time for one output count; the encoders are moved on as the
// controller's time goes on (looked at every millisecond).
#include <atomic>
#include <cstdint>
#include <thread>

class CSimvanta;

namespace tavrixpci::sim {

class SimulatedMachine {
 public:
  static constexpr int kAxes = 3;
  static constexpr double kDefaultGain = 50.0;

  // Starts moving the controller's encoders; the controller must outlive the machine.
  explicit SimulatedMachine(CSimvanta& controller, double gain = kDefaultGain);
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;
  // Stops the motors and waits for the thread.
  ~SimulatedMachine();

 private:
  void Run();

  CSimvanta& controller_;
  double gain_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tavrixpci::sim
