// Realistic install scripts run end to end against the recording named items, once as the real
// run and once as the simulated run ("Simulate=true" first). Each case folder holds the script and
// the expected record: the calls in order, the INI values the script left, the axis tuning, the
// messages shown and the outcome.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "InstallDoubles.h"
#include "platform/script/ScriptHost.h"

namespace vm::script::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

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
  const fs::path root = VM_SCRIPT_FIXTURES;
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    ++cases;
    const std::string script = ReadFile(entry.path() / "script.vbs");
    const std::string actual = RunOnce(script, false) + RunOnce(script, true);
    const fs::path expectedFile = entry.path() / "expected.txt";
    if (std::getenv("VM_UPDATE_GOLDEN")) {
      std::ofstream(expectedFile, std::ios::binary) << actual;
      continue;
    }
    EXPECT_EQ(actual, ReadFile(expectedFile)) << "case " << entry.path().filename();
  }
  EXPECT_GE(cases, 5);
}

}  // namespace
}  // namespace vm::script::testing
