// Realistic install scripts run end to end against the recording named items, once as the real
// run and once as the simulated run ("Simulate=true" first). Each case folder holds the script and
// the expected record: the calls in order, the INI values the script left, the axis tuning, the
// messages shown and the outcome.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/script/testing/InstallDoubles.h"
#include "platform/script/ScriptHost.h"
#include "platform/testing/GoldenCases.h"

namespace vm::script::testing {
namespace {

namespace fs = std::filesystem;

std::string RunOnce(const std::string& script, bool simulate) {
  std::vector<std::string> messages;
  InstallItems items;
  HRESULT hr;
  {
    CScriptHost host([&](const std::string& text) { messages.push_back(text); });
    hr = host.Start();
    if (SUCCEEDED(hr)) hr = items.AddAll(host);
    if (SUCCEEDED(hr)) hr = host.Run();
    if (SUCCEEDED(hr) && simulate) hr = host.Execute("Simulate=true\n");
    if (SUCCEEDED(hr)) hr = host.Execute(script.c_str());
  }
  std::ostringstream out;
  out << (simulate ? "# simulated run\n" : "# real run\n");
  for (const auto& line : *items.log) out << line << "\n";
  for (const auto& [key, value] : items.values) out << "[ini] " << key << " = " << value << "\n";
  for (const auto& [name, value] : items.axisTuning) out << "[axis] " << name << " = " << value << "\n";
  for (const auto& m : messages) {
    std::string oneLine = m;
    for (auto& c : oneLine) {
      if (c == '\n') c = '|';
    }
    out << "[message] " << oneLine << "\n";
  }
  out << "[result] " << (SUCCEEDED(hr) ? "ok" : "failed") << "\n";
  return out.str();
}

TEST(InstallScripts, RunEndToEndAsTheirRecordsSay) {
  const int cases = vm::testing::ForEachGoldenCase(VM_SCRIPT_FIXTURES, [](const fs::path& folder) {
    const std::string script = vm::testing::ReadGoldenFile(folder / "script.vbs");
    vm::testing::ExpectGoldenFile(folder / "expected.txt", RunOnce(script, false) + RunOnce(script, true));
  });
  EXPECT_GE(cases, 5);
}

}  // namespace
}  // namespace vm::script::testing
