// tavrixpci-firmware OUTPUT: writes the firmware file of a second-generation card whose controller
// is the simulated one (see pcidriver/simvanta/FirmwareFile.h). Exit code 0 on success.
#include <cstdio>
#include <string>

#include "pcidriver/simvanta/FirmwareFile.h"
#include "platform/sys/Files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavrixpci-firmware OUTPUT\n");
    return 2;
  }
  const std::vector<uint8_t> bytes = tavrixpci::sim::SimvantaFirmwareFile();
  if (!vm::sys::ReplaceFileContent(argv[1], std::string(bytes.begin(), bytes.end()))) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
