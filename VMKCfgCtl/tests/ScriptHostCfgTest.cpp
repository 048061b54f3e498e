// The script host with the configuration library's own INI and custom code objects as named items
// ("TVX" and "Options" are recording doubles): a script run as the option manager runs one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/script/testing/InstallDoubles.h"
#include "VMKCfgCtl/CustomCOD.h"
#include "VMKCfgCtl/VeldINICtl.h"
#include "platform/script/ScriptHost.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::script::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the "\r\n" pairs that the tests compare. A file that can't be opened reads as
// an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before
// anything loads it.
void WriteAll(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Holds one run: its own folder, the objects the script sees and the messages the host reports.
// The folder is declared first because the constructor writes the input files into it.
struct CfgRun {
  fs::path dir = vm::testing::MakeTempFolder("cfgscript");
  InstallItems doubles;
  vm::com::ComPtr<vmkcfg::CVeldINICtl> ini = vm::com::MakeObject<vmkcfg::CVeldINICtl>();
  vm::com::ComPtr<vmkcfg::CCustomCOD> cod = vm::com::MakeObject<vmkcfg::CCustomCOD>();
  std::vector<std::string> messages;

  CfgRun() {
    // The script's conditions depend on these values: MaxRPM=8000 is below its limit of 10000, and
    // Probe=1 turns on the custom code branch.
    WriteAll(dir / "Mill.bmc", "[Options]\r\nVersion=0x102\r\nProbe=1\r\n[Spindle]\r\nMaxRPM=8000\r\n");
    WriteAll(dir / "Probe.mop", "[Probe]\r\nInput=12\r\nFeed=5\r\n");
  }

  // Runs the script the way the option manager's run does: load the base configuration, add the
  // items, start, "Simulate=true" first when simulating, the script, then save the result.
  HRESULT Run(const std::string& script, bool simulate, const fs::path& target) {
    INT loaded = 0;
    vm::com::Bstr base((dir / "Mill.bmc").string());
    // Loading counts as done only when the call succeeds and also sets the flag to 1.
    if (FAILED(ini->LoadINI(base.Get(), &loaded)) || loaded != 1) return E_FAIL;
    HRESULT hr;
    {
      // The host lives only in this block, so it is destroyed before the configuration is saved.
      // Its callback stores into this object's messages.
      CScriptHost host([this](const std::string& text) { messages.push_back(text); });
      // Each step runs only if the one before succeeded, so hr keeps the first failure.
      hr = host.Start();
      if (SUCCEEDED(hr)) hr = host.AddScriptItem("Options", doubles.options->GetUnknown());
      if (SUCCEEDED(hr)) hr = host.AddScriptItem("INI", ini->GetUnknown());
      if (SUCCEEDED(hr)) hr = host.AddScriptItem("TVX", doubles.tvx->GetUnknown());
      if (SUCCEEDED(hr)) hr = host.AddScriptItem("CustomCOD", cod->GetUnknown());
      if (SUCCEEDED(hr)) hr = host.Run();
      // Runs as a separate piece in the same host, so the variable is still set when the script
      // tests Simulate.
      if (SUCCEEDED(hr) && simulate) hr = host.Execute("Simulate=true\n");
      if (SUCCEEDED(hr)) hr = host.Execute(script.c_str());
    }
    // Returning here skips SaveINI, so a failed script leaves no target file.
    if (FAILED(hr)) return hr;
    INT saved = 0;
    vm::com::Bstr out(target.string());
    ini->SaveINI(out.Get(), &saved);
    return saved == 1 ? S_OK : E_FAIL;
  }

  // Traced with the input files: MaxRPM goes from 8000 to 10000, the merge brings in Input=12 and
  // Feed=5, and the missing long reads as 0, which makes HomeNegDir 1. Check then records
  // "10000|5", which proves that later statements read what earlier ones wrote. Names are spelled
  // in mixed case on purpose of the test: ini and INI must be the same item.
  std::string Script() const {
    const std::string folder = dir.string() + "/";
    return "ini.SetSourceINIFile \"" + folder + "Probe.mop\"\n"
           "ini.MergeSection \"Probe\", \"Probe\"\n"
           "ini.Section = \"Spindle\"\n"
           "If ini.GetLong(\"Spindle\", \"MaxRPM\", 0) < 10000 Then ini.SetValue \"MaxRPM\", \"10000\"\n"
           "Set s = INI.FindSection(\"Axis0\")\n"
           "s.Add \"Stroke\", \"10\"\n"
           "s.SetLong \"HomeNegDir\", s.GetLong(\"Missing\") + 1\n"
           "If Simulate Then ini.AddValue \"Settings\", \"Simulated\", \"1\"\n"
           "If ini.GetBool(\"Options\", \"Probe\", False) Then\n"
           "  CustomCOD.CommentChars = \"(;\"\n"
           "  CustomCOD.AddMacroEntry \"G\", \"G65\", \"O9001\"\n"
           "End If\n"
           "ini.AddValue \"Check\", \"Read\", ini.GetString(\"Spindle\", \"MaxRPM\") & \"|\" & ini.GetValue(\"Probe\", \"Feed\")\n"
           "if tvx.AxesDefined > 0 then tvx.RenderConfiguration ini\n"
           "CustomCod.WriteFile \"" + folder + "Custom.cod\"\n";
  }
};

TEST(ScriptHostWithConfigObjects, AnInstallScriptChangesTheConfigurationAndWritesCustomCodes) {
  CfgRun run;
  const fs::path target = run.dir / "Veld4k.cfg.tmp";
  ASSERT_EQ(run.Run(run.Script(), false, target), S_OK) << (run.messages.empty() ? "" : run.messages[0]);
  EXPECT_TRUE(run.messages.empty());
  const std::string cfg = ReadAll(target);
  for (const char* line : {"MaxRPM=10000", "Stroke=10", "HomeNegDir=1", "Input=12", "Feed=5", "Read=10000|5"}) {
    EXPECT_NE(cfg.find(line), std::string::npos) << line << " in\n" << cfg;
  }
  EXPECT_EQ(cfg.find("Simulated"), std::string::npos);
  EXPECT_EQ(ReadAll(run.dir / "Custom.cod"), "{\r\nComments: \"(;\"\r\n{\r\n\t'G'\r\n\tG65 \"O9001\"\r\n}\r\n}\r\n");

  // A second CfgRun has its own folder and objects, so nothing from the first run can supply the
  // Simulated value.
  CfgRun sim;
  const fs::path testctl = sim.dir / "Testctl.cfg";
  ASSERT_EQ(sim.Run(sim.Script(), true, testctl), S_OK) << (sim.messages.empty() ? "" : sim.messages[0]);
  EXPECT_NE(ReadAll(testctl).find("Simulated=1"), std::string::npos);
}

TEST(ScriptHostWithConfigObjects, AFailingConfigurationCallStopsTheRun) {
  CfgRun run;
  // Merging before any source document is loaded fails.
  const HRESULT hr = run.Run("ini.Section = \"A\"\nini.MergeSection \"Probe\", \"Probe\"\nini.SetValue \"After\", \"1\"\n",
                             false, run.dir / "out.cfg");
  EXPECT_TRUE(FAILED(hr));
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].rfind("Error '", 0), 0u) << run.messages[0];
  EXPECT_NE(run.messages[0].find("'\nOn Line 2"), std::string::npos) << run.messages[0];
  EXPECT_FALSE(fs::exists(run.dir / "out.cfg"));
}

}  // namespace
}  // namespace vm::script::testing
