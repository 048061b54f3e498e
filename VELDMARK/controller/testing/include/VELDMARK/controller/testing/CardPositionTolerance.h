#pragma once
// How close a program run on the card's demonstration mill ends to where the simulation control
// ends it: the machine's position tolerance (its minimum distance). Its servo loop brings each move
// to rest on the encoder count nearest the move's end.

#include <filesystem>
#include <string>

#include "platform/profile/PrivateProfile.h"

namespace veld::testing {

// The tolerance of the machine in the folder (its profile "VELD4K.INI"), in its own units.
inline double CardPositionTolerance(const std::filesystem::path& machine) {
  const std::filesystem::path profile = machine / "VELD4K.INI";
  return std::stod(vm::profile::GetProfileString(profile, "Settings", "MinDist", "0.00025"));
}

}  // namespace veld::testing
