// A whole start of the real controller from a machine folder, against the recording controller:
// the core's configuration, the rebuild check, the manager's first stage with its firmware decision,
// the configuration block from the machine settings and the second stage with the support program
// and the configuration send. Each case folder holds the controller's answers ("answers.txt") and
// the reviewed call trace ("expected.txt"); all cases start from the machine folder "machine".

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CtvxFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/realctl/CtlRebuildConfig.h"
#include "VELDMARK/realctl/TvxCtlConfig.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/testing/GoldenCases.h"

namespace veld::testing {
namespace {

namespace fs = std::filesystem;

// The card's answers of one case, given to the wrapper the manager creates.
class FixtureServices : public CTVXServices {
 public:
  std::unique_ptr<ITVXWrapper> CreateControlWrapper() override {
    auto w = std::make_unique<RecordingTVXWrapper>();
    for (const auto& [name, values] : outputs) w->SetOutput(name, values);
    for (const auto& [name, rc] : results) w->SetResult(name, rc);
    wrapper = w.get();
    return w;
  }
  std::map<std::string, std::deque<double>> outputs;
  std::map<std::string, std::int32_t> results;
  RecordingTVXWrapper* wrapper = nullptr;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class FullStartTest : public CtvxTest {
 protected:
  // Reads the case's answers; "app" and "machine" lines write profile keys.
  void ReadAnswers(const fs::path& file, FixtureServices& services) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "output") {
        std::string name;
        words >> name;
        double v;
        while (words >> v) services.outputs[name].push_back(v);
      } else if (kind == "result") {
        std::string name;
        words >> name >> services.results[name];
      } else if (kind == "app" || kind == "machine") {
        std::string section, key, value;
        words >> section >> key >> value;
        const fs::path target = kind == "app" ? folder_ / "VELDMARK.ini" : folder_ / "VELD4K.INI";
        vm::profile::WriteProfileString(target, section, key, value);
      }
    }
  }
};

TEST_F(FullStartTest, StartsAsReviewed) {
  const fs::path fixtures = REALCTL_FIXTURES;
  vm::testing::ForEachGoldenCase(fixtures / "fullstart", [&](const fs::path& caseFolder) {
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
    fs::copy(fixtures / "machine", folder_, fs::copy_options::recursive);
    GetMachineSettings().SetMachineProfileName("VELD4K");
    GetMachineSettings().SetMachineConfigFile((folder_ / "Veld4k.cfg").string().c_str());
    FixtureServices services;
    ReadAnswers(caseFolder / "answers.txt", services);
    const std::size_t boxesBefore = ui_.MessageBoxes().size();
    std::ostringstream trace;

    CtlCore core;
    trace << "# ctl_load_machine_config = " << ctl_load_machine_config(&core) << "\n";
    trace << "# ctl_rebuild_config = " << ctl_rebuild_config("Veld4k.bmc") << "\n";
    {
      CTVX tvx(&services);
      const int first = tvx.Init(1);
      trace << "# Init(1) = " << first << "\n";
      std::size_t seen = 0;
      auto newCalls = [&]() {
        const auto calls = services.wrapper ? services.wrapper->Calls() : std::vector<std::string>{};
        for (; seen < calls.size(); ++seen) trace << calls[seen] << "\n";
      };
      newCalls();
      if (first == 1) {
        tvx_ctl_load_config(&core, &tvx);
        trace << "# Init(0) = " << tvx.Init(0) << "\n";
        newCalls();
      }
      trace << "# errors:";
      for (auto e : services.wrapper ? services.wrapper->Errors() : std::vector<std::int32_t>{}) trace << " " << e;
      trace << "\n# messages\n";
      const auto boxes = ui_.MessageBoxes();
      for (std::size_t i = boxesBefore; i < boxes.size(); ++i) trace << Replace(boxes[i].text, "\n", "\\n") << "\n";
      trace << "# state\n"
            << "FirmwareReset=" << tvx.m_bFirmwareReset << " CompTablesOn=" << tvx.m_bCompTablesOn
            << " PrecisionAxes=" << tvx.m_iPrecisionAxes << " CompTableAxes=" << tvx.m_iCompTableAxes
            << " ErrorInput=" << tvx.m_iErrorInput << " BufferSpace=" << tvx.m_iBufferSpace
            << " ADCCount=" << tvx.m_iADCCount << " Evaluators=" << tvx.Config().ADCEvaluators.size()
            << " Input220=" << tvx.IsInputOn(220) << "\n"
            << "LastCtlType=" << GetAppProfile().GetProfileInt("Settings", "LastCtlType", -1)
            << " ForceReset=" << GetMachineSettings().GetMachineInt("ForceReset", -1)
            << " TableReset=" << GetMachineSettings().GetMachineInt("TableReset", -1) << "\n";
    }
    const std::string actual = Replace(trace.str(), folder_.string() + "/", "<machine>/");
    vm::testing::ExpectGoldenFile(caseFolder / "expected.txt", actual);
  });
  GetMachineSettings().SetMachineConfigFile(nullptr);
}

}  // namespace
}  // namespace veld::testing
