// Whole compilations against reviewed outputs. Each folder under golden/ is a case:
//   program.vrn                the program
//   settings.txt               optional: vornc arguments put before the program file, one a line,
//                              a flag and its value separated by the first blank
//                              ("--platform 16", "--option Maximum number of errors=3")
//   symbols.tbl                optional: a controller symbol table, loaded first (--symbols); a
//                              table shared by several cases is named in settings.txt instead
//                              ("--symbols ../../symbols/controller.tbl", relative to the case)
//   expected-diagnostics.txt   what "vornc [settings] program.vrn" prints, then "exit <code>"
//   expected-<mode>.txt        optional, the same for one inspection mode of vornc (table below):
//                              check (--check), tokens (--tokens), define (--define-pass),
//                              format (--format), listing (--listing)
//   expected-hex-<N>.txt       the compiled program "vornc [settings] --platform N -o OUT" writes,
//                              as a hex dump, for platforms 12 and 2 (float code 4); present
//                              exactly when the program compiles, in the cases whose settings
//                              name no platform. Each program compiled for 12 is also loaded into
//                              the program virtual machine.
// Every mode runs through RunVornc, the path the program takes. VM_UPDATE_GOLDEN=1 rewrites the
// expected files that exist (and the hex dumps); to add a mode's file to a case, create it empty
// first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "VorncDriver.h"
#include "common/vm/VirtualMachine.h"
#include "common/vm/testing/ImageAssembler.h"
#include "common/vm/testing/ScriptedVmHost.h"
#include "platform/sys/Files.h"
#include "platform/testing/GoldenCases.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler::testing {
namespace {

namespace fs = std::filesystem;

struct GoldenMode {
  const char* expectedFile;
  std::vector<std::string> arguments;
  bool always;  // every case has this file
};

const GoldenMode kModes[] = {
    {"expected-diagnostics.txt", {}, true},
    {"expected-check.txt", {"--check"}, false},
    {"expected-tokens.txt", {"--tokens"}, false},
    {"expected-define.txt", {"--define-pass"}, false},
    {"expected-format.txt", {"--format"}, false},
    {"expected-listing.txt", {"--listing"}, false},
};

std::vector<std::string> Settings(const fs::path& folder) {
  std::vector<std::string> args;
  if (fs::exists(folder / "symbols.tbl")) args = {"--symbols", (folder / "symbols.tbl").string()};
  std::istringstream lines(vm::testing::ReadGoldenFile(folder / "settings.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const std::string::size_type blank = line.find(' ');
    args.push_back(line.substr(0, blank));
    if (blank == std::string::npos) continue;
    std::string value = line.substr(blank + 1);
    // A shared symbol table is named relative to the case folder.
    if (args.back() == "--symbols" && fs::path(value).is_relative()) value = (folder / value).string();
    args.push_back(std::move(value));
  }
  return args;
}

// Sixteen bytes a line after their offset.
std::string HexDump(std::string_view bytes) {
  std::string text;
  char item[24];
  for (size_t at = 0; at < bytes.size(); at += 16) {
    std::snprintf(item, sizeof item, "%08zX ", at);
    text += item;
    for (size_t i = at; i < bytes.size() && i < at + 16; ++i) {
      std::snprintf(item, sizeof item, " %02X", static_cast<unsigned>(static_cast<uint8_t>(bytes[i])));
      text += item;
    }
    text += '\n';
  }
  return text;
}

// The status of loading the program into a machine whose controller is platform 12.
uint16_t LoadIntoMachine(const std::string& program) {
  vm::vvm::testing::ScriptedVmHost host;
  vm::vvm::VirtualMachine machine(host);
  std::vector<uint32_t> memory(0x40000);
  machine.Attach(memory, vm::vvm::MachineParameters{});
  machine.ReadControllerCounts();
  const std::string name = "golden.mex";
  host.files[name] = std::vector<uint8_t>(program.begin(), program.end());
  const std::vector<uint32_t> words = vm::vvm::testing::PackName(name);
  return machine.vm_control(vm::vvm::kCommandLoad, static_cast<int32_t>(name.size() + 1),
                            reinterpret_cast<const int32_t*>(words.data()));
}

TEST_F(CompilerTest, ProgramsCompileAsReviewed) {
  vm::testing::ForEachGoldenCase(VORNC_GOLDEN_DIR, [](const fs::path& folder) {
    for (const GoldenMode& mode : kModes) {
      const fs::path expected = folder / mode.expectedFile;
      if (!mode.always && !fs::exists(expected)) continue;
      std::vector<std::string> args = Settings(folder);
      args.insert(args.end(), mode.arguments.begin(), mode.arguments.end());
      args.push_back((folder / "program.vrn").string());
      std::ostringstream out, err;
      const int code = RunVornc(args, out, err);
      EXPECT_EQ(err.str(), "") << mode.expectedFile;
      vm::testing::ExpectGoldenFile(expected, out.str() + "exit " + std::to_string(code) + "\n");
    }
  });
}

TEST_F(CompilerTest, CompiledProgramsAsReviewedAndLoadable) {
  const fs::path work = vm::testing::MakeTempFolder("golden-programs");
  vm::testing::ForEachGoldenCase(VORNC_GOLDEN_DIR, [&](const fs::path& folder) {
    // A case about a platform of its own keeps it.
    const std::vector<std::string> settings = Settings(folder);
    if (std::find(settings.begin(), settings.end(), "--platform") != settings.end()) return;
    for (const int32_t platform : {12, 2}) {
      const fs::path output = work / (folder.filename().string() + "-" + std::to_string(platform) + ".mex");
      std::vector<std::string> args = settings;
      args.insert(args.end(), {"--platform", std::to_string(platform), "-o", output.string()});
      args.push_back((folder / "program.vrn").string());
      std::ostringstream out, err;
      RunVornc(args, out, err);
      const fs::path expected = folder / ("expected-hex-" + std::to_string(platform) + ".txt");
      const std::optional<std::string> program = vm::sys::ReadFileContent(output);
      if (!program) {
        EXPECT_FALSE(fs::exists(expected)) << "no program was written for platform " << platform;
        continue;
      }
      vm::testing::ExpectGoldenFile(expected, HexDump(*program));
      if (platform == 12) {
        EXPECT_EQ(LoadIntoMachine(*program), 0) << "platform " << platform;
      }
    }
  });
}

}  // namespace
}  // namespace vm::compiler::testing
