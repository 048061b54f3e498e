#include "pcidriver/simvanta/SimulatedMachine.h"

#include <chrono>
#include <cmath>

#include "Simvanta/Simvanta.h"

namespace tavrixpci::sim {

namespace {
constexpr int kOutputKind = 1;   // analogue outputs of the controller's host side
constexpr int kEncoderKind = 2;  // encoders fed by the host
}  // namespace

SimulatedMachine::SimulatedMachine(CSimvanta& controller, double gain) : controller_(controller), gain_(gain) {
  thread_ = std::thread([this] { Run(); });
}

SimulatedMachine::~SimulatedMachine() {
  stop_.store(true);
  thread_.join();
}

void SimulatedMachine::Run() {
  // The motors move in the controller's time, so that a controller held up (a loaded machine)
  // holds its machine up too and the servo loop sees the machine it was tuned for.
  double position[kAxes] = {};  // counts, with the fraction the encoders do not show
  uint32_t last = controller_.ControllerTimeMs();
  while (!stop_.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint32_t now = controller_.ControllerTimeMs();
    const double seconds = static_cast<uint32_t>(now - last) / 1000.0;
    last = now;
    if (seconds == 0) continue;
    for (int axis = 0; axis < kAxes; ++axis) {
      const int32_t output = controller_.SimulatedOutput(kOutputKind, axis);
      position[axis] += output * gain_ * seconds;
      controller_.updateHardware(kEncoderKind, static_cast<int16_t>(axis),
                                 static_cast<int32_t>(std::lround(position[axis])));
    }
  }
}

}  // namespace tavrixpci::sim
