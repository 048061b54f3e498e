/*
 * Presents a command prompt to automation clients. A call arriving by name or id is matched in one
 * shared dispatch table, which leads to a method here. Link, compiler and symbol members pass
 * straight on to the owned prompt, and a non-zero code coming back is raised as a dispatch
 * exception. Colours, font and border style are kept in this object, while the overtype setting
 * lives in the prompt. Property setters mark the control modified, and DoPropExchange carries the
 * same values to and from storage.
 */
#include "VornControls/prompt/CommandPromptObject.h"

#include "common/host/HostErrors.h"
#include "platform/com/FontObject.h"

namespace vm::vorn {

namespace {

using Obj = CCommandPromptCtrlObject;
using com::Bind;
using com::DispMethod;
using com::DispProp;
using com::DispMember;

// getContextKeyword(BSTR*): the keyword into the caller's string.
void GetContextKeyword(void* object, com::DispatchArgs& args) {
    // Fetched before the argument is touched, so a throw here leaves the caller's value as it was.
    const std::string keyword = static_cast<Obj*>(object)->Prompt().getContextKeyword();
    VARIANT& out = args.Arg(0);
    // Releases whatever the caller's variant held. It has to precede the change of vt, after which
    // the old content could no longer be freed correctly.
    VariantClear(&out);
    out.vt = VT_BSTR;
    out.bstrVal = com::AllocBstr(keyword);
}

// The getContextKeyword row is bound to a free function because it writes its result into an
// argument; the other rows bind to members of the control.
std::vector<DispMember> PromptRows() {
    namespace id = prompt_dispid;
    // The dispatch map spells members 8 to 11 with a small first letter; look-up ignores case.
    return {
        DispProp("OverType", id::OverType, VT_BOOL, Bind<&Obj::GetOverType>(), Bind<&Obj::SetOverType>()),
        DispMethod("setVornControllerID", id::setVornControllerID, {VT_BSTR}, Bind<&Obj::SetVornControllerIDMember>()),
        DispMethod("setSymbolTable", id::setSymbolTable, {VT_BSTR}, Bind<&Obj::SetSymbolTableMember>()),
        DispMethod("setCompiler", id::setCompiler, {VT_I4}, Bind<&Obj::SetCompilerMember>()),
        DispMethod("getContextKeyword", id::getContextKeyword, {VT_BSTR | VT_BYREF}, &GetContextKeyword),
        DispMethod("setVornController", id::setVornController, {VT_UNKNOWN}, Bind<&Obj::SetVornControllerMember>()),
        DispMethod("DisplayMacroEditor", id::DisplayMacroEditor, {}, Bind<&Obj::DisplayMacroEditor>()),
        DispMethod("setEthernetControllerLink", id::SetEthernetControllerLink, {VT_BSTR},
                   Bind<&Obj::SetEthernetControllerLink>()),
        DispMethod("setPCIControllerLink", id::setPCIControllerLink, {VT_I2, VT_I2, VT_I2},
                   Bind<&Obj::SetPCIControllerLink>()),
        DispMethod("setSerialControllerLink", id::SetSerialControllerLink, {VT_I2, VT_I2, VT_I2, VT_I4, VT_BOOL},
                   Bind<&Obj::SetSerialControllerLink>()),
        DispMethod("setUSBControllerLink", id::SetUSBControllerLink, {VT_I2}, Bind<&Obj::SetUSBControllerLink>()),
        DispProp("ForeColor", id::ForeColor, VT_I4, Bind<&Obj::GetForeColor>(), Bind<&Obj::SetForeColor>()),
        DispProp("BackColor", id::BackColor, VT_I4, Bind<&Obj::GetBackColor>(), Bind<&Obj::SetBackColor>()),
        DispProp("Font", id::Font, VT_DISPATCH, Bind<&Obj::GetFont>(), Bind<&Obj::PutFont>()),
        DispProp("BorderStyle", id::BorderStyle, VT_I2, Bind<&Obj::GetBorderStyle>(), Bind<&Obj::SetBorderStyle>()),
        DispMethod("AboutBox", id::AboutBox, {}, Bind<&Obj::AboutBox>()),
    };
}

// A failure of the compiler members: the host code and its text, without any offset.
void Raise(uint16_t code) {
    // Zero is success and throws nothing. The text is looked up by the signed form of the code, so
    // 0xFFFF is looked up as -1 while the exception still carries 65535.
    if (code != 0) com::ThrowDispatchException(code, host::ErrorText(static_cast<int16_t>(code)));
}

}  // namespace

const com::DispatchTable& CCommandPromptCtrlObject::GetDispatchTable() {
    // Built on the first call and shared by all controls after that, so the rows must not depend
    // on a particular instance.
    static const com::DispatchTable table(PromptRows());
    return table;
}

CCommandPromptCtrlObject::CCommandPromptCtrlObject(com::ModuleCounter* module)
    : m_prompt(std::make_unique<CCommandPromptCtrl>()), m_events(GetUnknown(), this, DIID__DCommandPromptEvents) {
    // A null module is accepted: the optional then stays empty.
    if (module) m_module.emplace(*module);
    SetConnectionPoints({&m_events});
}

CCommandPromptCtrlObject::~CCommandPromptCtrlObject() = default;

void CCommandPromptCtrlObject::SetOverType(BOOL on) {
    m_prompt->SetOverType(on != FALSE);
    m_modified = true;
}

// Serves both as the stored property's default and as the font after a reset, so the two cannot
// drift apart.
const com::FontDesc& CCommandPromptCtrlObject::DefaultFont() {
    static const com::FontDesc font{"Courier New", 10.0, 400, false, false, false, 0};
    return font;
}

void CCommandPromptCtrlObject::SetForeColor(LONG colour) {
    // The cast keeps the bit pattern. A system colour such as 0x80000005 arrives as a negative
    // LONG and is stored unchanged.
    m_foreColor = static_cast<ULONG>(colour);
    m_modified = true;
}

void CCommandPromptCtrlObject::SetBackColor(LONG colour) {
    m_backColor = static_cast<ULONG>(colour);
    m_modified = true;
}

IDispatch* CCommandPromptCtrlObject::GetFont() {
    IDispatch* font = nullptr;
    // The callback writes a changed description back into the control, so editing the returned
    // font object also changes the control's font and marks it modified.
    com::CreateFontObject(m_font, [this](const com::FontDesc& next) {
        m_font = next;
        m_modified = true;
    }, &font);
    return font;
}

void CCommandPromptCtrlObject::PutFont(IDispatch* font) {
    // Read into a copy first, so a font that cannot be read raises an error and leaves m_font
    // untouched.
    com::FontDesc desc = m_font;
    if (!com::ReadFontObject(font, desc)) com::ThrowOleException(E_INVALIDARG);
    m_font = desc;
    m_modified = true;
}

void CCommandPromptCtrlObject::SetBorderStyle(SHORT style) {
    // 0 none, 1 a single line: anything else is not a border style.
    if (style != 0 && style != 1) com::ThrowOleException(E_INVALIDARG);
    m_borderStyle = style;
    m_modified = true;
}

void CCommandPromptCtrlObject::DoPropExchange(com::CPropExchange& px) {
    px.ExchangeVersion(kPropVersion, kPropVersion);
    com::PX_ULong(px, "ForeColor", m_foreColor, kDefaultForeColor);
    com::PX_ULong(px, "BackColor", m_backColor, kDefaultBackColor);
    com::PX_Font(px, "Font", m_font, DefaultFont());
    com::PX_Short(px, "BorderStyle", m_borderStyle, 0);
    // The prompt owns this setting, so it passes through a local: saving writes the prompt's
    // present value, loading hands the value read back to it.
    BOOL overType = m_prompt->GetOverType() ? TRUE : FALSE;
    com::PX_Bool(px, "OverType", overType, FALSE);
    if (px.IsLoading()) m_prompt->SetOverType(overType != FALSE);
}

void CCommandPromptCtrlObject::OnResetState() {
    // Goes to the prompt directly; the control's own SetOverType would also mark it modified.
    m_prompt->SetOverType(false);
    m_font = DefaultFont();
}

void CCommandPromptCtrlObject::SetVornControllerIDMember(std::string_view id) { m_prompt->setVornControllerID(id); }

void CCommandPromptCtrlObject::SetSymbolTableMember(std::string_view table) { Raise(m_prompt->setSymbolTable(table)); }

void CCommandPromptCtrlObject::SetCompilerMember(LONG version) { Raise(m_prompt->setCompiler(version)); }

void CCommandPromptCtrlObject::SetVornControllerMember(IUnknown* controller) {
    Raise(m_prompt->setVornController(controller));
}

void CCommandPromptCtrlObject::SetEthernetControllerLink(std::string_view address) {
    Raise(m_prompt->SetEthernetControllerLink(address));
}

void CCommandPromptCtrlObject::SetPCIControllerLink(SHORT type, SHORT node, SHORT card) {
    Raise(m_prompt->setPCIControllerLink(type, node, card));
}

void CCommandPromptCtrlObject::SetSerialControllerLink(SHORT type, SHORT node, SHORT port, LONG speed, BOOL openPort) {
    // Automation passes TRUE as -1, so the flag is compared with FALSE and any non-zero value
    // counts as true.
    Raise(m_prompt->SetSerialControllerLink(type, node, port, speed, openPort != FALSE));
}

void CCommandPromptCtrlObject::SetUSBControllerLink(SHORT node) { Raise(m_prompt->SetUSBControllerLink(node)); }

}  // namespace vm::vorn
