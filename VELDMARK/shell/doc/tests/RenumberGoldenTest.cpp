// Renumbering against reviewed outputs. Each folder under golden/renumber/ is a case:
//   program.nc     the program's lines ('\n' between lines)
//   settings.txt   optional, "key value" a line: start, increment, ncodes (renumber, remove,
//                  ignore), spaces (insert, remove, ignore), strip (0, 1), missing (continue,
//                  abandon: the answer when a return names a label no line carries)
//   expected.txt   "changed", "unchanged" or "abandoned", a line break, then the program as the
//                  renumbering leaves it
// The labels are the N-numbers that begin lines, as the sub-program table finds them.
// VM_UPDATE_GOLDEN=1 rewrites the expected files.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "VELDMARK/shell/doc/Renumber.h"
#include "platform/testing/GoldenCases.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The line that begins with N<label>, as the program's sub-program table has it.
std::map<long, int> Labels(const std::vector<std::string>& lines) {
  std::map<long, int> labels;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::size_t p = line.find_first_not_of(' ');
    if (p == std::string::npos || std::toupper(static_cast<unsigned char>(line[p])) != 'N') continue;
    const std::size_t digits = ++p;
    while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p])) != 0) ++p;
    if (p > digits) labels.emplace(std::stol(line.substr(digits, p - digits)), static_cast<int>(i));
  }
  return labels;
}

int Mode(const std::string& value) {
  if (value == "remove") return 1;
  if (value == "ignore") return 2;
  return 0;
}

TEST(RenumberGolden, ProgramsRenumberAsReviewed) {
  vm::testing::ForEachGoldenCase(fs::path(VELD_DOC_GOLDEN_DIR) / "renumber", [](const fs::path& folder) {
    RenumberSettings settings;
    bool continueMissing = true;
    std::istringstream lines(vm::testing::ReadGoldenFile(folder / "settings.txt"));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t blank = line.find(' ');
      if (blank == std::string::npos) continue;
      const std::string key = line.substr(0, blank);
      const std::string value = line.substr(blank + 1);
      if (key == "start") settings.start = std::stoi(value);
      if (key == "increment") settings.increment = std::stoi(value);
      if (key == "ncodes") settings.nCodeMode = Mode(value);
      if (key == "spaces") settings.spaceMode = Mode(value);
      if (key == "strip") settings.stripComments = std::stoi(value);
      if (key == "missing") continueMissing = value == "continue";
    }
    const std::vector<std::string> program = SplitLines(vm::testing::ReadGoldenFile(folder / "program.nc"));
    const std::map<long, int> labels = Labels(program);
    RenumberHooks hooks;
    hooks.labelLine = [&labels](long label) {
      auto it = labels.find(label);
      return it == labels.end() ? -1 : it->second;
    };
    hooks.continueWithoutLabel = [continueMissing] { return continueMissing; };
    const RenumberResult result = RenumberLines(program, settings, "(;", hooks);
    std::string actual = result.abandoned ? "abandoned" : result.changed ? "changed" : "unchanged";
    actual += "\n";
    for (std::size_t i = 0; i < result.lines.size(); ++i) actual += (i == 0 ? "" : "\n") + result.lines[i];
    vm::testing::ExpectGoldenFile(folder / "expected.txt", actual);
  });
}

}  // namespace
