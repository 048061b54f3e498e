// The jog bar, the tool library dialog and the tool-height sensor window on the offscreen display,
// each leaving its picture.
#include "ControlsFixture.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/tooling/ToolHeightProbe.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/jog/JogWidgets.h"
#include "VELDMARK/tooling/jog/ToolHeightProbeWindow.h"
#include "VELDMARK/tooling/jog/ToolHeightProbeDialog.h"
#include "VELDMARK/tooling/tooldlg/ToolDialogWidgets.h"
#include "VELDMARK/tooling/tooldlg/ToolDialogs.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>

#include "platform/ui/KeyCodes.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/Pictures.h"

// Drives the jog bar, the tool library dialog and the sensor window through their real controls
// and models, and saves a picture of each. Tests build the frame and the demo machine first, and
// those that need tools then call LoadLibrary. The tool library and the height probe are shared by
// the whole process, so LoadLibrary fills them and TearDown empties them before the base fixture
// goes. A failed ASSERT inside LoadLibrary or Save leaves only that helper, and the calling test
// runs on.
class JogWidgetsTest : public ControlsTest {
 protected:
  void LoadLibrary() {
    const std::filesystem::path folder = vm::testing::MakeTempFolder("tools");
    const std::filesystem::path path = folder / "QRZTools.INI";
    std::filesystem::copy_file(std::filesystem::path(VELD_SAMPLES_DIR) / "machines/DemoMill3/QRZTools.INI", path);
    auto library = std::make_shared<veld::CToolLibrary>();
    ASSERT_TRUE(library->Load(path.string()));
    veld::SetToolLibrary(library, path.string());
    veld::GetToolHeightProbe().Load();
  }
  void TearDown() override {
    veld::SetToolLibrary(nullptr, "");
    veld::GetToolHeightProbe().Clear();
    ControlsTest::TearDown();
  }
  void Save(QWidget* window, const char* name) {
    const std::filesystem::path png = std::filesystem::path(vm::ui::testing::PictureFolder()) / name;
    ASSERT_TRUE(vm::ui::SaveWindowPicture(window, png.string()));
    EXPECT_GT(std::filesystem::file_size(png), 0u);
  }
};

TEST_F(JogWidgetsTest, TheJogBarShowsThePanelAndItsKeysActivateIt) {
  NewFrame();
  LoadDemoMachine();
  auto* bar = new veld::CJogBar(*frame_);
  ASSERT_EQ(bar->CreateJogDialog(*frame_, frame_->Core()), 1);
  EXPECT_EQ(bar->windowTitle(), QStringLiteral("Jog Control"));
  frame_->show();
  Pump();
  // Qt reports a control as visible only when its ancestors are shown too, so the frame is shown
  // and the events pumped before these checks.
  veld::CDlgJog& dialog = *bar->Dialog();
  // Three axes: neither fourth-axis button.
  EXPECT_FALSE(dialog.Control(1070)->isVisible());
  EXPECT_TRUE(dialog.Control(1075)->isVisible());
  std::string tip;
  dialog.GetToolTipText(dialog.Control(1075), tip);
  EXPECT_EQ(tip, "Jogs the X-axis in the positive direction\nJog X+");
  // KeyPad activates the panel; the continuous button is lit as loaded.
  QTest::mouseClick(dialog.Control(veld::kIdcKeyPad), Qt::LeftButton);
  Pump();
  EXPECT_EQ(dialog.Panel().m_bActive, 1);
  // The panel's own flag and the core's status bit are checked separately, because activating the
  // panel has to change both.
  EXPECT_NE(veld::ctl_status(app_->Core()) & veld::kStJogMode, 0u);
  Save(bar, "veldmark-jog-bar.png");
  // Escape through the application's keys hands the focus back and leaves jog mode.
  vm::ui::KeyEvent escape;
  escape.virtualKey = vm::ui::kVkEscape;
  EXPECT_TRUE(dialog.Panel().FilterKey(escape));
  EXPECT_EQ(dialog.Panel().m_bActive, 0);
  EXPECT_EQ(veld::ctl_status(app_->Core()) & veld::kStJogMode, 0u);
}

TEST_F(JogWidgetsTest, TheToolLibraryDialogSwapsItsDiameterFieldsForATaperedMill) {
  NewFrame();
  LoadDemoMachine();
  LoadLibrary();
  // The dialog works on the model's own copy of the library. The model is declared before the
  // dialog, so it is destroyed after it.
  veld::CDlgTools model(app_->Core());
  model.m_library.CopyFrom(*veld::GetToolLibrary());
  std::unique_ptr<vm::ui::Dialog> dialog = veld::MakeToolsDialog(model, frame_.get());
  dialog->OpenModeless();
  Pump();
  auto* list = dynamic_cast<QListWidget*>(dialog->Control(veld::kIdcToolList));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 21);
  ASSERT_TRUE(model.OnSelectTool(1));
  EXPECT_FALSE(dialog->Control(veld::kIdcToolOuterDiameter)->isVisible());
  Save(dialog.get(), "veldmark-tool-library.png");
  // The type is changed through the model's controls rather than by a click; the fields are
  // checked after the pump.
  model.Controls().SetSelection(veld::kIdcToolType, veld::kToolTaperedEndMill);
  Pump();
  EXPECT_TRUE(dialog->Control(veld::kIdcToolOuterDiameter)->isVisible());
  // A smaller y is higher up: the outer diameter sits above the diameter field.
  EXPECT_LT(dialog->Control(veld::kIdcToolOuterDiameter)->y(), dialog->Control(veld::kIdcToolDiameter)->y());
  dialog->close();
}

TEST_F(JogWidgetsTest, TheSensorWindowListsTheToolsAndFollowsCapsLock) {
  NewFrame();
  LoadDemoMachine();
  LoadLibrary();
  frame_->show();
  bool flag = false;
  // The callback captures nothing, so it reaches the local flag through a static pointer. The
  // window must be closed before the test returns, or a late call would write to a dead variable.
  static bool* flagOut = nullptr;
  flagOut = &flag;
  ASSERT_TRUE(veld::RunToolHeightProbeDialog(app_->Core(), frame_.get(), [](bool on) { *flagOut = on; }));
  EXPECT_TRUE(flag);
  // RunToolHeightProbeDialog has returned with the window still open, so the model can be fetched
  // and driven from here.
  veld::CDlgToolHeightProbe* model = veld::OpenToolHeightProbe();
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->ListedTools().empty());
  Pump();
  QWidget* window = QApplication::activeModalWidget();
  // The active modal widget is only a fallback; a top-level window with the expected title
  // replaces it.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowTitle() == QStringLiteral("Tool Height Sensor Setup")) window = top;
  }
  ASSERT_NE(window, nullptr);
  Save(window, "veldmark-tool-height-sensor.png");
  // OK goes straight to the model. Closing must both call back with false and leave no open model.
  model->OnCommand(vm::ui::kIdOk);
  Pump();
  EXPECT_FALSE(flag);
  EXPECT_EQ(veld::OpenToolHeightProbe(), nullptr);
}
