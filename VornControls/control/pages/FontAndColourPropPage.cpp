/*
 * Holds the state of a property page that edits the font face, point size, text colour and back
 * colour of a set of controls. Opening the page reads these values from the controls, builds the
 * face and size lists from the font families, and then has the selections set. A user's choice
 * reaches a change handler, which updates the member, the preview and the modified mark. Applying
 * pulls the selections back into the members and writes them to the controls. The families have to
 * be supplied before the page opens, because the lists are built from them at that moment.
 */
#include "VornControls/control/FontAndColourPropPage.h"

#include <algorithm>
#include <cctype>

#include "platform/com/FontObject.h"

namespace vm::vorn {

namespace font_page_detail {

// With this bit set, the low byte of a colour is an index into the system colours; with it clear,
// the low three bytes are blue, green and red, with red lowest.
constexpr OLE_COLOR kSystemColour = 0x80000000u;
constexpr int kSystemColours = 25;
// The standard sizes of a scalable face.
constexpr int kScalableSizes[] = {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 26, 28, 36, 48, 72};
// The system colours as a classic desktop shows them, for the swatches.
constexpr OLE_COLOR kSystemColourValues[kSystemColours] = {
    0xC8C8C8, 0x808000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000,
    0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D,
    0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xE1FFFF};

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) return false;
    // The casts matter: std::tolower is undefined for negative values other than EOF, which a byte
    // above 127 becomes where char is signed.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace font_page_detail

using namespace font_page_detail;

// A row's position here is also its row in both colour lists, so a list index turns straight into
// a colour. Sixteen plain colours come first, then the 25 system ones in index order.
const std::array<ColourEntry, 41>& ColourTable() {
    static constexpr std::array<ColourEntry, 41> kColourTable = {{
    {"Black", 0x000000},     {"Red", 0x0000FF},        {"Green", 0x008000},    {"Blue", 0xFF0000},
    {"Aqua", 0xFFFF00},      {"Fuchsia", 0xFF00FF},    {"Grey", 0x808080},     {"Lime", 0x00FF00},
    {"Maroon", 0x000080},    {"Navy", 0x800000},       {"Olive", 0x008080},    {"Purple", 0x800080},
    {"Silver", 0xC0C0C0},    {"Teal", 0x808000},       {"Yellow", 0x00FFFF},   {"White", 0xFFFFFF},
    {"Scrollbars", 0x80000000u},
    {"Desktop", 0x80000001u},
    {"Active Title Bar", 0x80000002u},
    {"Inactive Title Bar", 0x80000003u},
    {"Menu Bar", 0x80000004u},
    {"Window Background", 0x80000005u},
    {"Window Frame", 0x80000006u},
    {"Menu Text", 0x80000007u},
    {"Window Text", 0x80000008u},
    {"Active Title Bar Text", 0x80000009u},
    {"Active Border", 0x8000000Au},
    {"Inactive Border", 0x8000000Bu},
    {"Application Workspace", 0x8000000Cu},
    {"Highlight", 0x8000000Du},
    {"Highlight Text", 0x8000000Eu},
    {"Button Face", 0x8000000Fu},
    {"Button Shadow", 0x80000010u},
    {"Disabled Text", 0x80000011u},
    {"Button Text", 0x80000012u},
    {"Inactive Title Bar Text", 0x80000013u},
    {"Button Highlight", 0x80000014u},
    {"Button Dark Shadow", 0x80000015u},
    {"Button Light Shadow", 0x80000016u},
    {"Tooltip Text", 0x80000017u},
    {"Tooltip", 0x80000018u},
    }};
    return kColourTable;
}

// Matches the exact value, so a system colour is not found through the plain colour it happens to
// show as. A colour outside the table, such as 0x123456, gives -1, which the lists take as no
// selection.
int ColourIndex(OLE_COLOR colour) {
    const auto& table = ColourTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].colour == colour) return static_cast<int>(i);
    return -1;
}

// Turns a stored colour into one that can be painted: 0x8000000F has index 15 and gives 0xF0F0F0,
// while an index of 25 or more gives black. The stored value keeps its system bit; this result is
// for drawing.
OLE_COLOR DisplayColour(OLE_COLOR colour) {
    if ((colour & kSystemColour) == 0) return colour & 0xFFFFFF;
    const OLE_COLOR index = colour & 0xFF;
    return index < kSystemColours ? kSystemColourValues[index] : 0;
}

CFontAndColourPropPage::CFontAndColourPropPage() : PropertyPageModel(kFontAndColourPropPageName) {}

// Finds the font to read or to write. Reading prefers "Font" and falls back to "TerminalFont",
// noting the fallback in m_bTerminalFont; writing relies on that note, so a read has to come
// first. When several controls have the property, the last one supplies the font.
com::ComPtr<IDispatch> CFontAndColourPropPage::FontObject(bool forWriting) {
    const auto find = [this](const char* name) {
        com::ComPtr<IDispatch> last;
        for (const auto& object : m_objects) {
            com::Variant font;
            if (ui::ReadControlProperty(object.Get(), name, VT_DISPATCH, font) && font.pdispVal) last = font.pdispVal;
        }
        return last;
    };
    if (forWriting) return find(m_bTerminalFont ? "TerminalFont" : "Font");
    if (com::ComPtr<IDispatch> font = find("Font")) return font;
    com::ComPtr<IDispatch> terminal = find("TerminalFont");
    if (terminal) m_bTerminalFont = true;
    return terminal;
}

// Later controls overwrite what earlier ones gave, so with mixed colours the page starts from the
// last control that has the property. A failed read leaves the member as it was.
void CFontAndColourPropPage::ReadProperties() {
    // Without a font on any control the face and size stay as they are.
    if (com::ComPtr<IDispatch> font = FontObject(false)) {
        com::FontDesc desc;
        if (com::ReadFontObject(font.Get(), desc)) {
            m_strFace = desc.name.substr(0, kMaxFaceChars);
            // Rounds to whole points, since the size list holds integers: 8.25 becomes 8 and 9.75
            // becomes 10.
            m_nSize = static_cast<int>(desc.points + 0.5);
        }
    }
    for (const auto& object : m_objects) {
        com::Variant fore, back;
        if (ui::ReadControlProperty(object.Get(), "ForeColor", VT_I4, fore)) m_clrText = static_cast<OLE_COLOR>(fore.lVal);
        if (ui::ReadControlProperty(object.Get(), "BackColor", VT_I4, back)) m_clrBack = static_cast<OLE_COLOR>(back.lVal);
    }
}

// Needs m_bTerminalFont and m_strFace from ReadProperties. A terminal font narrows the list to
// fixed pitch families.
void CFontAndColourPropPage::FillFaces() {
    m_faces.clear();
    for (const FontFamily& family : m_families) {
        if (m_bTerminalFont && !family.fixedPitch) continue;
        // The list's own prefix search: a name is left out when an item already begins with it.
        const bool listed = std::any_of(m_faces.begin(), m_faces.end(),
                                        [&](const std::string& item) { return StartsWithNoCase(item, family.name); });
        // The order of the families decides the outcome: after "Courier New" a plain "Courier" is
        // left out, but when "Courier" comes first both are listed.
        if (!listed) m_faces.push_back(family.name);
    }
    // The face the control names stays choosable when the screen has no family of that name (the
    // screen draws it with a substitute): the list shows it instead of nothing.
    if (!m_strFace.empty() && std::find(m_faces.begin(), m_faces.end(), m_strFace) == m_faces.end())
        m_faces.insert(m_faces.begin(), m_strFace);
}

// Depends on m_strFace, and moves m_nSize onto a size the list really has, so callers must read
// m_nSize again afterwards. A face without a matching family is treated as scalable.
void CFontAndColourPropPage::FillSizes() {
    m_sizes.clear();
    const auto family = std::find_if(m_families.begin(), m_families.end(),
                                     [&](const FontFamily& f) { return f.name == m_strFace; });
    if (family == m_families.end() || family->scalable) {
        m_sizes.assign(std::begin(kScalableSizes), std::end(kScalableSizes));
    } else {
        m_sizes = family->pointSizes;
        // std::unique drops only neighbouring duplicates and lower_bound needs ascending order, so
        // the sort has to come first.
        std::sort(m_sizes.begin(), m_sizes.end());
        m_sizes.erase(std::unique(m_sizes.begin(), m_sizes.end()), m_sizes.end());
    }
    // The size equal to or next above the current one; the last when none is above.
    if (m_sizes.empty()) return;
    // With the scalable sizes, 13 moves to 14, and 80, which has nothing above it, falls back to
    // 72.
    const auto above = std::lower_bound(m_sizes.begin(), m_sizes.end(), m_nSize);
    m_nSize = above == m_sizes.end() ? m_sizes.back() : *above;
}

// The preview size is in tenths of a point, so 12 is kept as 120. It is stored before the listener
// runs, because the listener may redraw from it.
void CFontAndColourPropPage::PreviewChanged() {
    m_preview = {m_strFace, m_nSize * 10};
    if (m_previewChanged) m_previewChanged();
}

// The order is fixed by what each step needs: the values decide the faces, the face decides the
// sizes, and the widgets must hold their items before a selection can be set on them.
bool CFontAndColourPropPage::OnInitDialog() {
    ReadProperties();
    FillFaces();
    FillSizes();
    m_preview = {m_strFace, m_nSize * 10};
    if (m_listsFilled) m_listsFilled();
    // While this is set the change handlers return at once, so selections made during start-up do
    // not mark the page as modified.
    m_bInitialising = true;
    const bool ok = PropertyPageModel::OnInitDialog();
    m_bInitialising = false;
    return ok;
}

// Serves both directions. The indices are worked out from the members first, then exchanged with
// the lists; when the lists are only being filled, the method ends there.
void CFontAndColourPropPage::DoDataExchange(ui::DataExchange& dx) {
    int face = static_cast<int>(std::find(m_faces.begin(), m_faces.end(), m_strFace) - m_faces.begin());
    if (face == static_cast<int>(m_faces.size())) face = -1;
    int size = static_cast<int>(std::find(m_sizes.begin(), m_sizes.end(), m_nSize) - m_sizes.begin());
    if (size == static_cast<int>(m_sizes.size())) size = -1;
    int text = ColourIndex(m_clrText);
    int back = ColourIndex(m_clrBack);
    dx.Selection(kIdcFaceList, face);
    dx.Selection(kIdcSizeList, size);
    dx.Selection(kIdcTextColourList, text);
    dx.Selection(kIdcBackColourList, back);
    if (!dx.SaveAndValidate()) return;
    // An index of -1 fails these range tests and leaves the member alone, so a colour missing from
    // the table survives an Apply unchanged.
    if (face >= 0 && face < static_cast<int>(m_faces.size())) m_strFace = m_faces[static_cast<std::size_t>(face)];
    if (size >= 0 && size < static_cast<int>(m_sizes.size())) m_nSize = m_sizes[static_cast<std::size_t>(size)];
    const auto& table = ColourTable();
    if (text >= 0 && text < static_cast<int>(table.size())) m_clrText = table[static_cast<std::size_t>(text)].colour;
    if (back >= 0 && back < static_cast<int>(table.size())) m_clrBack = table[static_cast<std::size_t>(back)].colour;
}

void CFontAndColourPropPage::OnFaceChanged(int index) {
    if (m_bInitialising || index < 0 || index >= static_cast<int>(m_faces.size())) return;
    m_strFace = m_faces[static_cast<std::size_t>(index)].substr(0, kMaxFaceChars);
    // The new face may come in other sizes, so this can change both m_sizes and m_nSize; the
    // selection is looked up afterwards for that reason.
    FillSizes();
    Controls().SetSelection(kIdcSizeList, static_cast<int>(std::find(m_sizes.begin(), m_sizes.end(), m_nSize) - m_sizes.begin()));
    PreviewChanged();
    SetModified();
}

void CFontAndColourPropPage::OnSizeChanged(int index) {
    // A combo box reports -1 when it has no current item, which this test also turns away.
    if (m_bInitialising || index < 0 || index >= static_cast<int>(m_sizes.size())) return;
    m_nSize = m_sizes[static_cast<std::size_t>(index)];
    PreviewChanged();
    SetModified();
}

void CFontAndColourPropPage::OnTextColourChanged(int index) {
    const auto& table = ColourTable();
    if (m_bInitialising || index < 0 || index >= static_cast<int>(table.size())) return;
    m_clrText = table[static_cast<std::size_t>(index)].colour;
    PreviewChanged();
    SetModified();
}

void CFontAndColourPropPage::OnBackColourChanged(int index) {
    const auto& table = ColourTable();
    if (m_bInitialising || index < 0 || index >= static_cast<int>(table.size())) return;
    m_clrBack = table[static_cast<std::size_t>(index)].colour;
    PreviewChanged();
    SetModified();
}

// Stops before touching a control if the exchange fails. The font goes to the one object
// FontObject picks, while the colours go to each control that has the properties.
bool CFontAndColourPropPage::OnApply() {
    if (!UpdateData(true)) return false;
    if (com::ComPtr<IDispatch> font = FontObject(true)) {
        com::PutProperty(font.Get(), com::font_dispid::Name, com::Variant(m_strFace));
        com::PutProperty(font.Get(), com::font_dispid::Size, com::Variant(static_cast<DOUBLE>(m_nSize)));
    }
    for (const auto& object : m_objects) {
        // Sent as a signed LONG to match the VT_I4 that ReadProperties asks for; a system colour
        // turns negative on the way, and the cast back restores its high bit.
        ui::WriteControlProperty(object.Get(), "ForeColor", com::Variant(static_cast<LONG>(m_clrText)));
        ui::WriteControlProperty(object.Get(), "BackColor", com::Variant(static_cast<LONG>(m_clrBack)));
    }
    return PropertyPageModel::OnApply();
}

// The page reaches its controls by property name alone, so plain IDispatch is enough here.
HRESULT CFontAndColourPropPageObject::SetObjects(ULONG count, IUnknown** objects) {
    return SetDispatchObjects(count, objects, IID_IDispatch);
}

}  // namespace vm::vorn
