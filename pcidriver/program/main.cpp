// TAVRIXPCI: the Tavrix PCI card driver as a program of its own. It brings up one device per
// card (here the simulated cards), and serves their control requests to the host programs over
// the runtime folder's socket until no handle has been open for the idle time.
//
//   TAVRIXPCI [--idle-ms N] [--cards 2,1] [--simvanta I [--tool-sensor COUNTS]] [--debug]   serve
//     --simvanta I: card I of the list (from 0) answers its keywords as the simulated controller,
//     which runs in this process (one per process) with its machine: a velocity drive on each of
//     its first three analogue outputs turns the motor of its encoder of the same number, and
//     the home switch of each of those axes is an input of its first bank. The other cards keep
//     the built-in responder.
//     --tool-sensor COUNTS: the machine has a tool-height sensor, which the tool on the third
//     axis touches that many encoder counts below where that axis homes; its contact is the
//     first bank's input after the home switches.
//   The environment variable TAVRIXPCI_LATE_REPLIES=KEYWORD:FIRST:COUNT:MS[,...] makes the
//   cards' version-5 replies to a keyword come late, as a card starved of processor time gives
//   them: from the keyword's FIRST transaction on (counted from 1), COUNT of them, each MS
//   milliseconds late (at most 60000; at most 8 keywords).
//   TAVRIXPCI --register [arguments to serve with]   register under the device interface class
//   TAVRIXPCI --unregister
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pcidriver/ControlCodes.h"
#include "pcidriver/TavrixPci.h"
#include "Simvanta/Simvanta.h"
#include "pcidriver/simcard/SimulatedCard.h"
#include "pcidriver/simvanta/ReleaseFiles.h"
#include "pcidriver/simvanta/SimulatedMachine.h"
#include "pcidriver/simvanta/SimvantaKeywords.h"
#include "platform/kernel/DebugPrint.h"
#include "platform/kernel/DeviceHost.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/sys/Folders.h"

namespace {

constexpr double kMaxSensorCounts = 1e9;
constexpr unsigned long kMaxLateMs = 60000;

struct LateReplies {
  uint16_t keyword;
  uint32_t first;
  uint32_t count;
  uint32_t delayMs;
};

// KEYWORD:FIRST:COUNT:MS[,...]; false (with the reason) on anything else.
bool ParseLateReplies(const std::string& text, std::vector<LateReplies>* out, std::string* why) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    unsigned long fields[4] = {};
    const char* p = item.c_str();
    for (int i = 0; i < 4; ++i) {
      char* end = nullptr;
      if (*p < '0' || *p > '9') {
        *why = "\"" + item + "\": expected KEYWORD:FIRST:COUNT:MS";
        return false;
      }
      fields[i] = std::strtoul(p, &end, 10);
      p = end;
      if (*p != (i < 3 ? ':' : '\0')) {
        *why = "\"" + item + "\": expected KEYWORD:FIRST:COUNT:MS";
        return false;
      }
      if (i < 3) ++p;
    }
    if (fields[0] > 0xFFFF || fields[1] == 0 || fields[1] > 0xFFFFFFFFul || fields[2] > 0xFFFFFFFFul ||
        fields[3] > kMaxLateMs) {
      *why = "\"" + item + "\": a keyword up to 65535, FIRST from 1, MS up to 60000";
      return false;
    }
    if (out->size() >= tavrixpci::sim::SimulatedCard::kLateKeywords) {
      *why = "more than 8 keywords";
      return false;
    }
    out->push_back({static_cast<uint16_t>(fields[0]), static_cast<uint32_t>(fields[1]),
                    static_cast<uint32_t>(fields[2]), static_cast<uint32_t>(fields[3])});
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

std::vector<uint16_t> ParseCards(const std::string& text) {
  std::vector<uint16_t> cards;
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char* end = nullptr;
    unsigned long id = std::strtoul(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || id == 0 || id > 0xFFFF) return {};
    cards.push_back(static_cast<uint16_t>(id));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return cards;
}

int Usage() {
  std::fprintf(stderr,
               "usage: TAVRIXPCI [--idle-ms N] [--cards 2,1] [--simvanta I [--tool-sensor COUNTS]] [--debug] | "
               "--register [args] | --unregister\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--register") {
    std::string command(1, '"');
    command += vm::sys::ExecutablePath().string();
    command += '"';
    for (size_t i = 1; i < args.size(); ++i) {
      command += ' ';
      command += args[i];
    }
    return vm::kernel::RegisterDriverService(tavrixpci::kServiceName, tavrixpci::kInterfaceClass, command) ? 0 : 1;
  }
  if (!args.empty() && args[0] == "--unregister") {
    return vm::kernel::UnregisterDriverService(tavrixpci::kServiceName, tavrixpci::kInterfaceClass) ? 0 : 1;
  }
  uint32_t idleMs = 5000;
  std::vector<uint16_t> cards{2};
  long simvantaCard = -1;
  std::optional<double> toolSensor;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--idle-ms" && i + 1 < args.size()) {
      idleMs = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
    } else if (args[i] == "--cards" && i + 1 < args.size()) {
      cards = ParseCards(args[++i]);
      if (cards.empty()) return Usage();
    } else if (args[i] == "--simvanta" && i + 1 < args.size()) {
      char* end = nullptr;
      simvantaCard = std::strtol(args[++i].c_str(), &end, 10);
      if (args[i].empty() || *end != '\0' || simvantaCard < 0) return Usage();
    } else if (args[i] == "--tool-sensor" && i + 1 < args.size()) {
      // A place on the machine, well within the reach of the encoders' counts.
      char* end = nullptr;
      const double counts = std::strtod(args[++i].c_str(), &end);
      if (args[i].empty() || *end != '\0' || !std::isfinite(counts) || std::fabs(counts) > kMaxSensorCounts)
        return Usage();
      toolSensor = counts;
    } else if (args[i] == "--debug") {
      vm::kernel::SetDebugSink([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });
    } else {
      return Usage();
    }
  }

  if (simvantaCard >= static_cast<long>(cards.size()) || (toolSensor && simvantaCard < 0)) return Usage();
  std::vector<LateReplies> lateReplies;
  if (const char* late = std::getenv("TAVRIXPCI_LATE_REPLIES"); late != nullptr && *late != '\0') {
    std::string why;
    if (!ParseLateReplies(late, &lateReplies, &why)) {
      std::fprintf(stderr, "TAVRIXPCI: TAVRIXPCI_LATE_REPLIES: %s\n", why.c_str());
      return 2;
    }
  }

  // The simulated controller outlives the cards: the card's firmware thread calls into it. Its
  // machine drives its tick, and so outlives it too.
  std::shared_ptr<tavrixpci::sim::SimulatedMachine> machine;
  std::unique_ptr<CSimvanta> controller;
  if (simvantaCard >= 0) {
    machine = std::make_shared<tavrixpci::sim::SimulatedMachine>();
    if (toolSensor) machine->SetToolSensor(*toolSensor);
    vm::simvanta::SimvantaOptions options;
    options.tick = machine;
    controller = std::make_unique<CSimvanta>(options);
    machine->Connect(*controller);
  }
  std::vector<std::unique_ptr<tavrixpci::sim::SimulatedCard>> boards;
  for (uint16_t id : cards) {
    tavrixpci::sim::CardConfig config;
    config.deviceId = id;
    boards.push_back(std::make_unique<tavrixpci::sim::SimulatedCard>(config));
    for (const LateReplies& late : lateReplies)
      boards.back()->SetLateReplies(late.keyword, late.first, late.count, late.delayMs);
  }
  if (controller) {
    // The dual-port build word and keyword 0 agree.
    tavrixpci::sim::SimulatedCard& card = *boards[static_cast<size_t>(simvantaCard)];
    const tavrixpci::sim::KeywordHandler keywords = tavrixpci::sim::SimvantaKeywordHandler(*controller);
    card.SetKeywordHandler(keywords, tavrixpci::sim::SimvantaImmediateKeywordHandler(*controller));
    card.SetFirmwareBuild(tavrixpci::sim::SimvantaBuild(*controller));
    if (const int16_t status = tavrixpci::sim::InstallReleaseFiles(keywords))
      std::fprintf(stderr, "TAVRIXPCI: the controller's release files were not stored (%d)\n", status);
  }
  std::unique_ptr<vm::kernel::Driver> driver = tavrixpci::DriverEntry();
  for (auto& board : boards) {
    vm::kernel::NTSTATUS status = driver->AddDevice(*board);
    if (!vm::kernel::NT_SUCCESS(status)) std::fprintf(stderr, "TAVRIXPCI: a card did not start (%x)\n", status);
  }
  int result = 0;
  {
    vm::kernel::DeviceHost host(*driver, tavrixpci::kServiceName, idleMs, tavrixpci::MaxOutputLength);
    // Every work item of this driver ends within its time-out, and event waits pend without one.
    host.SetWorkOnReadingThread(true);
    std::string error;
    if (host.Listen(&error)) {
      host.Run();
    } else {
      std::fprintf(stderr, "TAVRIXPCI: %s\n", error.c_str());
      result = 1;
    }
  }
  driver->Unload();
  driver.reset();
  boards.clear();
  return result;
}
