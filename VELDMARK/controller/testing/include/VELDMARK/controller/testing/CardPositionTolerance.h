#pragma once
// How close a program run on the card's demonstration mill ends to where the simulation control
// ends it, per axis: the machine's position tolerance (its minimum distance), never finer than two
// encoder counts, where the proportional servo loop of the card's mill stops (its output is whole
// counts of the converter).

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/profile/PrivateProfile.h"

namespace veld::testing {

// The tolerance of X, Y and Z of the machine in the folder (its profile "VELD4K.INI").
inline std::array<double, 3> CardPositionTolerance(const std::filesystem::path& machine) {
  const std::filesystem::path profile = machine / "VELD4K.INI";
  const double minDist = std::stod(vm::profile::GetProfileString(profile, "Settings", "MinDist", "0.00025"));
  std::istringstream spu(vm::profile::GetProfileString(profile, "TVXConfig", "SPU"));
  std::array<double, 3> tolerance{};
  for (double& t : tolerance) {
    double counts = 0;
    spu >> counts;
    t = counts > 0 ? std::max(minDist, 2.0 / counts) : minDist;
  }
  return tolerance;
}

}  // namespace veld::testing
