#pragma once
// The terminal's property page (dialog 202, "Terminal Size:"): fit the terminal's lines to the
// control, or give a number of lines. The model exchanges its controls with the terminal's
// AutoFit, Lines and Columns properties by name through the terminal's dispatch interface.
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/ui/ControlPropertyPage.h"

namespace vm::vorn {

// Dialog 202.
inline constexpr int kIdcTerminalFit = 204;      // "Size Terminal to &Fit Control"
inline constexpr int kIdcTerminalSpecify = 205;  // "&Specify Terminal Size" (first of the group)
inline constexpr int kIdcTerminalLines = 206;
inline constexpr int kIdcTerminalColumns = 209;  // read only

class CVornTerminalPropPage : public ui::PropertyPageModel {
public:
    CVornTerminalPropPage();

    // The terminals the page edits (the first one's values are shown).
    void SetObjects(std::vector<com::ComPtr<IDispatch>> objects) { m_objects = std::move(objects); }
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    // Validates the controls and writes AutoFit and Lines to the terminals.
    bool OnApply() override;

    int FitChoice() const { return m_nFitChoice; }

protected:
    void DoDataExchange(ui::DataExchange& dx) override;

private:
    void EnableLines();

    std::vector<com::ComPtr<IDispatch>> m_objects;
    SHORT m_nLines = 0;
    SHORT m_nColumns = 0;
    int m_nFitChoice = -1;
};

// Adds the page's widget (Qt) to the sheet.
void AddTerminalPropPage(ui::PropertySheet& sheet, CVornTerminalPropPage& page);

// The page as a component, created by its class identifier.
class CVornTerminalPropPageObject
    : public ui::ControlPropertyPageObject<CVornTerminalPropPageObject, CVornTerminalPropPage, &AddTerminalPropPage> {
public:
    using ControlPropertyPageObject::ControlPropertyPageObject;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
};

}  // namespace vm::vorn
