// TavrixNT: the stand-in of the older Tavrix cards' driver as a program of its own. It brings up
// one emulated card per device, published under the card's NT-family name, and serves the
// cards' control requests to the host programs over the runtime folder's socket until no handle
// has been open for the idle time.
//
//   TavrixNT [--idle-ms N] [--cards pci:0,isa:300] [--driver-version N] [--debug]   serve
//     pci:I is the first-generation PCI card of index I ("\\.\TavrixPCI" + I), pci2:I the
//     second-generation one ("\\.\TavrixPCI_2" + I); isa:A the ISA card at the hexadecimal
//     address A ("\\.\Tavrix" + A). --driver-version 0 plays a driver too old to report its
//     version.
//   TavrixNT --register [arguments to serve with]   register the service and the cards' names
//   TavrixNT --unregister [the same arguments]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "OlderDriverDevice.h"
#include "oldercard/DriverCard.h"
#include "oldercard/OlderDriverInterface.h"
#include "platform/kernel/DebugPrint.h"
#include "platform/kernel/DeviceHost.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Folders.h"

namespace {

struct CardOption {
  oldercard::Bus bus;
  uint16_t address;  // ISA
  int16_t index;     // PCI
  std::string name;
};

bool ParseCards(const std::string& text, std::vector<CardOption>* cards) {
  size_t at = 0;
  while (at <= text.size()) {
    const size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const size_t colon = item.find(':');
    if (colon == std::string::npos || colon + 1 >= item.size()) return false;
    const std::string kind = item.substr(0, colon), number = item.substr(colon + 1);
    char* end = nullptr;
    if (kind == "pci" || kind == "pci2") {
      const unsigned long index = std::strtoul(number.c_str(), &end, 10);
      if (*end != '\0' || index > 31) return false;
      cards->push_back({oldercard::Bus::Pci, 0, static_cast<int16_t>(index),
                        olderdriver::PciDeviceName(static_cast<int>(index), kind == "pci" ? 1 : 2)});
    } else if (kind == "isa") {
      const unsigned long address = std::strtoul(number.c_str(), &end, 16);
      if (*end != '\0' || address == 0 || address > 0x3FF) return false;
      cards->push_back({oldercard::Bus::Isa, static_cast<uint16_t>(address), 0,
                        olderdriver::IsaDeviceName(static_cast<uint16_t>(address))});
    } else {
      return false;
    }
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return !cards->empty();
}

int Usage() {
  std::fprintf(stderr,
               "usage: TavrixNT [--idle-ms N] [--cards pci:0,pci2:0,isa:300] [--driver-version N] [--debug] | "
               "--register [args] | "
               "--unregister [args]\n");
  return 2;
}

struct Options {
  uint32_t idleMs = 5000;
  uint32_t driverVersion = oldercard::DriverCard::kDriverVersion;
  std::vector<CardOption> cards;
  bool debug = false;
};

bool ParseOptions(const std::vector<std::string>& args, size_t first, Options* options) {
  for (size_t i = first; i < args.size(); ++i) {
    if (args[i] == "--idle-ms" && i + 1 < args.size()) {
      options->idleMs = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
    } else if (args[i] == "--cards" && i + 1 < args.size()) {
      options->cards.clear();
      if (!ParseCards(args[++i], &options->cards)) return false;
    } else if (args[i] == "--driver-version" && i + 1 < args.size()) {
      options->driverVersion = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
    } else if (args[i] == "--debug") {
      options->debug = true;
    } else {
      return false;
    }
  }
  if (options->cards.empty()) ParseCards("pci:0", &options->cards);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  const bool registering = !args.empty() && args[0] == "--register";
  const bool unregistering = !args.empty() && args[0] == "--unregister";
  if (!ParseOptions(args, registering || unregistering ? 1 : 0, &options)) return Usage();
  if (registering || unregistering) {
    // The service and its cards' names are one change of the store.
    vm::profile::RegBatch batch(vm::profile::Hive::LocalMachine);
    bool ok = true;
    if (registering) {
      std::string command = "\"" + vm::sys::ExecutablePath().string() + "\"";
      for (size_t i = 1; i < args.size(); ++i) command += " " + args[i];
      ok = vm::kernel::RegisterDriverService(olderdriver::kServiceName, olderdriver::kInterfaceClass, command);
      for (const CardOption& card : options.cards)
        ok = ok && vm::kernel::RegisterSymbolicName(card.name, olderdriver::kServiceName);
    } else {
      for (const CardOption& card : options.cards) vm::kernel::UnregisterSymbolicName(card.name);
      ok = vm::kernel::UnregisterDriverService(olderdriver::kServiceName, olderdriver::kInterfaceClass);
    }
    return ok && batch.Commit() ? 0 : 1;
  }
  if (options.debug) {
    vm::kernel::SetDebugSink([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });
  }

  std::vector<std::unique_ptr<oldercard::EmulatedOlderCard>> emulated;
  std::vector<std::unique_ptr<oldercard::DriverCard>> cores;
  std::vector<std::unique_ptr<oldercard::standin::OlderDriverDevice>> devices;
  oldercard::standin::OlderDriverDevice* adding = nullptr;
  vm::kernel::DriverConfig driverConfig;
  driverConfig.deviceAdd = [&adding](vm::kernel::Driver&, vm::kernel::DeviceInit& init) { return adding->Add(init); };
  auto driver = std::make_unique<vm::kernel::Driver>(driverConfig);
  for (size_t i = 0; i < options.cards.size(); ++i) {
    const CardOption& card = options.cards[i];
    oldercard::CardConfig config;
    config.bus = card.bus;
    if (card.bus == oldercard::Bus::Isa) config.portAddress = card.address;
    emulated.push_back(std::make_unique<oldercard::EmulatedOlderCard>(config));
    // The driver's own lock names, apart from those its clients take for the same card.
    cores.push_back(std::make_unique<oldercard::DriverCard>(*emulated.back(), "TAVRIXNT" + std::to_string(i)));
    devices.push_back(std::make_unique<oldercard::standin::OlderDriverDevice>(*cores.back(), *emulated.back(),
                                                                                card.index, card.name,
                                                                                options.driverVersion));
    adding = devices.back().get();
    vm::kernel::DeviceDescription description;
    description.busPath = "root#tavrixnt#" + std::to_string(i);
    description.friendlyName = card.name;
    if (!vm::kernel::NT_SUCCESS(driver->AddDevice(description))) {
      std::fprintf(stderr, "TavrixNT: the card %s did not start\n", card.name.c_str());
      return 1;
    }
  }
  int result = 0;
  {
    vm::kernel::DeviceHost host(*driver, olderdriver::kServiceName, options.idleMs, olderdriver::MaxOutputLength);
    std::string error;
    if (host.Listen(&error)) {
      host.Run();
    } else {
      std::fprintf(stderr, "TavrixNT: %s\n", error.c_str());
      result = 1;
    }
  }
  driver->Unload();
  driver.reset();
  devices.clear();
  cores.clear();
  emulated.clear();
  return result;
}
