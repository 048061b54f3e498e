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
// Every mode runs through RunVornc, the path the program takes. VM_UPDATE_GOLDEN=1 rewrites the
// expected files that exist; to add a mode's file to a case, create it empty first.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "VorncDriver.h"
#include "platform/testing/GoldenCases.h"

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

}  // namespace
}  // namespace vm::compiler::testing
