// The changer windows on the demo machines with changers: the four-station mill's Operate and
// Configure ATC, and the simulated XT mill's changer control, each started on the simulation
// control from the machine's own files, with their pictures saved.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/core/testing/SimCoreSession.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/widgets/Artwork.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/AtcXT.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/ToolingServices.h"
#include "VELDMARK/tooling/atcdlg/ui/AtcWindows.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"
#include "xt/XtTestChanger.h"

namespace veld::test {
namespace {

std::string ReadSample(const std::string& relative) {
  std::ifstream in(std::string(VELD_SAMPLES_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DemoMachinesWindowsTest : public vm::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    RegisterVeldmarkArtwork();
  }
  void TearDown() override {
    {
      // The changer's polling thread ends with the application.
      ExitApplication exiting;
      session.Stop();
    }
    SetToolLibrary(nullptr, "");
    UiTest::TearDown();
  }
  // Starts the demo machine of that folder: its profile, tool library and changer file.
  void StartDemo(const std::string& machine) {
    const std::filesystem::path sample = std::filesystem::path(VELD_SAMPLES_DIR) / "machines" / machine;
    for (const char* file : {"QRZTools.INI", "ATC.CFG"}) {
      if (std::filesystem::exists(sample / file)) std::filesystem::copy_file(sample / file, session.Folder() / file);
    }
    const std::string tools = (session.Folder() / "QRZTools.INI").string();
    auto library = std::make_shared<CToolLibrary>();
    ASSERT_TRUE(library->Load(tools));
    SetToolLibrary(library, tools);
    ASSERT_TRUE(session.Start(ReadSample("machines/" + machine + "/TestCtl.ini")));
    ASSERT_NE(core.atc, nullptr);
    ASSERT_TRUE(core.atc->IsOperational()) << machine;
  }
  void Save(QWidget& window, const std::string& name) {
    Pump();
    const std::string path = vm::ui::testing::PictureFolder() + "/" + name;
    ASSERT_TRUE(window.grab().save(QString::fromStdString(path)));
  }

  // The machine-folder model runs with VELDMARK's host, as in the programs.
  veld::ScopedVeldMachinesHost machinesHost_;
  NcDefaultHandlersLink link;
  FakeShell shell;
  ToolingServices services;
  ScriptedUiPort ui;
  CtlCore core;
  veld::testing::SimCoreSession session{core, "demochanger", {&link, &shell, &services, &ui}};
};

TEST_F(DemoMachinesWindowsTest, TheFourStationMillOperatesItsStationsAndConfiguresItsTools) {
  StartDemo("DemoMill4Station");
  auto* atc = dynamic_cast<CAtc4Station*>(core.atc);
  ASSERT_NE(atc, nullptr);
  {
    CDlgATC model(*atc, &core, 0);
    OperateAtcDialog dialog(model, nullptr);
    dialog.OpenModeless();
    dialog.findChild<QRadioButton*>(QStringLiteral("radio%1").arg(kIdcStationRaised[3]))->click();
    EXPECT_TRUE(atc->IsStationUp(3));
    Save(dialog, "demo-4station-operate-atc.png");
    dialog.findChild<QRadioButton*>(QStringLiteral("radio%1").arg(kIdcStationLowered[3]))->click();
    EXPECT_FALSE(atc->IsStationUp(3));
    dialog.close();
  }
  AtcConfiguration config;
  config.stations = atc->StationCount();
  for (int s = 0; s < config.stations; ++s) config.stationTool[s] = s < 3 ? s + 1 : 0;
  CDlgATCCfg model(*atc, config);
  ConfigureAtcDialog dialog(model, nullptr);
  dialog.OpenModeless();
  EXPECT_EQ(dialog.findChild<QListWidget*>("stations")->count(), 4);
  Save(dialog, "demo-4station-configure-atc.png");
  dialog.close();
}

TEST_F(DemoMachinesWindowsTest, TheSimulatedXtMillShowsItsChangerControl) {
  StartDemo("DemoMillXT");
  auto* xt = dynamic_cast<CAtcXTSim*>(core.atc);
  ASSERT_NE(xt, nullptr);
  CDlgATCConfig model(&core, *xt);
  ATCConfigXtDialog dialog(model, nullptr);
  dialog.OpenModeless();
  dialog.resize(720, dialog.sizeHint().height());
  const std::string path = vm::ui::testing::PictureFolder() + "/demo-xt-changer-control.png";
  ASSERT_TRUE(dialog.grab().save(QString::fromStdString(path)));
  // On the simulation control the unit's terminal opens at once; closing it closes the dialog.
  OnModal<QDialog>([](QDialog* w) { w->findChild<QPushButton*>("done")->click(); },
                   [](QDialog* w) { return w->windowTitle() == "ATC Terminal Window"; });
  ASSERT_TRUE(PumpUntil([&] { return model.Ended(); }));
  EXPECT_EQ(model.Result(), vm::ui::kIdCancel);
  // The simulated unit, once its status is polled: platter up, changer in, fork down, drawbar
  // clamped.
  ASSERT_TRUE(PumpUntil([&] { return xt->m_dwStatus.load() != 0; }));
  const std::uint32_t status = xt->m_dwStatus.load();
  EXPECT_EQ(status & (kXtStPlatterUp | kXtStChangerIn | kXtStForkDown | kXtStDrawbarUnclamped),
            kXtStPlatterUp | kXtStChangerIn | kXtStForkDown);
}

}  // namespace
}  // namespace veld::test
