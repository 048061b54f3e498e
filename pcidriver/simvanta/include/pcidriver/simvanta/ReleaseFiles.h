#pragma once
// The files a controller keeps from its firmware release: the simulated controller's symbol table
// (the text the motion-language compiler reads, made from its keyword table at build time), which
// the host fetches from the controller's file system as a file of type 8 to compile programs for
// it. The controller's file store starts empty in every process; the card's driver program puts
// the release's files in when it starts the controller, as a controller's flash holds them.
#include <cstdint>

#include "pcidriver/simcard/SimulatedCard.h"

namespace tavrixpci::sim {

inline constexpr const char* kSymbolTableFileName = "Simvanta.stb";
inline constexpr uint32_t kSymbolTableFileType = 8;

extern const char kSimvantaSymbolTable[];

// Writes the release's files through the controller's file keywords; the first failing status.
int16_t InstallReleaseFiles(const KeywordHandler& controller);

}  // namespace tavrixpci::sim
