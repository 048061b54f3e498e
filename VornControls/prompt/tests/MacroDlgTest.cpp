// The macro editor over controls in memory: macros edited one at a time on a copy, the shortcut
// field capturing key presses, OK writing them back to the prompt and the profile.
#include <gtest/gtest.h>

#include "VornControls/prompt/MacroDlg.h"
#include "platform/profile/Registry.h"
#include "platform/ui/DataExchange.h"

namespace vm::vorn {
namespace {

TEST(MacroDlg, EditsACopyAndWritesItBackOnOK) {
    profile::RegKey::DeleteTree(profile::Hive::CurrentUser, CMacroArray::ProfileKey());
    CMacroArray macros;
    macros[0].code = "Print 1";
    macros[4].executeCode = false;
    macros[4].file = "/jobs/home.vrn";
    CMacroDlg dlg(macros);
    ui::MemoryControls controls;
    dlg.AttachControls(&controls);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.Shown(), CMacroDlg::LastShown());
    controls.SetSelection(kIdcMacroList, 0);
    dlg.OnSelChange();
    EXPECT_EQ(controls.GetText(kIdcMacroCode), "Print 1");
    EXPECT_TRUE(controls.IsEnabled(kIdcMacroCode));
    EXPECT_FALSE(controls.IsEnabled(kIdcMacroBrowse));

    // Ctrl+F5 typed into the shortcut field, new code; then macro 5, which runs a file.
    EXPECT_TRUE(dlg.HotKeyField().OnKeyDown(116, 0, false, true, false));
    EXPECT_EQ(dlg.HotKeyField().Text(), "Ctrl+F5");
    controls.SetText(kIdcMacroCode, "Print 2");
    controls.SetSelection(kIdcMacroList, 4);
    dlg.OnSelChange();
    EXPECT_EQ(controls.GetText(kIdcMacroFile), "/jobs/home.vrn");
    EXPECT_EQ(controls.GetCheck(kIdcMacroRunFile), 1);
    EXPECT_FALSE(controls.IsEnabled(kIdcMacroCode));
    EXPECT_TRUE(controls.IsEnabled(kIdcMacroBrowse));
    EXPECT_EQ(macros[0].code, "Print 1") << "the prompt's macros wait for OK";

    dlg.SetFileChooser([](const std::string& start) -> std::optional<std::string> {
        EXPECT_EQ(start, "/jobs/home.vrn");
        return std::string("/jobs/park/park.vrn");
    });
    dlg.OnBrowse();
    EXPECT_EQ(controls.GetText(kIdcMacroFile), "/jobs/park/park.vrn");
    EXPECT_EQ(RecentMacroPath(), "/jobs/park/");
    dlg.OnOK();
    EXPECT_TRUE(dlg.Ended());
    EXPECT_EQ(macros[0].code, "Print 2");
    EXPECT_EQ(macros[0].key, 116);
    EXPECT_EQ(macros[4].file, "/jobs/park/park.vrn");
    CMacroArray stored;
    stored.Load();
    EXPECT_EQ(stored[0].text, "Ctrl+F5");
    EXPECT_EQ(stored[4].file, "/jobs/park/park.vrn");
    EXPECT_FALSE(stored[4].executeCode);
}

TEST(MacroDlg, CancelLeavesThePromptsMacros) {
    CMacroArray macros;
    CMacroDlg dlg(macros);
    ui::MemoryControls controls;
    dlg.AttachControls(&controls);
    dlg.OnInitDialog();
    controls.SetText(kIdcMacroCode, "Print 9");
    dlg.OnCancel();
    EXPECT_EQ(macros[dlg.Shown() - 1].code, "");
}

// Pressing only Ctrl shows "Ctrl+" until the key is released; then the text goes.
TEST(MacroDlg, TheShortcutFieldClearsWhenOnlyModifiersWerePressed) {
    CHotKeyEdit field;
    EXPECT_FALSE(field.OnKeyDown(17, 0, false, true, false)) << "not consumed: no key yet";
    EXPECT_EQ(field.Text(), "Ctrl+");
    EXPECT_TRUE(field.OnKeyUp());
    EXPECT_EQ(field.Text(), "");
    EXPECT_TRUE(field.OnKeyDown('K', 'k', false, false, true));
    EXPECT_TRUE(field.OnKeyUp());
    EXPECT_EQ(field.Text(), "Alt+K");
}

}  // namespace
}  // namespace vm::vorn
