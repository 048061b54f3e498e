#pragma once
// The font and colour page (dialog 209) of the module's text controls: the face and point size of
// their "Font" (or, for a terminal, "TerminalFont") and their "ForeColor" and "BackColor", chosen
// from lists, with a preview of the text in that font and those colours.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/ui/ControlPropertyPage.h"

namespace vm::vorn {

inline constexpr CLSID CLSID_FontAndColourPropPage = vm::com::MakeGuid("D4970DEC-B2F2-4D89-8039-C253127F9B86");
inline constexpr char kFontAndColourPropPageProgId[] = "VornControls5563.FontAndColourPropPage.1";
inline constexpr char kFontAndColourPropPageName[] = "Font and Color Properties";

// Dialog 209.
inline constexpr int kIdcPreview = 211;
inline constexpr int kIdcFaceList = 217;
inline constexpr int kIdcSizeList = 218;
inline constexpr int kIdcTextColourList = 219;
inline constexpr int kIdcBackColourList = 220;

using OLE_COLOR = uint32_t;

struct ColourEntry {
    const char* name;
    OLE_COLOR colour;
};
// The sixteen named colours, then the 25 system colours (0x80000000 + index) in their order.
const std::array<ColourEntry, 41>& ColourTable();
// The table entry of exactly that value; -1 when none has it.
int ColourIndex(OLE_COLOR colour);
// The colour a table value stands for on screen (a system colour resolved), as 0x00BBGGRR.
OLE_COLOR DisplayColour(OLE_COLOR colour);

// A font family of the screen.
struct FontFamily {
    std::string name;
    bool fixedPitch = false;
    bool scalable = true;           // a scalable (TrueType) face takes the standard sizes
    std::vector<int> pointSizes;    // a bitmap face: the point size of each height it has
};

// The preview's font: the face and the size in tenths of a point.
struct PreviewFont {
    std::string face;
    int tenths = 0;
};

class CFontAndColourPropPage : public ui::PropertyPageModel {
public:
    static constexpr std::size_t kMaxFaceChars = 31;
    static constexpr int kDropDownItems = 16;
    static constexpr const char* kPreviewText = "AaBbYyZz";

    CFontAndColourPropPage();

    void SetObjects(std::vector<com::ComPtr<IDispatch>> objects) { m_objects = std::move(objects); }
    // The screen's font families (the Qt layer gives its font database's).
    void SetFontFamilies(std::vector<FontFamily> families) { m_families = std::move(families); }
    // Told whenever the preview changes.
    void SetPreviewListener(std::function<void()> listener) { m_previewChanged = std::move(listener); }
    // Told when the lists have their items, before the page shows its selections.
    void SetListsListener(std::function<void()> listener) { m_listsFilled = std::move(listener); }

    bool OnInitDialog() override;
    bool OnApply() override;

    // The operator's choices in the lists (an index of the list).
    void OnFaceChanged(int index);
    void OnSizeChanged(int index);
    void OnTextColourChanged(int index);
    void OnBackColourChanged(int index);

    const std::vector<std::string>& Faces() const { return m_faces; }
    const std::vector<int>& Sizes() const { return m_sizes; }
    bool TerminalFontMode() const { return m_bTerminalFont; }
    const std::string& Face() const { return m_strFace; }
    int PointSize() const { return m_nSize; }
    OLE_COLOR TextColour() const { return m_clrText; }
    OLE_COLOR BackColour() const { return m_clrBack; }
    const PreviewFont& Preview() const { return m_preview; }

protected:
    void DoDataExchange(ui::DataExchange& dx) override;

private:
    // The font object of the last control that has the property ("Font", else "TerminalFont",
    // which switches the page to terminal-font mode).
    com::ComPtr<IDispatch> FontObject(bool forWriting);
    void ReadProperties();
    void FillFaces();
    void FillSizes();
    void PreviewChanged();

    std::vector<com::ComPtr<IDispatch>> m_objects;
    std::vector<FontFamily> m_families;
    std::function<void()> m_previewChanged;
    std::function<void()> m_listsFilled;
    bool m_bInitialising = false;  // the lists' selections are being set, not chosen
    std::vector<std::string> m_faces;
    std::vector<int> m_sizes;
    bool m_bTerminalFont = false;
    std::string m_strFace;
    int m_nSize = 0;
    OLE_COLOR m_clrText = 0;
    OLE_COLOR m_clrBack = 0xFFFFFF;
    PreviewFont m_preview;
};

// Adds the page's widget (Qt) to the sheet, with the screen's font families.
void AddFontAndColourPropPage(ui::PropertySheet& sheet, CFontAndColourPropPage& page);

class CFontAndColourPropPageObject
    : public ui::ControlPropertyPageObject<CFontAndColourPropPageObject, CFontAndColourPropPage,
                                           &AddFontAndColourPropPage> {
public:
    using ControlPropertyPageObject::ControlPropertyPageObject;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
};

}  // namespace vm::vorn
