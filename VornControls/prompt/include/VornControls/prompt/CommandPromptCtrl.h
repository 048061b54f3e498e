#pragma once
// The command prompt: the user types one line of the motion-control language at a time; Enter
// compiles it into a temporary program file and a worker thread runs it on the host machine,
// whose controller calls go to the attached controller control and whose terminal output comes
// back into the prompt's own text. It keeps a history of typed lines and runs macros on hot keys.
//
// The model is window-free: the view gives it characters and key presses and draws Edit().
// Output of a run is carried to the thread that made the prompt when that thread has an
// apartment (vm::com::Apartment), which it pumps; without one it is written under a lock.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "VornCompiler/MTCompilerInterfaces.h"
#include "VornControls/autocomplete/CommandPopup.h"
#include "VornControls/control/VornClientOleControl.h"
#include "VornControls/prompt/HotKey.h"
#include "VornControls/prompt/PromptEdit.h"
#include "platform/com/Apartment.h"
#include "platform/com/Unknown.h"

namespace vm::vorn {

// Results of choosing a compiler.
inline constexpr uint16_t kErrCompilerVersionNotRegistered = 1155;  // "Compiler version is not registered"
inline constexpr uint16_t kErrCompilerNotRegistered = 1156;         // "Compiler is not registered"

// Creates the compiler registered for `version` (the value of that name under the per-user key
// "Software\Zelvane\Compiler"): 0, 1155 when the version is not registered, 1156 when its class
// cannot be created.
uint16_t CreateCompilerByVersion(int version, com::ComPtr<IMTCompiler>* compiler);

// What became of a key press: nothing (its character may still follow), taken by the prompt (no
// character follows), or left to the edit window's own handling (caret moves, then its character).
enum class PromptKey { Ignored, Taken, Default };

// The modifier keys held with a key press.
struct PromptKeyState {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

class CCommandPromptCtrl : public CVornClientOleControl {
public:
    static constexpr int kHistorySlots = 32;
    static constexpr int kMaxLine = 1000;
    static constexpr char kCtrlE = 5;

    CCommandPromptCtrl();
    // Ends a run (clearing the run flag, pumping until the worker is done) before going.
    ~CCommandPromptCtrl() override;
    CCommandPromptCtrl(const CCommandPromptCtrl&) = delete;
    CCommandPromptCtrl& operator=(const CCommandPromptCtrl&) = delete;

    // ---- Window events ----
    // The window was made: the macros are read from the profile.
    void OnCreate();
    void OnChar(int character);
    // A key press (virtual-key code) with its character in the keyboard layout (0 when none).
    PromptKey OnKeyDown(int virtualKey, int character, PromptKeyState state);
    PromptKey OnSysKeyDown(int virtualKey, int character, PromptKeyState state);
    // The edit window's own handling of a key the prompt left to it: Left, Right, Home, End and
    // Down move the caret (Shift extends the selection), Delete deletes.
    void DefaultKeyDown(int virtualKey, bool shift);

    // ---- Commands ----
    std::string SelectedText() const;
    // The selection's text, deleted with undo.
    std::string Cut();
    void Paste(std::string_view text);
    // Selects the whole text, the caret at its end.
    void SelectAll();
    // Selects the whole text and deletes it.
    void ClearAll();
    bool CanUndo() const;
    void Undo();

    // ---- Dispatch members ----
    bool GetOverType() const { return m_overType; }
    void SetOverType(bool on) { m_overType = on; }
    // 0, 1155 or 1156.
    uint16_t setCompiler(int version);
    // 0 or 1156 (no compiler).
    uint16_t setSymbolTable(std::string_view table);
    // Attaches a controller control (any interface of it; the base raises for an object without
    // the dispatch interface), then compiler 13 and the controller's symbol table are loaded.
    // 0, or the failure of setCompiler.
    uint16_t setVornController(IUnknown* controller);
    // A private controller with a link of its own, then compiler and symbol table as an attach.
    uint16_t SetEthernetControllerLink(std::string_view address);
    uint16_t setPCIControllerLink(int16_t controllerType, int16_t node, int16_t card);
    uint16_t SetSerialControllerLink(int16_t controllerType, int16_t node, int16_t port, int32_t speed, bool openPort);
    uint16_t SetUSBControllerLink(int16_t node);
    std::string getContextKeyword();

    // ---- Running ----
    // Compiles and runs a text as a typed line would be.
    void CompileAndRun(std::string_view text);
    bool Running() const { return m_running.load(); }
    // Ctrl+E: ends the run at the machine's next check.
    void StopRun();
    // Waits for the end of the run, pumping the apartment of this thread when it has one.
    void WaitForRun();

    // ---- State ----
    // The edit text as the window shows it (a copy, safe while a run writes).
    std::string Text() const;
    // Text and selection together (a copy, safe while a run writes).
    CPromptEdit Snapshot() const;
    // Told (on the worker's thread or this one) when a run wrote into the text or ended, so that
    // a view redraws; an empty function stops it.
    void SetViewListener(std::function<void()> listener);
    void NotifyView();
    const CPromptEdit& Edit() const { return m_edit; }
    CPromptEdit& Edit() { return m_edit; }
    const std::string& History(int index) const { return m_history.at(static_cast<size_t>(index)); }
    int HistoryPosition() const { return m_historyPosition; }
    int PendingKey() const { return m_pendingKey.load(); }
    CMacroArray& Macros() { return m_macros; }
    IMTCompiler* Compiler() const { return m_compiler.Get(); }
    CCommandPopup& Popup() { return m_popup; }

    // Runs a matching macro: true when one ran.
    bool CheckMacroKey(int virtualKey, int character, PromptKeyState state);

private:
    class WindowLink;
    // Text at the caret, replacing the selection, with undo.
    void WriteAtCaret(std::string_view text);
    void AddToHistory(const std::string& line);
    void RunLineBeforeCaret();
    void ReplaceCaretLine(const std::string& text);
    void DeleteWordBeforeCaret();
    void RunWorker(std::string path, com::ComPtr<IDispatch> controller);
    void FinishRun();
    // Compiler 13 and the attached controller's symbol table. A table that cannot be uploaded
    // is reported once with its reason; the prompt then knows no controller keywords but runs
    // plain statements.
    uint16_t AttachCompiler();
    // The compiler's own words only: an empty table.
    uint16_t LoadBuiltInSymbolsOnly();

    mutable std::recursive_mutex m_editLock;
    CPromptEdit m_edit;
    bool m_crPending = false;
    std::atomic<bool> m_running{false};
    bool m_overType = false;
    com::ComPtr<IMTCompiler> m_compiler;
    std::array<std::string, kHistorySlots> m_history;
    int m_historyPosition = -1;
    CMacroArray m_macros;
    std::atomic<int> m_pendingKey{0};
    CCommandPopup m_popup;
    bool m_swallowNext = false;
    std::shared_ptr<com::Apartment> m_owner;
    std::unique_ptr<WindowLink> m_link;
    std::thread m_worker;
    std::mutex m_listenerLock;
    std::function<void()> m_viewListener;
};

}  // namespace vm::vorn
