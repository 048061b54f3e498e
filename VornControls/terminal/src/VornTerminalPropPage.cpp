/*
 * Moves the AutoFit and Lines properties between a dialog page and the terminals selected for it.
 * Loading takes its values from the first terminal; applying validates the page and then writes to
 * every one of them. Columns is displayed but not written back.
 */
#include "VornControls/terminal/VornTerminalPropPage.h"

#include "VornControls/terminal/VornTerminalIds.h"

namespace vm::vorn {

CVornTerminalPropPage::CVornTerminalPropPage() : PropertyPageModel("Vorn Terminal Properties") {
    MapCommand(kIdcTerminalSpecify, [this] {
        EnableLines();
        SetModified();
    });
    MapCommand(kIdcTerminalFit, [this] {
        EnableLines();
        SetModified();
    });
}

bool CVornTerminalPropPage::OnInitDialog() {
    const bool ok = PropertyPageModel::OnInitDialog();
    // Runs after the base class has set up the page, because it reads the state of a radio button.
    EnableLines();
    return ok;
}

bool CVornTerminalPropPage::OnCommand(int id) { return PropertyPageModel::OnCommand(id); }

// The line count can be edited only while the Specify button is checked; with Fit the window
// decides it.
void CVornTerminalPropPage::EnableLines() {
    Controls().Enable(kIdcTerminalLines, Controls().GetCheck(kIdcTerminalSpecify) == 1);
}

void CVornTerminalPropPage::DoDataExchange(ui::DataExchange& dx) {
    IDispatch* terminal = m_objects.empty() ? nullptr : m_objects.front().Get();
    ui::ControlStore& controls = dx.Controls();
    const bool saving = dx.SaveAndValidate();
    if (!saving) {
        // 1. AutoFit as the fit choice: the control's TRUE (-1) becomes index 1.
        com::Variant autoFit;
        // If a property cannot be read, the member keeps its earlier value and that is what the
        // page shows.
        if (ui::ReadControlProperty(terminal, "AutoFit", VT_BOOL, autoFit)) m_nFitChoice = autoFit.boolVal ? -1 : 0;
        if (m_nFitChoice == -1) m_nFitChoice = 1;
        // 2. The radio group from 205.
        controls.SetCheck(kIdcTerminalSpecify, m_nFitChoice == 0 ? 1 : 0);
        controls.SetCheck(kIdcTerminalFit, m_nFitChoice == 1 ? 1 : 0);
        // 3. Lines; 4. Columns, shown only.
        com::Variant lines, columns;
        if (ui::ReadControlProperty(terminal, "Lines", VT_I2, lines)) m_nLines = lines.iVal;
        if (ui::ReadControlProperty(terminal, "Columns", VT_I2, columns)) m_nColumns = columns.iVal;
        int value = m_nLines;
        dx.Int(kIdcTerminalLines, value);
        value = m_nColumns;
        dx.Int(kIdcTerminalColumns, value);
        return;
    }
    // Turns the buttons back into the stored form: Specify gives 0, Fit gives 1 and then -1, and
    // neither button also gives -1. OnApply treats anything but 0 as AutoFit on.
    m_nFitChoice = controls.GetCheck(kIdcTerminalSpecify) == 1 ? 0 : controls.GetCheck(kIdcTerminalFit) == 1 ? 1 : -1;
    if (m_nFitChoice == 1) m_nFitChoice = -1;
    int value = m_nLines;
    dx.Int(kIdcTerminalLines, value);
    // The upper limit is the largest SHORT, so the cast below cannot change the number.
    dx.MinMax(value, 1, 32767);
    if (dx.Failed()) return;
    m_nLines = static_cast<SHORT>(value);
}

bool CVornTerminalPropPage::OnApply() {
    // A failed check ends here, before any terminal has been written to.
    if (!UpdateData(true)) return false;
    // The properties are written once the whole exchange has passed, to every terminal.
    for (const auto& object : m_objects) {
        ui::WriteControlProperty(object.Get(), "AutoFit", com::Variant(m_nFitChoice != 0));
        ui::WriteControlProperty(object.Get(), "Lines", com::Variant(m_nLines));
    }
    return PropertyPageModel::OnApply();
}

HRESULT CVornTerminalPropPageObject::SetObjects(ULONG count, IUnknown** objects) {
    return SetDispatchObjects(count, objects, DIID__DVornTerminal);
}

}  // namespace vm::vorn
