/*
 * Edits the macros on a working copy, one shown at a time. Show fills the controls from a macro
 * and Store reads them back into the macro last shown, so a change of selection must store before
 * it shows. Only OnOK copies the working set back and saves it; a dialog ended another way leaves
 * the caller's macros alone. The hot key travels through the CHotKeyEdit, not through its
 * control's text.
 */
#include "VornControls/prompt/MacroDlg.h"

#include <atomic>
#include <filesystem>

namespace vm::vorn {

namespace {

// Macro number counted from 1, kept between dialogs so the next one opens on the same macro.
std::atomic<int> g_lastShown{1};

}  // namespace

bool CHotKeyEdit::OnKeyDown(int virtualKey, int character, bool shift, bool ctrl, bool alt) {
    m_hotKey.FromKeyPress(virtualKey, character, shift, ctrl, alt);
    // With only modifiers down the key is 0 and the text reads, say, "Ctrl+"; false tells the
    // caller no hot key is complete yet.
    return m_hotKey.key != 0;
}

bool CHotKeyEdit::OnKeyUp() {
    // Modifiers released without a key leave no half-finished "Ctrl+" behind.
    if (m_hotKey.key == 0) m_hotKey.text.clear();
    return true;
}

int CMacroDlg::LastShown() { return g_lastShown.load(); }

CMacroDlg::CMacroDlg(CMacroArray& macros) : m_macros(macros), m_working(macros) {
    MapCommand(kIdcMacroBrowse, [this] { OnBrowse(); });
    MapCommand(kIdcMacroRunCode, [this] { OnRunCode(true); });
    MapCommand(kIdcMacroRunFile, [this] { OnRunCode(false); });
}

bool CMacroDlg::OnInitDialog() {
    Show(g_lastShown.load());
    return true;
}

void CMacroDlg::Show(int number) {
    m_shown = number;
    g_lastShown.store(number);
    const CHotKey& macro = m_working[number - 1];
    ui::ControlStore& c = Controls();
    c.SetSelection(kIdcMacroList, number - 1);
    c.SetText(kIdcMacroCode, macro.code);
    m_hotKeyField.Set(macro);
    c.SetText(kIdcMacroHotKey, macro.text);
    c.SetText(kIdcMacroFile, macro.file);
    c.SetCheck(kIdcMacroRunCode, macro.executeCode ? 1 : 0);
    c.SetCheck(kIdcMacroRunFile, macro.executeCode ? 0 : 1);
    UpdateEnabling(macro.executeCode);
}

void CMacroDlg::Store() {
    ui::ControlStore& c = Controls();
    CHotKey& macro = m_working[m_shown - 1];
    const CHotKey& captured = m_hotKeyField.HotKey();
    macro.text = captured.text;
    macro.key = captured.key;
    macro.shift = captured.shift;
    macro.ctrl = captured.ctrl;
    macro.alt = captured.alt;
    macro.virtualKey = captured.virtualKey;
    macro.code = c.GetText(kIdcMacroCode).substr(0, kMacroCodeChars);
    macro.file = c.GetText(kIdcMacroFile);
    macro.executeCode = c.GetCheck(kIdcMacroRunCode) != 0;
}

void CMacroDlg::UpdateEnabling(bool runCode) {
    ui::ControlStore& c = Controls();
    c.Enable(kIdcMacroCode, runCode);
    c.Enable(kIdcMacroFile, !runCode);
    c.Enable(kIdcMacroBrowse, !runCode);
}

void CMacroDlg::OnRunCode(bool runCode) {
    Controls().SetCheck(kIdcMacroRunCode, runCode ? 1 : 0);
    Controls().SetCheck(kIdcMacroRunFile, runCode ? 0 : 1);
    UpdateEnabling(runCode);
}

void CMacroDlg::OnSelChange() {
    const int index = Controls().GetSelection(kIdcMacroList);
    if (index < 0 || index >= kMacroCount) return;
    // m_shown still names the old macro here; Show would overwrite its unsaved controls.
    Store();
    Show(index + 1);
}

void CMacroDlg::OnBrowse() {
    if (!m_chooser) return;
    std::string start = Controls().GetText(kIdcMacroFile);
    if (start.empty()) start = RecentMacroPath() + "*.vrn";
    const std::optional<std::string> chosen = m_chooser(start);
    if (!chosen) return;
    const std::filesystem::path path(*chosen);
    SetRecentMacroPath((path.parent_path() / "").string());
    Controls().SetText(kIdcMacroFile, *chosen);
}

void CMacroDlg::OnOK() {
    Store();
    m_macros = m_working;
    m_macros.Save();
    EndDialog(ui::kIdOk);
}

}  // namespace vm::vorn
