#pragma once
// The terminal control VornTerminal: shows what a controller sends to its terminal and sends
// the user's typed characters back, through a controller control that it is attached to or
// that it creates for itself. The text lives in a CTerminalDoc; the characters arrive when the
// controller control fires its receive events; XOFF holds the controller back while the host's
// buffer is full. All window work goes through ITerminalSurface, so the control's behaviour runs
// and is tested without widgets; the Qt widget (TerminalWidget.h) draws it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "VornControls/control/VornClientOleControl.h"
#include "VornControls/terminal/TerminalDoc.h"
#include "VornControls/terminal/TerminalSurface.h"
#include "VornControls/terminal/VornTerminalIds.h"
#include "common/host/ZelvaneMutex.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/PropExchange.h"
#include "platform/com/Unknown.h"
#include "platform/ui/ControlWindow.h"

namespace vm::vorn {

class COCXSerialEventSink;

class CVornTerminalCtrl
    : public com::ComObject<CVornTerminalCtrl, com::DispatchImpl<CVornTerminalCtrl, _DVornTerminal>,
                            com::ConnectionPointContainerImpl, IOleObject, IControlWindow>,
      public CVornClientOleControl {
public:
    using FontMeasurer = std::function<bool(const com::FontDesc&, TerminalMetrics&)>;
    // Shows the module's about box: the title string and the extra line (empty for none).
    using AboutBoxPresenter = std::function<void(const std::string& title, const std::string& extra)>;

    static constexpr DWORD kPropVersion = 0x00010000;  // 1.0
    static constexpr com::OLE_COLOR kDefaultForeColor = 0x80000008;  // window text
    static constexpr com::OLE_COLOR kDefaultBackColor = 0x80000005;  // window
    static const com::FontDesc& DefaultFont();  // "Courier New", 10 points, normal weight

    // module: the library's live-object count, held while the control lives (none in tests).
    explicit CVornTerminalCtrl(com::ModuleCounter* module = nullptr);
    ~CVornTerminalCtrl() override;

    static const com::DispatchTable& GetDispatchTable();

    // ---- _DVornTerminal ----
    BOOL GetAutoFit() const { return m_bAutoFit; }
    void SetAutoFit(BOOL autoFit);
    IDispatch* GetTerminalFont();
    void PutTerminalFont(IDispatch* font);
    SHORT GetLines() const { return static_cast<SHORT>(m_screen.Lines()); }
    void SetLines(SHORT lines);
    SHORT GetColumns() const { return static_cast<SHORT>(m_screen.Columns()); }
    std::string GetTerminalText() const { return m_screen.ScreenText(); }
    LONG GetForeColor() const { return static_cast<LONG>(m_foreColor); }
    void SetForeColor(LONG colour);
    LONG GetBackColor() const { return static_cast<LONG>(m_backColor); }
    void SetBackColor(LONG colour);
    void SetVornControllerIDMember(std::string_view id);
    void SetVornControllerMember(IUnknown* controller);
    void SetEthernetControllerLink(std::string_view address);
    void setPCIControllerLink(SHORT nControllerType, SHORT nNode, SHORT nCard);
    void SetSerialControllerLink(SHORT nControllerType, SHORT nNode, SHORT nPort, LONG nSpeed, BOOL bOpenPort);
    void SetUSBControllerLink(SHORT nNode);
    void AboutBox();

    // ---- IOleObject: losing the client site detaches ----
    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT GetClientSite(IOleClientSite** site) override;
    // ---- IControlWindow (TerminalWidget.cpp) ----
    QWidget* CreateControlWindow(QWidget* parent) override;

    // ---- Persistence ----
    void DoPropExchange(com::CPropExchange& px);
    void OnResetState();

    // ---- The receive event (the sink calls it) ----
    void OnReceive();

    // ---- The window's side ----
    // The window appears (the default font is set on it) or goes (null: detach from it).
    void SetSurface(ITerminalSurface* surface);
    ITerminalSurface* GetSurface() const { return m_pSurface; }
    void SetFontMeasurer(FontMeasurer measurer) { m_measurer = std::move(measurer); }
    void OnSize() { SizeTerminal(0); }
    void OnChar(uint32_t c);
    void OnSetFocus();
    void OnKillFocus();
    void OnDraw(ITerminalPainter& painter) const;
    // Scroll-bar codes as the window sends them.
    enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, Thumb, Top, Bottom };
    void OnVScroll(ScrollCode code, int thumbPosition = 0);
    void OnMouseWheel(int delta);
    // A command of the context menu; false for one it does not know.
    bool OnCommand(int id);
    // The container went into design mode (true): detach.
    void OnDesignMode(bool designMode);

    // ---- Operations ----
    // Refuses a font that is not fixed pitch with the dispatch exception 1150.
    void SetTerminalFont(const com::FontDesc& font);
    // lines: the screen's line count, or 0 to keep it (AutoFit sets it to the visible rows).
    void SizeTerminal(int lines);
    void Clear();
    void Copy();
    void SetAboutBoxPresenter(AboutBoxPresenter presenter) { m_aboutBox = std::move(presenter); }
    void SetPropertiesPresenter(std::function<void()> presenter) { m_properties = std::move(presenter); }

    // ---- State ----
    const CTerminalDoc& Screen() const { return m_screen; }
    CTerminalDoc& Screen() { return m_screen; }
    const com::FontDesc& TerminalFont() const { return m_font; }
    const TerminalMetrics& Metrics() const { return m_metrics; }
    bool IsAttached() const { return m_bAttached; }
    bool UsesTerminalEvents() const { return m_bTerminalEvents; }
    bool IsFlowControl() const { return m_bFlowControl; }
    bool IsXoffSent() const { return m_bXoffSent; }
    LONG TerminalIdentifier() const { return m_lTerminalID; }
    int VisibleRows() const { return m_nVisibleRows; }
    int VisibleColumns() const { return m_nVisibleColumns; }
    int ScrollPosition() const { return m_nScrollPos; }
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

private:
    void Attach();
    void Detach();
    void UpdateXoff(bool wanted);
    // A controller call whose failure is absorbed; its result (S_OK or the failure).
    HRESULT CallController(DISPID id, WORD flags, com::CallArgs args, VARIANT* result = nullptr);
    // A link call on the private controller; a failure is raised to the caller.
    void CallLink(DISPID id, com::CallArgs args);
    bool CursorShown() const;
    void KeepCursorShown();
    void MoveCaret();
    void UpdateScrollBar();
    void ApplyFont(const com::FontDesc& font, const TerminalMetrics& metrics);
    bool Measure(const com::FontDesc& font, TerminalMetrics& metrics) const;
    void FireKeyPress(SHORT& key);

    std::optional<com::ModuleReference> m_module;
    com::FontDesc m_font;
    TerminalMetrics m_metrics;
    CTerminalDoc m_screen{80, 25};
    com::ComPtr<COCXSerialEventSink> m_sink;
    DWORD m_dwCookie = 0;
    bool m_bAttached = false;
    host::CZelvaneMutex m_lock;
    bool m_bFocused = false;
    int m_nVisibleRows = 0;
    int m_nVisibleColumns = 0;
    bool m_bTerminalEvents = false;
    bool m_bXoffSent = false;
    bool m_bFlowControl = false;
    LONG m_lTerminalID = 1;
    BOOL m_bAutoFit = TRUE;
    // Lines read by the last load, for the next size computation.
    int m_nLoadedLines = 0;
    int m_nScrollPos = 0;
    com::OLE_COLOR m_foreColor = kDefaultForeColor;
    com::OLE_COLOR m_backColor = kDefaultBackColor;
    bool m_bModified = false;
    ITerminalSurface* m_pSurface = nullptr;
    FontMeasurer m_measurer;
    AboutBoxPresenter m_aboutBox;
    std::function<void()> m_properties;
    com::ConnectionPoint m_events;
};

}  // namespace vm::vorn
