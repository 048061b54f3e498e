#pragma once
// The terminal's property page (dialog 202, "Terminal Size:"): fit the terminal's lines to the
// control, or give a number of lines. The model exchanges its controls with the terminal's
// AutoFit, Lines and Columns properties by name through the terminal's dispatch interface.
#include <optional>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"
#include "platform/ui/ControlWindow.h"
#include "platform/ui/PropertySheetModel.h"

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

// The page as a component, created by its class identifier.
class CVornTerminalPropPageObject : public com::ComObject<CVornTerminalPropPageObject, IControlPropertyPage> {
public:
    explicit CVornTerminalPropPageObject(com::ModuleCounter* module = nullptr);
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT AddToSheet(ui::PropertySheet& sheet) override;
    ui::PropertyPageModel* PageModel() override { return &m_page; }

private:
    std::optional<com::ModuleReference> m_module;
    CVornTerminalPropPage m_page;
};

// Adds the page's widget (Qt) to the sheet.
void AddTerminalPropPage(ui::PropertySheet& sheet, CVornTerminalPropPage& page);

}  // namespace vm::vorn
