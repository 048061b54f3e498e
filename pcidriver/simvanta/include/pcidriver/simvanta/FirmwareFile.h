#pragma once
// The firmware file of a second-generation card whose controller is the simulated one
// ("TVXPCI2.CHX"): a packed firmware container (magic 0xA502, header kind 1 whose header text is
// the controller's version text) holding the executable of the card's processor. The executable
// (COFF, file header ID 0x0093, executable flag, a 28-byte optional header with the entry point)
// has one loaded section at kFirmwareLoadAddress with the firmware's identity: its build, its
// platform number and its version text packed four characters a word (low byte first), NUL
// padded. The card's loader and the host's firmware readers take it as any release of the card.
#include <cstdint>
#include <string>
#include <vector>

namespace tavrixpci::sim {

inline constexpr uint32_t kFirmwareLoadAddress = 0x00800000;
inline constexpr const char* kFirmwareFileName = "TVXPCI2.CHX";

// The version text the simulated controller reports ("Virtual Controller Build " and its build).
std::string SimvantaVersionText();
// The executable alone and the whole firmware file.
std::vector<uint8_t> SimvantaFirmwareExecutable();
std::vector<uint8_t> SimvantaFirmwareFile();

}  // namespace tavrixpci::sim
