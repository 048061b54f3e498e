#pragma once
// The main frame fixture with the program's artwork registered, a content window that records
// the messages it receives, and the demonstration mill's inputs and outputs on the core.
#include "../../tests/MainFrameFixture.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "VELDMARK/widgets/Artwork.h"
#include "VELDMARK/widgets/CDockFloatWnd.h"

#include <QCursor>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "platform/testing/HermeticFolders.h"

namespace veld::ctl_detail {
void CreateNameMaps(CtlCore* core);
}

// A window that keeps every message it receives, in order.
class RecordingWindow : public CDockFloatWnd {
 public:
  explicit RecordingWindow(QSize size = QSize(200, 100), QWidget* parent = nullptr) : CDockFloatWnd(parent) {
    resize(size);
    for (vm::ui::MessageId m : {vm::ui::MessageId{1231}, vm::ui::kMsgCommand, vm::ui::MessageId{1271}}) {
      OnMessage(m, [this, m](vm::ui::WParam wParam, vm::ui::LParam lParam) {
        log.push_back({m, wParam, lParam});
        return vm::ui::LResult{1};
      });
    }
  }
  struct Entry {
    vm::ui::MessageId id;
    vm::ui::WParam wParam;
    vm::ui::LParam lParam;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> Of(vm::ui::MessageId id) const {
    std::vector<Entry> out;
    for (const Entry& e : log) {
      if (e.id == id) out.push_back(e);
    }
    return out;
  }
  std::vector<Entry> log;
};

class ControlsTest : public MainFrameFixture {
 protected:
  void SetUp() override {
    MainFrameFixture::SetUp();
    RegisterVeldmarkArtwork();
    port_.SetScreenBox({0, 0, 1024, 768});
  }
  void TearDown() override {
    GetMachineSettings().SetMachineConfigFile(nullptr);
    MainFrameFixture::TearDown();
  }
  // The demonstration mill's machine settings on the application's core.
  void LoadDemoMachine() {
    const std::filesystem::path folder = vm::testing::MakeTempFolder("demo");
    std::filesystem::copy_file(std::filesystem::path(VELD_SAMPLES_DIR) / "machines/DemoMill3/TestCtl.ini",
                               folder / "TestCtl.ini");
    CMachineSettings& settings = GetMachineSettings();
    settings.SetMachineDir(folder.string().c_str());
    settings.SetMachineProfileName("TestCtl");
    settings.SetMachineConfigFile((folder / "TestCtl.cfg").string().c_str());
    // The names of inputs and outputs live in the core's name maps (made by the core's start).
    veld::ctl_detail::CreateNameMaps(app_->Core());
    ASSERT_TRUE(veld::ctl_load_machine_config(app_->Core()));
  }
  std::string MessagePane() { return frame_->PaneText(frame_->PaneIndex(kPaneMessage)); }
  // Moves the pointer onto a point of a shown window as the operator's mouse would: the toolkit
  // marks the windows under it from the enter and leave events that follow. The pointer leaves
  // every window first, so those events come wherever an earlier test left it.
  void PointAt(QWidget* window, QPoint at) {
    PointAway();
    QCursor::setPos(window->mapToGlobal(at));
    Pump();
  }
  // Moves the pointer off every window.
  void PointAway() {
    QCursor::setPos(-500, -500);
    Pump();
  }

  // The machine-folder model runs with VELDMARK's host, as in the programs.
  veld::ScopedVeldMachinesHost machinesHost_;
};
