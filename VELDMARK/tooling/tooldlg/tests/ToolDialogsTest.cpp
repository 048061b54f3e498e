/*
 * Exercises the tool dialogs' models without windows: the tests set controls in memory, send
 * commands and compare the library copy with the application's library. The fixture starts a
 * simulated core session, loads a sample library from a file in the session folder and registers
 * it as the application's library. Commands that open a dialog receive a scripted runner, whose
 * script plays the user, and message boxes are collected by a scripted UI port. The material tests
 * work on a separate copy of the library, and the last test checks tool outlines in pixel
 * coordinates without the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CommandsFixture.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/ToolingServices.h"
#include "VELDMARK/tooling/tooldlg/ToolDialogs.h"

namespace veld::test {
namespace {

// The reference cast throws if the dialog does not use in-memory controls, so a wrong setup fails
// the test instead of giving a false answer.
inline bool Enabled(vm::ui::DialogModel& dialog, int id) {
  return dynamic_cast<vm::ui::MemoryControls&>(dialog.Controls()).IsEnabled(id);
}

class ToolDialogsTest : public ::testing::Test {
 protected:
  // The sample is copied into the session folder because EditToolLibrary saves to the registered
  // path; the shared sample stays unchanged.
  void SetUp() override {
    ASSERT_TRUE(session.Start(DemoProfile()));
    const std::string path = (session.Folder() / "QRZTools.INI").string();
    std::filesystem::copy_file(std::string(VELD_SAMPLES_DIR) + "/machines/DemoMill3/QRZTools.INI", path);
    auto library = std::make_shared<CToolLibrary>();
    ASSERT_TRUE(library->Load(path));
    SetToolLibrary(library, path);
  }
  // The library is global state, so it is unregistered here and does not leak into the next test.
  void TearDown() override {
    SetToolLibrary(nullptr, "");
    session.Stop();
  }
  CToolLibrary& Library() { return *GetToolLibrary(); }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  // Opens the library dialog on a copy with tool n selected.
  void Open(CDlgTools& dialog, int tool) {
    // OnInitDialog first selects the core's current tool. The OnSelectTool that follows stores
    // that tool's fields before moving on, so they have to pass the checks as well.
    dialog.m_library.CopyFrom(Library());
    dialog.OnInitDialog();
    ASSERT_TRUE(dialog.OnSelectTool(tool));
  }

  // The machine-folder model runs with VELDMARK's host, as in the programs.
  veld::ScopedVeldMachinesHost machinesHost_;
  ScriptedModal modal;
  FakeInterpreter interp;
  NoticeShell shell;
  ToolingServices tooling;
  ScriptedUiPort ui;
  CtlCore core;
  // Declared last and therefore destroyed first, while the core and the fakes whose addresses it
  // was given still exist.
  veld::testing::SimCoreSession session{core, "tooldlg", {&interp, &shell, &tooling, &ui}};
};

// Changing the tool is used as the way to store, which tests both the refusal and the rollback of
// the selection. Tool 4 is undefined in the sample, so its type and material must come from the
// dialog.
TEST_F(ToolDialogsTest, BullMillCornerRadiusMustBeBelowHalfTheDiameter) {
  CDlgTools dialog(&core, &modal);
  Open(dialog, 4);
  dialog.Controls().SetSelection(kIdcToolType, kToolBullMill);
  dialog.OnTypeChanged();
  EXPECT_TRUE(dialog.Shown(kIdcToolCornerRadius));
  EXPECT_FALSE(dialog.Shown(kIdcToolTaperAngle));
  Type(dialog, kIdcToolDiameter, "0.5");
  Type(dialog, kIdcToolCornerRadius, "0.25");
  // 0.25 is exactly half of 0.5, the smallest radius that must be refused.
  EXPECT_FALSE(dialog.OnSelectTool(1));
  EXPECT_EQ(dialog.LastMessage(), kTextCornerRadius);
  EXPECT_EQ(dialog.m_nSelected, 4);
  EXPECT_EQ(dynamic_cast<vm::ui::MemoryControls&>(dialog.Controls()).Focus(), kIdcToolCornerRadius);
  Type(dialog, kIdcToolCornerRadius, "0.2499");
  EXPECT_TRUE(dialog.OnSelectTool(1));
  EXPECT_EQ(dialog.m_library.GetTool(4).m_nType, kToolBullMill);
  EXPECT_DOUBLE_EQ(dialog.m_library.GetTool(4).m_dExtra1, 0.2499);
  // No material was chosen, so the name has to come from the fallback in StoreFields.
  EXPECT_FALSE(dialog.m_library.GetTool(4).m_strMatl.empty());
  // The application's library is untouched until OK.
  EXPECT_FALSE(Library().GetTool(4).IsDefined());
}

// Covers the swapped diameter labels, the refusal of a tip wider than the outer diameter, and the
// angle being dropped when both are equal.
TEST_F(ToolDialogsTest, TaperedMillDiametersAndLayout) {
  CDlgTools dialog(&core, &modal);
  Open(dialog, 4);
  dialog.Controls().SetSelection(kIdcToolType, kToolTaperedEndMill);
  dialog.OnTypeChanged();
  EXPECT_EQ(dialog.m_bTaperedLayout, 1);
  EXPECT_TRUE(dialog.Shown(kIdcLabelOuterDiameter));
  EXPECT_FALSE(dialog.Shown(kIdcLabelDiameter));
  Type(dialog, kIdcToolDiameter, "0.25");
  Type(dialog, kIdcToolOuterDiameter, "0.2");
  Type(dialog, kIdcToolTaperAngle, "10");
  // Tip 0.25 against outer 0.2 is refused, and the tool stays undefined.
  dialog.OnCommand(kIdcApply);
  EXPECT_EQ(dialog.LastMessage(), kTextTaperDiameter);
  EXPECT_FALSE(dialog.m_library.GetTool(4).IsDefined());
  Type(dialog, kIdcToolOuterDiameter, "0.25");
  dialog.OnCommand(kIdcApply);
  const CTool& tool = dialog.m_library.GetTool(4);
  EXPECT_EQ(tool.m_nType, kToolTaperedEndMill);
  // The typed angle of 10 is stored as 0, because both diameters are 0.25.
  EXPECT_DOUBLE_EQ(tool.m_dExtra1, 0.0);
  EXPECT_DOUBLE_EQ(tool.m_dExtra2, 0.25);
}

// Shows that the lock is partial: the reference tool's diameter can still be edited. Choosing the
// undefined type must jump back to the stored type.
TEST_F(ToolDialogsTest, ReferenceToolCannotBeUndefinedAndLocksItsFields) {
  CDlgTools dialog(&core, &modal);
  Open(dialog, 0);
  EXPECT_FALSE(Enabled(dialog, kIdcCurrentZ));
  EXPECT_FALSE(Enabled(dialog, kIdcToolHeight));
  EXPECT_FALSE(Enabled(dialog, kIdcCopyTool));
  EXPECT_TRUE(Enabled(dialog, kIdcToolDiameter));
  dialog.Controls().SetSelection(kIdcToolType, kToolUndefined);
  dialog.OnTypeChanged();
  EXPECT_EQ(dialog.ShownType(), Library().GetTool(0).m_nType);
}

// Paste fills the fields and leaves tool 6 undefined; OnOK then stores them through the same path
// as typed values.
TEST_F(ToolDialogsTest, CopyAndPasteGoThroughTheFields) {
  CDlgTools dialog(&core, &modal);
  Open(dialog, 1);
  dialog.OnCommand(kIdcCopyTool);
  EXPECT_EQ(dialog.m_bClipboardFull, 1);
  ASSERT_TRUE(dialog.OnSelectTool(6));
  EXPECT_TRUE(Enabled(dialog, kIdcPasteTool));
  dialog.OnCommand(kIdcPasteTool);
  EXPECT_FALSE(dialog.m_library.GetTool(6).IsDefined());  // only stored with the fields
  dialog.OnOK();
  EXPECT_EQ(dialog.m_library.GetTool(6).m_nType, Library().GetTool(1).m_nType);
  EXPECT_DOUBLE_EQ(dialog.m_library.GetTool(6).m_dDiam, Library().GetTool(1).m_dDiam);
}

// The dialog opens on the core's current tool, so the script makes tool 2 undefined without
// selecting it first.
TEST_F(ToolDialogsTest, OkSavesAndAnUndefinedCurrentToolFallsBackToToolZero) {
  core.currentTool = 2;
  modal.script = [](vm::ui::DialogModel& d) {
    d.Controls().SetSelection(kIdcToolType, kToolUndefined);
    d.OnCommand(kIdcToolType);
    d.OnOK();
  };
  EXPECT_TRUE(EditToolLibrary(&core, modal));
  EXPECT_FALSE(Library().GetTool(2).IsDefined());
  EXPECT_EQ(core.currentTool, 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kTextCurrentToolChanged});
  // Reading the file again proves that the change was saved and not just made in memory.
  CToolLibrary reread;
  ASSERT_TRUE(reread.Load(GetToolLibraryPath()));
  EXPECT_FALSE(reread.GetTool(2).IsDefined());
}

// The inner material dialog is confirmed while the outer one is cancelled. Its new material
// reaches the outer dialog's copy, and the application's count must stay the same.
TEST_F(ToolDialogsTest, CancelDiscardsEveryChangeMaterialsIncluded) {
  const int materials = Library().GetMaterialCount();
  modal.script = [materials](vm::ui::DialogModel& d) {
    auto& tools = dynamic_cast<CDlgTools&>(d);
    if (tools.m_nSelected < 0) return;
    ScriptedModal inner;
    inner.script = [](vm::ui::DialogModel& m) {
      m.OnCommand(kIdcMatlAdd);
      m.OnOK();
    };
    CDlgMatlType matl(tools.m_library);
    EXPECT_EQ(inner.DoModal(matl), vm::ui::kIdOk);
    EXPECT_EQ(tools.m_library.GetMaterialCount(), materials + 1);
    d.OnCancel();
  };
  EXPECT_FALSE(EditToolLibrary(&core, modal));
  EXPECT_EQ(Library().GetMaterialCount(), materials);
}

// Checks the numbering, the refusal of duplicate names and the final order. With HSS9 present, the
// added entry becomes HSS10.
TEST_F(ToolDialogsTest, MaterialNamesAreUniqueAndNumberedOnAdd) {
  CToolLibrary library;
  library.CopyFrom(Library());
  library.m_arrMaterials[0]->m_strName = "HSS9";
  CDlgMatlType dialog(library);
  dialog.OnInitDialog();
  ASSERT_EQ(dialog.Entries()[dialog.Selected()]->m_strName, "Carbide");
  ASSERT_TRUE(dialog.OnSelect(1));
  dialog.OnCommand(kIdcMatlAdd);
  EXPECT_EQ(dialog.m_pMaterial->m_strName, "HSS10");
  EXPECT_EQ(dialog.Controls().GetText(kIdcMatlName), "HSS10");
  // Renaming to another entry's name is refused with the entered name.
  dialog.Controls().SetText(kIdcMatlName, "Carbide  ");
  EXPECT_FALSE(dialog.OnSelect(0));
  EXPECT_EQ(dialog.LastMessage(), "Error: The Tool Material Name 'Carbide' already exists.\nEach name must be unique.");
  dialog.Controls().SetText(kIdcMatlName, "Cobalt");
  ASSERT_TRUE(dialog.OnSelect(0));
  dialog.OnOK();
  ASSERT_EQ(library.GetMaterialCount(), 3);
  // The result is ordered by name: HSS9 was first in the library and ends up last.
  EXPECT_EQ(library.GetMaterial(0).m_strName, "Carbide");
  EXPECT_EQ(library.GetMaterial(1).m_strName, "Cobalt");
  EXPECT_EQ(library.GetMaterial(2).m_strName, "HSS9");
}

// Starts with one material, so of the 60 additions 49 take effect and the rest must change
// nothing.
TEST_F(ToolDialogsTest, TheLastMaterialCannotBeDeletedNorMoreThanFiftyAdded) {
  CToolLibrary library;
  library.CopyFrom(Library());
  library.m_arrMaterials.resize(1);
  CDlgMatlType dialog(library);
  dialog.OnInitDialog();
  EXPECT_FALSE(Enabled(dialog, kIdcMatlDelete));
  for (int i = 0; i < 60; ++i) dialog.OnCommand(kIdcMatlAdd);
  EXPECT_EQ(dialog.Entries().size(), 50u);
  EXPECT_FALSE(Enabled(dialog, kIdcMatlAdd));
}

// First without a ready changer, where the choice goes straight into currentTool, then with one.
TEST_F(ToolDialogsTest, SelectToolSetsTheCurrentToolOrRunsTheChange) {
  core.currentTool = 1;
  modal.script = [](vm::ui::DialogModel& d) {
    auto& sel = dynamic_cast<CDlgSelTool&>(d);
    EXPECT_EQ(d.Controls().GetText(kIdcSelCurrentText), ToolLine(1, GetToolLibrary()->GetTool(1)));
    sel.OnSelect(2);
    d.OnCommand(kIdSelectTool);
  };
  EXPECT_TRUE(SelectToolCommand(&core, modal));
  EXPECT_EQ(core.currentTool, 2);
  // With a ready changer choosing the tool already current does nothing.
  ASSERT_NE(core.atc, nullptr);
  // Enabled and not manual makes the changer ready for this test. The script then confirms the
  // preselected tool 2, which is already current, so not even the question may appear.
  core.atc->m_bEnabled = 1;
  core.atc->m_bManual = 0;
  modal.script = [](vm::ui::DialogModel& d) { d.OnCommand(kIdSelectTool); };
  EXPECT_FALSE(SelectToolCommand(&core, modal));
  EXPECT_TRUE(ui.MessageBoxes().empty());
}

// At 100 pixels per unit, the width of 0.5 gives 50 pixels centred on x = 50, from 25 to 75. The
// length of 1.0 plus the extra 0.5 gives 150 pixels, from the top at 10 down to 160.
TEST(ToolOutline, ShapesFollowTheTypeAndHangFromTheTop) {
  CTool tool;
  tool.Set(kToolEndMill, "HSS", "", 0.5, 0, 1.0, 1, 2, 0, 0);
  const ToolRect rect{0, 10, 100, 200};
  auto lines = tool.Draw(rect, 100, 0.5);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].front(), (ToolPoint{25, 10}));
  EXPECT_EQ(lines[0][2], (ToolPoint{75, 160}));
  tool.m_nType = kToolDrill;
  lines = tool.Draw(rect, 100, 0.5);
  EXPECT_EQ(lines[0].front(), (ToolPoint{50, 160}));  // the point
  // The drill's shoulder lies 25 pixels above the point, as much as half its width.
  EXPECT_EQ(lines[0][1], (ToolPoint{25, 135}));
  tool.Set(kToolTaperedEndMill, "HSS", "", 0.2, 0, 1.0, 1, 2, 60, 0.6);
  // Without extra length the tip is at 10 + 100 = 110. The half widths are 30 and 10 pixels; the
  // difference of 20 divided by tan(30°) is about 34.6, drawn as 34, so the taper starts at 76.
  lines = tool.Draw(rect, 100, 0);
  EXPECT_EQ(lines[0][2], (ToolPoint{80, 76}));  // the taper starts 34 px above the tip
  EXPECT_EQ(lines[0][3], (ToolPoint{60, 110}));
  tool.m_nType = kToolUndefined;
  EXPECT_TRUE(tool.Draw(rect, 100, 0).empty());
}

}  // namespace
}  // namespace veld::test
