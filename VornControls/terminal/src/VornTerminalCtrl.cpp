/*
 * Implements the part of the terminal control that its container and scripts see: properties and
 * methods, the client site, persistence and reset. Calls from outside are looked up in one
 * dispatch table and land in the bound members. Setters store their value and then either size the
 * screen again through SizeTerminal or repaint the surface, if there is one. A font put by a
 * script, changed through the font object or loaded from storage passes through SetTerminalFont,
 * which can refuse it by throwing. Losing the site, entering design mode and destruction each
 * detach the control from its controller.
 */
#include "VornControls/terminal/VornTerminalCtrl.h"

#include "VornControls/terminal/OCXSerialEventSink.h"
#include "platform/com/FontObject.h"

namespace vm::vorn {

// A plain message box in a program with a user interface (TerminalPropPageWidget.cpp), until the
// module's about dialog exists.
void ShowTerminalAboutBox(const std::string& title, const std::string& extra);

namespace terminal_detail {

using Ctrl = CVornTerminalCtrl;
using com::Bind;
using com::DispMethod;
using com::DispProp;
using com::DispMember;

// A property row with a null setter is read-only, as Columns and TerminalText are. The type lists
// of the methods must match the bound members' parameters in number and order.
std::vector<DispMember> TerminalRows() {
    namespace id = terminal_dispid;
    return {
        DispProp("AutoFit", id::AutoFit, VT_BOOL, Bind<&Ctrl::GetAutoFit>(), Bind<&Ctrl::SetAutoFit>()),
        DispProp("TerminalFont", id::TerminalFont, VT_DISPATCH, Bind<&Ctrl::GetTerminalFont>(),
                 Bind<&Ctrl::PutTerminalFont>()),
        DispProp("Lines", id::Lines, VT_I2, Bind<&Ctrl::GetLines>(), Bind<&Ctrl::SetLines>()),
        DispProp("Columns", id::Columns, VT_I2, Bind<&Ctrl::GetColumns>(), nullptr),
        DispProp("TerminalText", id::TerminalText, VT_BSTR, Bind<&Ctrl::GetTerminalText>(), nullptr),
        DispMethod("setVornControllerID", id::setVornControllerID, {VT_BSTR}, Bind<&Ctrl::SetVornControllerIDMember>()),
        DispMethod("setVornController", id::setVornController, {VT_UNKNOWN}, Bind<&Ctrl::SetVornControllerMember>()),
        DispMethod("SetEthernetControllerLink", id::SetEthernetControllerLink, {VT_BSTR},
                   Bind<&Ctrl::SetEthernetControllerLink>()),
        DispMethod("setPCIControllerLink", id::setPCIControllerLink, {VT_I2, VT_I2, VT_I2},
                   Bind<&Ctrl::setPCIControllerLink>()),
        DispMethod("SetSerialControllerLink", id::SetSerialControllerLink, {VT_I2, VT_I2, VT_I2, VT_I4, VT_BOOL},
                   Bind<&Ctrl::SetSerialControllerLink>()),
        DispMethod("SetUSBControllerLink", id::SetUSBControllerLink, {VT_I2}, Bind<&Ctrl::SetUSBControllerLink>()),
        DispMethod("AboutBox", id::AboutBox, {}, Bind<&Ctrl::AboutBox>()),
        DispProp("ForeColor", id::ForeColor, VT_I4, Bind<&Ctrl::GetForeColor>(), Bind<&Ctrl::SetForeColor>()),
        DispProp("BackColor", id::BackColor, VT_I4, Bind<&Ctrl::GetBackColor>(), Bind<&Ctrl::SetBackColor>()),
    };
}

}  // namespace terminal_detail

const com::DispatchTable& CVornTerminalCtrl::GetDispatchTable() {
    // Built at the first call and shared by all instances, so the rows must hold nothing that
    // belongs to one control.
    static const com::DispatchTable table(terminal_detail::TerminalRows());
    return table;
}

// The constructor, loading and OnResetState all take the font from here, so a new, an empty-loaded
// and a reset control agree.
const com::FontDesc& CVornTerminalCtrl::DefaultFont() {
    static const com::FontDesc font{"Courier New", 10.0, 400, false, false, false, 0};
    return font;
}

CVornTerminalCtrl::CVornTerminalCtrl(com::ModuleCounter* module)
    : m_font(DefaultFont()), m_events(GetUnknown(), this, DIID__DVornTerminalEvents) {
    if (module) m_module.emplace(*module);
    SetConnectionPoints({&m_events});
    m_sink = com::MakeObject<COCXSerialEventSink>(this);
    // The surface is looked up at each beep, since the control may have no window yet or may have
    // lost it.
    m_screen.SetBeep([this] {
        if (m_pSurface) m_pSurface->Beep();
    });
}

// Detaching comes first, while the controller is still held. The sink is a separate COM object
// made with a pointer to this control, so it is cut loose before the control goes.
CVornTerminalCtrl::~CVornTerminalCtrl() {
    Detach();
    m_sink->Detach();
    ReleaseController();
}

void CVornTerminalCtrl::SetAutoFit(BOOL autoFit) {
    // Compares truth, not value: a caller's -1 and a stored 1 both mean on, so the screen is not
    // sized again.
    if ((autoFit != FALSE) != (m_bAutoFit != FALSE)) {
        m_bAutoFit = autoFit ? TRUE : FALSE;
        SizeTerminal(0);
    }
    SetModifiedFlag();
}

// The caller receives the reference to the new font object, or null if none could be made.
IDispatch* CVornTerminalCtrl::GetTerminalFont() {
    IDispatch* font = nullptr;
    // Changes made through the object go through SetTerminalFont, so they are checked too.
    com::CreateFontObject(m_font, [this](const com::FontDesc& next) { SetTerminalFont(next); }, &font);
    return font;
}

void CVornTerminalCtrl::PutTerminalFont(IDispatch* font) {
    // Works on a copy, so an object that cannot be read as a font leaves the current one
    // untouched.
    com::FontDesc desc = m_font;
    if (!com::ReadFontObject(font, desc)) com::ThrowOleException(E_INVALIDARG);
    SetTerminalFont(desc);
}

void CVornTerminalCtrl::SetLines(SHORT lines) {
    SizeTerminal(lines);
    SetModifiedFlag();
}

void CVornTerminalCtrl::SetForeColor(LONG colour) {
    m_foreColor = static_cast<com::OLE_COLOR>(colour);
    SetModifiedFlag();
    if (m_pSurface) m_pSurface->InvalidateAll();
}

void CVornTerminalCtrl::SetBackColor(LONG colour) {
    m_backColor = static_cast<com::OLE_COLOR>(colour);
    SetModifiedFlag();
    if (m_pSurface) m_pSurface->InvalidateAll();
}

// The extra line is empty while detached, otherwise for example "( using serial events )". A
// presenter that has been set replaces the message box.
void CVornTerminalCtrl::AboutBox() {
    std::string extra;
    if (m_bAttached) extra = std::string("( using ") + (m_bTerminalEvents ? "terminal" : "serial") + " events )";
    if (m_aboutBox) {
        m_aboutBox("Vorn Terminal Build 5563", extra);
    } else {
        ShowTerminalAboutBox("Vorn Terminal Build 5563", extra);
    }
}

HRESULT CVornTerminalCtrl::SetClientSite(IOleClientSite* site) {
    // Detaches while the old site is still in place. A new site does not attach anything here.
    if (!site) Detach();
    SetClientSiteOf(site);
    return S_OK;
}

// The result is set to null before anything can fail, so a caller never reads a stale pointer;
// with no site set the answer is E_FAIL.
HRESULT CVornTerminalCtrl::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = nullptr;
    return m_pClientSite ? m_pClientSite.CopyTo(site) : E_FAIL;
}

void CVornTerminalCtrl::OnDesignMode(bool designMode) {
    if (designMode) Detach();
}

void CVornTerminalCtrl::DoPropExchange(com::CPropExchange& px) {
    px.ExchangeVersion(kPropVersion, kPropVersion);
    com::PX_ULong(px, "ForeColor", m_foreColor, kDefaultForeColor);
    com::PX_ULong(px, "BackColor", m_backColor, kDefaultBackColor);
    // Loading reads into locals and sizes the screen once at the end, when font, AutoFit and line
    // count are all known.
    if (px.IsLoading()) {
        com::FontDesc font;
        com::PX_Font(px, "TerminalFont", font, DefaultFont());
        // A stored font that is not fixed pitch here keeps the current one.
        try {
            SetTerminalFont(font);
        } catch (const com::COleDispatchException&) {
        }
        BOOL autoFit = TRUE;
        com::PX_Bool(px, "AutoFit", autoFit, TRUE);
        // Stored directly, because SetAutoFit would size the screen before the line count is read
        // and mark the control as modified.
        m_bAutoFit = autoFit;
        SHORT lines = 0;
        com::PX_Short(px, "Lines", lines, static_cast<SHORT>(m_screen.Lines()));
        // The next size computation sets the screen's line count from it.
        m_nLoadedLines = lines;
        SizeTerminal(0);
    } else {
        com::PX_Font(px, "TerminalFont", m_font, DefaultFont());
        com::PX_Bool(px, "AutoFit", m_bAutoFit, TRUE);
        SHORT lines = static_cast<SHORT>(m_nVisibleRows);
        com::PX_Short(px, "Lines", lines, lines);
    }
}

void CVornTerminalCtrl::OnResetState() {
    m_foreColor = kDefaultForeColor;
    m_backColor = kDefaultBackColor;
    m_bAutoFit = TRUE;
    SetTerminalFont(DefaultFont());
}

}  // namespace vm::vorn
