#pragma once
// The command prompt as a component: the dispatch interface _DCommandPromptCtrl over the prompt's
// model, and its (empty) event interface. Failures of the compiler members are raised with the
// host error code itself, without the controller control's error offset.
#include <memory>
#include <optional>

#include "VornControls/prompt/CommandPromptCtrl.h"
#include "VornControls/prompt/CommandPromptIds.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/InprocModule.h"
#include "platform/com/PropExchange.h"
#include "platform/com/Unknown.h"
#include "platform/ui/ControlWindow.h"

namespace vm::vorn {

class CCommandPromptCtrlObject
    : public com::ComObject<CCommandPromptCtrlObject, com::DispatchImpl<CCommandPromptCtrlObject, _DCommandPromptCtrl>,
                            com::ConnectionPointContainerImpl, IControlWindow> {
public:
    // module: the library's live-object count, held while the control lives (none in tests).
    explicit CCommandPromptCtrlObject(com::ModuleCounter* module = nullptr);
    ~CCommandPromptCtrlObject() override;

    static const com::DispatchTable& GetDispatchTable();

    CCommandPromptCtrl& Prompt() { return *m_prompt; }

    BOOL GetOverType() const { return m_prompt->GetOverType() ? TRUE : FALSE; }
    void SetOverType(BOOL on);
    void SetVornControllerIDMember(std::string_view id);
    void SetSymbolTableMember(std::string_view table);
    void SetCompilerMember(LONG version);
    void SetVornControllerMember(IUnknown* controller);
    void DisplayMacroEditor();
    void SetEthernetControllerLink(std::string_view address);
    void SetPCIControllerLink(SHORT type, SHORT node, SHORT card);
    void SetSerialControllerLink(SHORT type, SHORT node, SHORT port, LONG speed, BOOL openPort);
    void SetUSBControllerLink(SHORT node);

    // Stock members.
    void AboutBox();
    IDispatch* GetFont();
    void PutFont(IDispatch* font);
    SHORT GetBorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(SHORT style);
    LONG GetForeColor() const { return static_cast<LONG>(m_foreColor); }
    void SetForeColor(LONG colour);
    LONG GetBackColor() const { return static_cast<LONG>(m_backColor); }
    void SetBackColor(LONG colour);
    const com::FontDesc& Font() const { return m_font; }

    // ---- Persistence (exchange version 1.0) ----
    static constexpr DWORD kPropVersion = 0x00010000;
    static constexpr ULONG kDefaultForeColor = 0x80000008;  // window text
    static constexpr ULONG kDefaultBackColor = 0x80000005;  // window
    static const com::FontDesc& DefaultFont();              // "Courier New", 10 points
    void DoPropExchange(com::CPropExchange& px);
    void OnResetState();

    bool IsModified() const { return m_modified; }

    // ---- The window (CommandPromptWidget.cpp) ----
    QWidget* CreateControlWindow(QWidget* parent) override;
    // The window's widget; null while it has none.
    QWidget* Window() const { return m_window; }
    // A command of the context menu (the ids of CommandPromptIds.h).
    void OnCommand(int id);
    // The property frame, captioned with the control's name, at the window's top-left corner:
    // the font and colour page when the class table has it, then the auto-completion page.
    // Afterwards the compiler's options are saved.
    void ShowProperties();

private:
    std::optional<com::ModuleReference> m_module;
    std::unique_ptr<CCommandPromptCtrl> m_prompt;
    com::ConnectionPoint m_events;
    bool m_modified = false;
    ULONG m_foreColor = kDefaultForeColor;
    ULONG m_backColor = kDefaultBackColor;
    com::FontDesc m_font = DefaultFont();
    SHORT m_borderStyle = 0;
    QWidget* m_window = nullptr;
    friend class CCommandPromptWidget;
};

}  // namespace vm::vorn
