// The terminal's property page over its controls in memory, against a terminal.
#include <gtest/gtest.h>

#include "VornControls/terminal/VornTerminalCtrl.h"
#include "VornControls/terminal/VornTerminalPropPage.h"
#include "platform/com/OleContainer.h"
#include "platform/ui/DataExchange.h"

namespace vm::vorn {
namespace {

// Runs the page against a live terminal object, with in-memory controls in place of dialog
// widgets. Setting a check or text in those controls stands for the user's action, and OnCommand
// then tells the page which control was used.
class TerminalPropPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        terminal = com::MakeObject<CVornTerminalCtrl>();
        page.AttachControls(&controls);
        page.SetObjects({com::ComPtr<IDispatch>(static_cast<_DVornTerminal*>(terminal.Get()))});
    }

    com::ComPtr<CVornTerminalCtrl> terminal;
    CVornTerminalPropPage page;
    ui::MemoryControls controls;
};

TEST_F(TerminalPropPageTest, ChoosingASizeSetsAutoFitOffAndTheLines) {
    ASSERT_TRUE(page.OnInitDialog());
    EXPECT_EQ(controls.GetCheck(kIdcTerminalFit), 1);
    EXPECT_EQ(controls.GetCheck(kIdcTerminalSpecify), 0);
    EXPECT_EQ(controls.GetText(kIdcTerminalLines), "25");
    EXPECT_EQ(controls.GetText(kIdcTerminalColumns), "80");
    EXPECT_FALSE(controls.IsEnabled(kIdcTerminalLines));

    // Both radio buttons are set by hand before the command, so the page finds one choice checked,
    // as it would in a real dialog group.
    controls.SetCheck(kIdcTerminalSpecify, 1);
    controls.SetCheck(kIdcTerminalFit, 0);
    page.OnCommand(kIdcTerminalSpecify);
    EXPECT_TRUE(controls.IsEnabled(kIdcTerminalLines));
    EXPECT_TRUE(page.IsModified());
    controls.SetText(kIdcTerminalLines, "50");
    controls.SetText(kIdcTerminalColumns, "10");  // shown only
    ASSERT_TRUE(page.OnApply());
    EXPECT_FALSE(terminal->GetAutoFit());
    EXPECT_EQ(terminal->GetLines(), 50);
    // The 10 typed for the columns never reaches the terminal, although the same OnApply stores
    // the 50 lines.
    EXPECT_EQ(terminal->GetColumns(), 80);

    // Opened again, the page shows the terminal as it now is; fitting turns AutoFit on again.
    CVornTerminalPropPage again;
    // Fresh controls hold nothing from the first page, so the values checked below can only have
    // come from the terminal.
    ui::MemoryControls fresh;
    again.AttachControls(&fresh);
    again.SetObjects({com::ComPtr<IDispatch>(static_cast<_DVornTerminal*>(terminal.Get()))});
    ASSERT_TRUE(again.OnInitDialog());
    EXPECT_EQ(fresh.GetCheck(kIdcTerminalSpecify), 1);
    EXPECT_EQ(fresh.GetText(kIdcTerminalLines), "50");
    EXPECT_TRUE(fresh.IsEnabled(kIdcTerminalLines));
    fresh.SetCheck(kIdcTerminalSpecify, 0);
    fresh.SetCheck(kIdcTerminalFit, 1);
    again.OnCommand(kIdcTerminalFit);
    EXPECT_FALSE(fresh.IsEnabled(kIdcTerminalLines));
    ASSERT_TRUE(again.OnApply());
    EXPECT_TRUE(terminal->GetAutoFit());
}

TEST_F(TerminalPropPageTest, LinesThatAreNotANumberKeepThePageOpen) {
    ASSERT_TRUE(page.OnInitDialog());
    controls.SetCheck(kIdcTerminalSpecify, 1);
    controls.SetCheck(kIdcTerminalFit, 0);
    // One text is no number and two are numbers out of range: 0 is below the one line a screen
    // needs, and 40000 is above 32767, the largest signed 16-bit value.
    for (const char* text : {"many", "0", "40000"}) {
        controls.SetText(kIdcTerminalLines, text);
        EXPECT_FALSE(page.OnApply()) << text;
        EXPECT_EQ(controls.Focus(), kIdcTerminalLines) << text;
        // The user has already chosen a fixed size here, so AutoFit still being on shows that a
        // refused apply changes nothing, not even the settings that were valid.
        EXPECT_TRUE(terminal->GetAutoFit()) << text;
        EXPECT_EQ(terminal->GetLines(), 25) << text;
    }
}

TEST_F(TerminalPropPageTest, ThePageObjectEditsTerminalsOnly) {
    auto object = com::MakeObject<CVornTerminalPropPageObject>();
    // SetObjects takes plain interface pointers; the smart pointers in the test and its fixture
    // keep both objects alive during the calls.
    IUnknown* terminalUnknown = terminal->GetUnknown();
    EXPECT_EQ(object->SetObjects(1, &terminalUnknown), S_OK);
    auto stranger = com::MakeObject<com::ObjectContainer>();
    IUnknown* strangerUnknown = static_cast<IOleContainer*>(stranger.Get());
    EXPECT_EQ(object->SetObjects(1, &strangerUnknown), E_NOINTERFACE);
    EXPECT_EQ(object->PageModel()->Title(), "Vorn Terminal Properties");
}

}  // namespace
}  // namespace vm::vorn
