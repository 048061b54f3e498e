#include "pcidriver/simvanta/FirmwareFile.h"

#include "Simvanta/Simvanta.h"
#include "common/host/ByteOrder.h"
#include "common/host/PackedBlock.h"

namespace tavrixpci::sim {

namespace {

constexpr uint16_t kCoffId = 0x0093;
constexpr uint16_t kCoffExecutable = 0x2;
constexpr size_t kFileHeaderBytes = 20;
constexpr size_t kOptionalHeaderBytes = 28;
constexpr size_t kSectionHeaderBytes = 40;
constexpr uint32_t kSectionText = 0x20;
constexpr uint32_t kPackedFirmwareMagic = 0xA502;
constexpr uint32_t kContainerKindText = 1;

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
  out.resize(out.size() + 4);
  vm::host::PutWordLE(out.data() + out.size() - 4, value);
}

}  // namespace

std::string SimvantaVersionText() { return "Virtual Controller Build " + std::to_string(vm::simvanta::kBuild); }

// File header: ID, section count, time stamp, symbol table pointer, symbol count, optional header
// size at 16, flags at 18. Optional header: magic, version, code size at 4, data and bss sizes,
// entry point at 16, text address at 20, data address. Section header: name (8), physical address
// at 4, virtual address at 8, size in words at 16, raw data at 20, relocation and line pointers,
// their counts, flags at 36.
std::vector<uint8_t> SimvantaFirmwareExecutable() {
  std::vector<uint32_t> identity = {vm::simvanta::kBuild, vm::simvanta::kPlatform};
  const std::string text = SimvantaVersionText();
  for (size_t at = 0; at <= text.size(); at += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4 && at + k < text.size(); ++k)
      word |= static_cast<uint32_t>(static_cast<uint8_t>(text[at + k])) << (8 * k);
    identity.push_back(word);
  }
  const size_t headers = kFileHeaderBytes + kOptionalHeaderBytes + kSectionHeaderBytes;
  std::vector<uint8_t> out(headers, 0);
  uint8_t* file = out.data();
  vm::host::PutHalfLE(file, kCoffId);
  vm::host::PutHalfLE(file + 2, 1);
  vm::host::PutHalfLE(file + 16, static_cast<uint16_t>(kOptionalHeaderBytes));
  vm::host::PutHalfLE(file + 18, kCoffExecutable);
  uint8_t* optional = file + kFileHeaderBytes;
  vm::host::PutWordLE(optional + 4, static_cast<uint32_t>(identity.size()));
  vm::host::PutWordLE(optional + 16, kFirmwareLoadAddress);
  vm::host::PutWordLE(optional + 20, kFirmwareLoadAddress);
  uint8_t* section = optional + kOptionalHeaderBytes;
  const char name[8] = {'.', 't', 'e', 'x', 't', 0, 0, 0};
  for (size_t k = 0; k < sizeof name; ++k) section[k] = static_cast<uint8_t>(name[k]);
  vm::host::PutWordLE(section + 4, kFirmwareLoadAddress);
  vm::host::PutWordLE(section + 8, kFirmwareLoadAddress);
  vm::host::PutWordLE(section + 16, static_cast<uint32_t>(identity.size()));
  vm::host::PutWordLE(section + 20, static_cast<uint32_t>(headers));
  vm::host::PutWordLE(section + 36, kSectionText);
  for (uint32_t word : identity) PutWord(out, word);
  return out;
}

// Container: magic, header kind, length L of the header text, the text, then the packed block of
// the executable.
std::vector<uint8_t> SimvantaFirmwareFile() {
  const std::vector<uint8_t> executable = SimvantaFirmwareExecutable();
  const std::string text = SimvantaVersionText();
  std::vector<uint8_t> out;
  PutWord(out, kPackedFirmwareMagic);
  PutWord(out, kContainerKindText);
  PutWord(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  std::vector<uint8_t> block;
  vm::host::PackedBlockCompress(executable.data(), static_cast<uint32_t>(executable.size()), &block);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

}  // namespace tavrixpci::sim
