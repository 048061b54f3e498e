/*
 * Turns key presses into edits of a CPromptEdit, compiles the line that Return ends (or a macro's
 * code) into a temporary file and runs that file on a worker thread through the one CHostMachine.
 * A key goes to OnKeyDown or OnSysKeyDown first, and its character to OnChar; Return leads through
 * RunLineBeforeCaret to CompileAndRun, which starts RunWorker, and FinishRun closes the run.
 * Program output comes back through WindowLink, on the owner apartment's thread when there is one.
 * m_editLock guards the text, while m_running turns keys into input for the program instead of
 * edits. Attaching a controller also loads a compiler and its symbol table, which must come before
 * a line can run.
 */
#include "VornControls/prompt/CommandPromptCtrl.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "VornControls/autocomplete/AutoCompletePropPage.h"
#include "VornControls/control/VornControllerIds.h"
#include "VornControls/prompt/HostMachine.h"
#include "common/host/HostErrors.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Guid.h"
#include "platform/com/Variant.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Files.h"

namespace vm::vorn {

namespace {

// Key codes as OnKeyDown receives them. Back (8) and Return (13) have the same number as their
// characters, so OnChar compares characters with them too.
constexpr int kVkBack = 8;
constexpr int kVkReturn = 13;
constexpr int kVkEscape = 27;
constexpr int kVkEnd = 35;
constexpr int kVkHome = 36;
constexpr int kVkLeft = 37;
constexpr int kVkUp = 38;
constexpr int kVkRight = 39;
constexpr int kVkDown = 40;
constexpr int kVkDelete = 46;
// A character, not a key code: Ctrl+Backspace reaches OnChar as 127, apart from plain Backspace,
// which is 8.
constexpr int kCtrlBackspace = 127;
constexpr int kCompilerVersion13 = 13;
// Dispatch ids of the attached controller's methods. They are called by number, so they must agree
// with the ids that control publishes.
constexpr DISPID kDispidGetSymbolTableForController = 356;
constexpr DISPID kDispidSetEthernetControllerLink = 239;
constexpr DISPID kDispidSetSerialControllerLink = 264;
constexpr DISPID kDispidSetUSBControllerLink = 265;

// Character classes of Ctrl+Backspace: white space, letters and digits, everything else.
int WordClass(char c) {
    if (c == ' ' || c == '\t') return 0;
    return std::isalnum(static_cast<unsigned char>(c)) ? 1 : 2;
}

// The error_code overload does not throw, so a temporary file that cannot be deleted never
// disturbs a run or its clean-up.
void RemoveFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

// Looks up the version number as a value name under the compiler key of the current user and
// creates the class whose GUID it holds. The pointer is reset first, so it is null after an early
// failure. A missing key or value, or text that is no GUID, gives
// kErrCompilerVersionNotRegistered; a class that is refused or cannot be created gives
// kErrCompilerNotRegistered.
uint16_t CreateCompilerByVersion(int version, com::ComPtr<IMTCompiler>* compiler) {
    compiler->Reset();
    const auto key = profile::RegKey::Open(profile::Hive::CurrentUser, compiler::com::kCompilerKey);
    if (!key) return kErrCompilerVersionNotRegistered;
    const std::optional<std::string> text = key->GetString(std::to_string(version));
    CLSID clsid{};
    if (!text || text->size() > 255 || !com::GuidFromString(*text, &clsid)) return kErrCompilerVersionNotRegistered;
    // The value is the user's to write, so it may name only a compiler of this process or one
    // registered for the machine: a class the user registered for himself is not loaded.
    if (profile::RegKey::Exists(profile::Hive::CurrentUser, "Software\\Classes\\CLSID\\" + com::GuidToString(clsid)))
        return kErrCompilerNotRegistered;
    // Only an in-process server is accepted, and a success code other than S_OK, or a null
    // pointer, counts as failure.
    if (com::CreateInstance(clsid, compiler, CLSCTX_INPROC_SERVER) != S_OK || !*compiler)
        return kErrCompilerNotRegistered;
    return 0;
}

// The prompt as the host machine sees it during a run: every call is carried to the prompt's
// thread when it has an apartment, and fails once that apartment is closed.
class CCommandPromptCtrl::WindowLink final : public CHostPromptWindow {
public:
    explicit WindowLink(CCommandPromptCtrl& prompt) : m_prompt(prompt) {}

    bool OutputCharacter(char c) override {
        return OnOwner([this, c] { m_prompt.m_edit.OutputCharacter(c, &m_prompt.m_crPending); });
    }
    bool WriteText(std::string_view text) override {
        const std::string copy(text);
        // The work calls WriteAtCaret, which takes m_editLock a second time on the same thread;
        // the mutex must stay recursive for this.
        return OnOwner([this, &copy] { m_prompt.WriteAtCaret(copy); });
    }
    bool ClearWindow() override {
        return OnOwner([this] { m_prompt.m_edit.Clear(); });
    }
    void Beep() override {}
    // Read and cleared in one atomic step, straight from the worker: no trip to the owner's
    // thread, and a key stored by OnChar at the same moment is not lost.
    int TakePendingKey() override { return m_prompt.m_pendingKey.exchange(0); }

private:
    // Runs one change of the edit under m_editLock, then tells the view after this scope has let
    // the lock go. With an apartment both happen on its thread, and anything but S_OK from Run
    // becomes false; without one they happen on the calling worker and the answer is true.
    template <typename F>
    bool OnOwner(F&& work) {
        if (const auto& owner = m_prompt.m_owner) {
            return owner->Run([&] {
                {
                    std::lock_guard<std::recursive_mutex> hold(m_prompt.m_editLock);
                    work();
                }
                m_prompt.NotifyView();
                return S_OK;
            }) == S_OK;
        }
        {
            std::lock_guard<std::recursive_mutex> hold(m_prompt.m_editLock);
            work();
        }
        m_prompt.NotifyView();
        return true;
    }
    CCommandPromptCtrl& m_prompt;
};

// The apartment is that of the constructing thread, so the thread that creates the prompt is the
// one that must pump for it. A null m_owner means that output is written directly from the worker.
CCommandPromptCtrl::CCommandPromptCtrl() : m_owner(com::Apartment::Current()), m_link(std::make_unique<WindowLink>(*this)) {}

// The worker uses this object and m_link, and destroying a joinable std::thread ends the process,
// so the run is asked to stop and then waited for before the members go.
CCommandPromptCtrl::~CCommandPromptCtrl() {
    if (m_running.load()) StopRun();
    WaitForRun();
}

void CCommandPromptCtrl::OnCreate() { m_macros.Load(); }

std::string CCommandPromptCtrl::Text() const {
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    return m_edit.Text();
}

// A copy taken under one lock, so text and selection belong to the same moment even while a
// program is writing. Separate reads could pair a new text with an old caret.
CPromptEdit CCommandPromptCtrl::Snapshot() const {
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    return m_edit;
}

// Uses the lock that NotifyView holds during the call, so once this returns the previous listener
// is neither running nor called again. The lock is not recursive: a listener must not set the
// listener from inside its own call.
void CCommandPromptCtrl::SetViewListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> hold(m_listenerLock);
    m_viewListener = std::move(listener);
}

// Can run on the worker thread, as FinishRun calls it there, so a listener must not assume that it
// is on the window's thread.
void CCommandPromptCtrl::NotifyView() {
    std::lock_guard<std::mutex> hold(m_listenerLock);
    if (m_viewListener) m_viewListener();
}

void CCommandPromptCtrl::WriteAtCaret(std::string_view text) {
    {
        std::lock_guard<std::recursive_mutex> hold(m_editLock);
        m_edit.ReplaceSelection(text);
    }
    NotifyView();
}

// ---- Commands ----

std::string CCommandPromptCtrl::SelectedText() const {
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    // The selection's end is the caret and may lie before its start, so the two are put in order
    // before the length is taken.
    const int from = std::min(m_edit.SelectionStart(), m_edit.SelectionEnd());
    const int to = std::max(m_edit.SelectionStart(), m_edit.SelectionEnd());
    return m_edit.Text().substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

// Holds the lock from reading to deleting, so program output cannot come between them and the text
// returned is the text removed. Like the other commands down to Undo it does not call NotifyView;
// showing the change is left to the caller.
std::string CCommandPromptCtrl::Cut() {
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    std::string text = SelectedText();
    if (!text.empty()) m_edit.ReplaceSelection({});
    return text;
}

void CCommandPromptCtrl::Paste(std::string_view text) {
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    m_edit.ReplaceSelection(text);
}

void CCommandPromptCtrl::SelectAll() {
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    m_edit.SetSelection(0, static_cast<int>(m_edit.Text().size()));
}

void CCommandPromptCtrl::ClearAll() {
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    m_edit.Clear();
}

bool CCommandPromptCtrl::CanUndo() const {
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    return m_edit.CanUndo();
}

void CCommandPromptCtrl::Undo() {
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    m_edit.Undo();
}

// Does the keys that OnKeyDown answered with Default. Movement works out a target position and
// sets the selection at the end; Delete edits and returns early, and an unknown key leaves the
// selection as it was.
void CCommandPromptCtrl::DefaultKeyDown(int virtualKey, bool shift) {
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    const int size = static_cast<int>(m_edit.Text().size());
    const int caret = m_edit.Caret();
    const int line = m_edit.CaretLine();
    const int lineStart = m_edit.LineIndex(line);
    const int lineEnd = lineStart + m_edit.LineLength(line);
    int to = caret;
    switch (virtualKey) {
        case kVkLeft:
            // A line end is CRLF: one step over both.
            to = caret == lineStart && caret >= 2 ? caret - 2 : std::max(0, caret - 1);
            break;
        // The same step forwards: in "ab\r\ncd" the caret goes from 2 to 4, never between the two
        // characters of the line end.
        case kVkRight: to = caret == lineEnd && caret + 2 <= size ? caret + 2 : std::min(size, caret + 1); break;
        case kVkHome: to = lineStart; break;
        case kVkEnd: to = lineEnd; break;
        case kVkDown:
            if (line + 1 < m_edit.LineCount()) {
                const int next = m_edit.LineIndex(line + 1);
                // Keeps the column but stops at the end of a shorter line. In "abcdef\r\nxy" the
                // caret at 5 goes to 8 + min(5, 2) = 10. On the last line the caret stays where it
                // is.
                to = next + std::min(caret - lineStart, m_edit.LineLength(line + 1));
            }
            break;
        case kVkDelete:
            if (m_edit.SelectionStart() == m_edit.SelectionEnd()) {
                if (caret >= size) return;
                // At a line's end both characters of the CRLF are selected, so Delete joins the
                // lines and leaves no half line end behind.
                m_edit.SetSelection(caret, caret == lineEnd && caret + 2 <= size ? caret + 2 : caret + 1);
            }
            m_edit.ReplaceSelection({});
            return;
        default: return;
    }
    // With Shift the start stays put and only the caret end moves, which grows or shrinks the
    // selection; without it the selection collapses at the target.
    m_edit.SetSelection(shift ? m_edit.SelectionStart() : to, to);
}

// ---- Typing ----

void CCommandPromptCtrl::OnChar(int character) {
    // Set when the auto-completion popup took the key: the character of that same key must not be
    // typed as well.
    if (m_swallowNext) {
        m_swallowNext = false;
        return;
    }
    if (m_running.load()) {
        if (character == kCtrlE) {
            StopRun();
        } else {
            // Stored only while the slot is 0, so the first key waits until the program reads it
            // and keys typed meanwhile are dropped. No edit lock is taken on this path.
            int none = 0;
            m_pendingKey.compare_exchange_strong(none, character);
        }
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    if (character == kCtrlBackspace) {
        DeleteWordBeforeCaret();
        return;
    }
    const int line = m_edit.CaretLine();
    const int lineStart = m_edit.LineIndex(line);
    const int lineEnd = lineStart + m_edit.LineLength(line);
    // Backspace at a line's start does nothing without a selection, so it cannot join the line to
    // the one above.
    if (character == kVkBack && m_edit.Caret() == lineStart && m_edit.SelectionStart() == m_edit.Caret()) return;
    if (character == kVkBack) {
        if (m_edit.SelectionStart() == m_edit.SelectionEnd()) m_edit.SetSelection(m_edit.Caret() - 1, m_edit.Caret());
        m_edit.ReplaceSelection({});
        return;
    }
    if (m_overType) {
        // A full stop is inserted even in overtype: with the caret after "ab" in "abcd" the line
        // becomes "ab.cd".
        if (character == '.') {
            m_edit.ReplaceSelection(".");
            return;
        }
        // Return in overtype adds a line end only on the last line; elsewhere it just steps to the
        // next line. Either way the caret ends on the line after the one to run, as
        // RunLineBeforeCaret expects.
        if (character == kVkReturn) {
            if (line == m_edit.LineCount() - 1) {
                const int end = static_cast<int>(m_edit.Text().size());
                m_edit.SetSelection(end, end);
                m_edit.ReplaceSelection("\r\n");
            } else {
                const int next = m_edit.LineIndex(line + 1);
                m_edit.SetSelection(next, next);
            }
            RunLineBeforeCaret();
            return;
        }
        const char c = static_cast<char>(character);
        // Selecting the character to the right makes the replacement overwrite it. At the line's
        // end nothing is selected, so the character is added and the CRLF is kept; an existing
        // selection is replaced as a whole.
        if (m_edit.SelectionStart() == m_edit.SelectionEnd() && m_edit.Caret() < lineEnd)
            m_edit.SetSelection(m_edit.Caret(), m_edit.Caret() + 1);
        m_edit.ReplaceSelection(std::string_view(&c, 1));
        return;
    }
    // Typing leaves the history: -1 stands before the newest entry, so the next Up begins there
    // again.
    m_historyPosition = -1;
    if (character == kVkReturn) {
        // The caret goes to the line's end first, so Return pressed in the middle of a line does
        // not split it and the whole line runs.
        m_edit.SetSelection(lineEnd, lineEnd);
        m_edit.ReplaceSelection("\r\n");
        RunLineBeforeCaret();
        return;
    }
    const char c = static_cast<char>(character);
    m_edit.ReplaceSelection(std::string_view(&c, 1));
}

// Removes the selection, then white space before the caret, then one run of characters of a single
// class, never passing the line's start. "VR(10)  " loses its two spaces and the ")" and becomes
// "VR(10". The caller holds m_editLock.
void CCommandPromptCtrl::DeleteWordBeforeCaret() {
    m_edit.ReplaceSelection({});
    const std::string text = m_edit.Text();
    const int lineStart = m_edit.LineIndex(m_edit.CaretLine());
    int at = m_edit.Caret();
    while (at > lineStart && WordClass(text[static_cast<size_t>(at - 1)]) == 0) --at;
    if (at > lineStart) {
        const int cls = WordClass(text[static_cast<size_t>(at - 1)]);
        while (at > lineStart && WordClass(text[static_cast<size_t>(at - 1)]) == cls) --at;
    }
    if (at == m_edit.Caret()) return;
    m_edit.SetSelection(at, m_edit.Caret());
    m_edit.ReplaceSelection({});
}

void CCommandPromptCtrl::RunLineBeforeCaret() {
    // The caller has already moved the caret past the line end, so the line to run is the one
    // above.
    const int line = m_edit.CaretLine() - 1;
    if (line < 0) return;
    std::string text = m_edit.LineText(line);
    // The cut comes before the history and the compiler, so a recalled line is the same as the one
    // that ran.
    if (text.size() > static_cast<size_t>(kMaxLine)) text.resize(kMaxLine);
    if (text.empty()) return;
    AddToHistory(text);
    CompileAndRun(text);
}

// Slot 0 is the newest. A line equal to it is not stored again, and the move starts at the older
// end so that no entry is overwritten before it has been copied.
void CCommandPromptCtrl::AddToHistory(const std::string& line) {
    if (line == m_history[0]) return;
    for (int i = kHistorySlots - 2; i > 0; --i) m_history[static_cast<size_t>(i)] = m_history[static_cast<size_t>(i - 1)];
    m_history[0] = line;
}

void CCommandPromptCtrl::ReplaceCaretLine(const std::string& text) {
    const int line = m_edit.CaretLine();
    const int start = m_edit.LineIndex(line);
    // The selection leaves out the line's CRLF, so the lines below stay separate.
    m_edit.SetSelection(start, start + m_edit.LineLength(line));
    m_edit.ReplaceSelection(text);
}

PromptKey CCommandPromptCtrl::OnKeyDown(int virtualKey, int character, PromptKeyState state) {
    // The character of a key taken before comes before the next key goes down, or never (the
    // window passes no character for a key taken): it must not eat this key's character.
    m_swallowNext = false;
    if (m_running.load()) return PromptKey::Ignored;
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    const AutoCompleteKey key = MakeAutoCompleteKey(virtualKey, character, state.ctrl);
    // The popup is asked before the history and the macros, so a key it takes does nothing else.
    if (m_popup.OnKeyDown(key, m_edit, m_compiler.Get(), m_edit.Caret(), 0)) {
        m_swallowNext = true;
        return PromptKey::Taken;
    }
    if (virtualKey == kVkUp) {
        // An empty slot ends the walk. With "b" and "a" stored, newest first, Up from -1 shows "b"
        // at 0, then "a" at 1, and a further Up changes nothing but is still taken.
        if (m_historyPosition <= kHistorySlots - 2 &&
            !m_history[static_cast<size_t>(m_historyPosition + 1)].empty()) {
            ++m_historyPosition;
            ReplaceCaretLine(m_history[static_cast<size_t>(m_historyPosition)]);
        }
        return PromptKey::Taken;
    }
    if (virtualKey == kVkDown && m_historyPosition >= 0) {
        --m_historyPosition;
        // Going below the newest entry returns to -1 and empties the line; the text typed before
        // the first Up is not kept.
        ReplaceCaretLine(m_historyPosition >= 0 ? m_history[static_cast<size_t>(m_historyPosition)] : std::string());
        return PromptKey::Taken;
    }
    if (virtualKey == kVkEscape) return PromptKey::Taken;
    // Left is held at the line's start, the same limit that Backspace has in OnChar.
    if (virtualKey == kVkLeft && m_edit.Caret() == m_edit.LineIndex(m_edit.CaretLine())) return PromptKey::Taken;
    return CheckMacroKey(virtualKey, character, state) ? PromptKey::Taken : PromptKey::Default;
}

PromptKey CCommandPromptCtrl::OnSysKeyDown(int virtualKey, int character, PromptKeyState state) {
    if (m_running.load()) return PromptKey::Ignored;
    return CheckMacroKey(virtualKey, character, state) ? PromptKey::Taken : PromptKey::Default;
}

// Runs the first macro that matches, so of two with the same hot key the lower number wins. True
// means that the key was used, even if the macro's code did not compile.
bool CCommandPromptCtrl::CheckMacroKey(int virtualKey, int character, PromptKeyState state) {
    if (m_running.load()) return false;
    for (int n = 1; n <= kMacroCount; ++n) {
        const CHotKey& macro = m_macros[n - 1];
        if (!macro.Matches(virtualKey, character, state.shift, state.ctrl, state.alt)) continue;
        char heading[64];
        if (macro.executeCode) {
            std::snprintf(heading, sizeof heading, "Executing Macro %d...\r\n", n);
            WriteAtCaret(heading);
            CompileAndRun(macro.code);
        } else {
            WriteAtCaret("Executing Macro " + std::to_string(n) + " : (" + macro.file + ")...\r\n");
            std::ifstream file(macro.file, std::ios::binary);
            // A file that cannot be opened gives an empty text, which is compiled and run like any
            // other.
            const std::string text = file ? std::string(std::istreambuf_iterator<char>(file), {}) : std::string();
            CompileAndRun(text);
        }
        return true;
    }
    return false;
}

// ---- Compiler and controller ----

uint16_t CCommandPromptCtrl::setCompiler(int version) {
    m_compiler.Reset();
    if (version == 0) return 0;
    // Version 1 is taken as 13; other numbers are looked up as they are. Version 0 has already
    // returned with no compiler, after which CompileAndRun only writes a message.
    return CreateCompilerByVersion(version == 1 ? kCompilerVersion13 : version, &m_compiler);
}

// Only a missing compiler gives a status other than 0. When the platform or the table is refused
// the answer is still 0, and the empty program that follows a loaded table is not run.
uint16_t CCommandPromptCtrl::setSymbolTable(std::string_view table) {
    if (!m_compiler) return kErrCompilerNotRegistered;
    if (FAILED(m_compiler->put_Platform(kHostPlatform))) return 0;
    if (FAILED(m_compiler->LoadSymbolTable(com::Bstr(table).Get()))) return 0;
    CompileAndRun({});
    return 0;
}

uint16_t CCommandPromptCtrl::setVornController(IUnknown* controller) {
    CVornClientOleControl::setVornController(DispatchOf(controller).Get());
    return AttachCompiler();
}

// Replaces the compiler by version 13, then asks the controller for the path of its symbol table.
// Without a controller, or without a usable file, the built-in symbols are loaded instead, so
// plain statements can still be compiled.
uint16_t CCommandPromptCtrl::AttachCompiler() {
    if (const uint16_t failed = setCompiler(kCompilerVersion13)) return failed;
    IDispatch* controller = GetController();
    if (controller == nullptr) return LoadBuiltInSymbolsOnly();
    com::Variant text{std::string_view()};
    VARIANT byRef;
    VariantInit(&byRef);
    // The method hands the path back through this argument: a by-reference variant that points at
    // text, which therefore has to outlive the call.
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &text;
    const VARIANT args[] = {com::Variant(false), byRef};
    com::CallError error;
    const HRESULT hr =
        com::CallMethod(controller, kDispidGetSymbolTableForController, com::CallArgs(args, 2), nullptr, &error);
    std::string table;
    if (SUCCEEDED(hr) && text.vt == VT_BSTR) table = std::string(com::BstrView(text.bstrVal));
    // Stays empty only when the call succeeded and named an existing regular file; otherwise it
    // holds the reason for the message and leads to the fallback.
    std::string why;
    if (FAILED(hr)) {
        // The control raises its own error code with its text; any other failure by its result.
        char code[24];
        if (error.wCode != 0) std::snprintf(code, sizeof code, "error %u", static_cast<unsigned>(error.wCode));
        else std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        if (error.wCode == host::kErrPortNotOpen) {
            // The code's own text speaks of a serial port, whatever the link.
            why = std::string("the link to the controller is not open, or its hardware (or device driver) is not "
                              "present (") + code + ")";
        } else if (!error.description.empty()) {
            why = error.description + " (" + code + ")";
        } else {
            why = error.wCode != 0 ? std::string(code) : com::ErrorMessage(hr) + " (" + code + ")";
        }
    } else if (table.empty()) {
        why = "the controller named no file";
    } else if (std::error_code ec; !std::filesystem::is_regular_file(table, ec)) {
        why = "\"" + table + "\" is missing";
    }
    if (why.empty()) return setSymbolTable(table);
    WriteAtCaret("The controller's symbol table could not be uploaded: " + why +
                 ".\r\nIts keywords are unknown here; plain statements run.\r\n");
    return LoadBuiltInSymbolsOnly();
}

uint16_t CCommandPromptCtrl::LoadBuiltInSymbolsOnly() {
    // An empty table file stands in for the controller's. It is deleted right after setSymbolTable
    // returns, so it must have been read by then; if it cannot be created, an empty path is
    // passed.
    std::optional<sys::TempFile> empty = sys::CreateTempFile("symbols", ".stb");
    if (!empty) return setSymbolTable({});
    empty->fd = {};
    const uint16_t result = setSymbolTable(empty->path.string());
    RemoveFile(empty->path.string());
    return result;
}

// The result of the link call is not looked at here or in the three methods below: the caller
// receives AttachCompiler's status. The link comes first because AttachCompiler asks the
// controller for its symbols.
uint16_t CCommandPromptCtrl::SetEthernetControllerLink(std::string_view address) {
    CreateOwnController();
    if (IDispatch* controller = GetController()) {
        const com::Variant args[] = {com::Variant(address)};
        com::CallMethod(controller, kDispidSetEthernetControllerLink, args);
    }
    return AttachCompiler();
}

uint16_t CCommandPromptCtrl::setPCIControllerLink(int16_t controllerType, int16_t node, int16_t card) {
    CreateOwnController();
    IDispatch* controller = GetController();
    // Types 9 and 29 each have their own link method. For another type no link is made, but the
    // controller is still created and the compiler attached.
    const DISPID link = controllerType == 9 ? kDispidSetTavrixPCIFastLink
                        : controllerType == 29 ? kDispidSetTavrixPCI2FastLink : 0;
    if (controller && link != 0) {
        const com::Variant args[] = {com::Variant(node), com::Variant(card)};
        com::CallMethod(controller, link, args);
    }
    return AttachCompiler();
}

uint16_t CCommandPromptCtrl::SetSerialControllerLink(int16_t controllerType, int16_t node, int16_t port, int32_t speed,
                                                     bool openPort) {
    CreateOwnController();
    if (IDispatch* controller = GetController()) {
        const com::Variant args[] = {com::Variant(controllerType), com::Variant(node), com::Variant(port),
                                     com::Variant(static_cast<LONG>(speed)), com::Variant(openPort)};
        com::CallMethod(controller, kDispidSetSerialControllerLink, args);
    }
    return AttachCompiler();
}

uint16_t CCommandPromptCtrl::SetUSBControllerLink(int16_t node) {
    CreateOwnController();
    if (IDispatch* controller = GetController()) {
        const com::Variant args[] = {com::Variant(node)};
        com::CallMethod(controller, kDispidSetUSBControllerLink, args);
    }
    return AttachCompiler();
}

// Tries four sources in turn: the popup's chosen entry, the selection, the run of characters
// around the caret and, with the caret at the end of the text, the last expression.
std::string CCommandPromptCtrl::getContextKeyword() {
    std::string word = m_popup.SelectedText();
    if (!word.empty()) return word;
    std::lock_guard<std::recursive_mutex> hold(m_editLock);
    const std::string text = m_edit.Text();
    const int from = std::min(m_edit.SelectionStart(), m_edit.SelectionEnd());
    const int to = std::max(m_edit.SelectionStart(), m_edit.SelectionEnd());
    if (from != to) return text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    const int caret = m_edit.Caret();
    if (caret < static_cast<int>(text.size())) {
        // Only letters and digits count here, and the run takes neighbours of the same kind as the
        // character at the caret: on the "V" of "MOVE(100)" it gives "MOVE", on the "(" just "(".
        auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
        const bool cls = isWord(text[static_cast<size_t>(caret)]);
        int start = caret, end = caret;
        while (start > 0 && isWord(text[static_cast<size_t>(start - 1)]) == cls) --start;
        while (end < static_cast<int>(text.size()) && isWord(text[static_cast<size_t>(end)]) == cls) ++end;
        word = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        if (!word.empty()) return word;
    }
    // Trailing spaces are skipped, then the expression is followed backwards: "x = axis.pos  "
    // gives "axis.pos". Text ending in some other character, such as ")", gives an empty word.
    size_t end = text.find_last_not_of(' ');
    if (end == std::string::npos) return {};
    size_t start = end + 1;
    auto inExpression = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':'; };
    while (start > 0 && inExpression(text[start - 1])) --start;
    return text.substr(start, end + 1 - start);
}

// ---- Running ----

void CCommandPromptCtrl::CompileAndRun(std::string_view text) {
    if (!m_compiler) {
        WriteAtCaret("Compiler version not set\r\n");
        return;
    }
    if (m_running.load()) return;
    // The machine is one per process: a second prompt waits for the first one's run to end.
    if (!CHostMachine::Instance().TryClaim(this)) {
        WriteAtCaret("Another command prompt is running a program\r\n");
        return;
    }
    // A finished worker stays joinable until it is joined, and assigning a new std::thread over a
    // joinable one would end the process. As m_running is false, it is at most in the last lines
    // of FinishRun.
    if (m_worker.joinable()) m_worker.join();
    m_running.store(true);
    // Every early exit from here on must go through this: it deletes the program file, lowers
    // m_running and gives the machine back. Skipping it would leave the prompt ignoring keys and
    // other prompts locked out.
    auto fail = [&](std::string_view message, const std::string& path) {
        if (!message.empty()) WriteAtCaret(message);
        if (!path.empty()) RemoveFile(path);
        m_running.store(false);
        CHostMachine::Instance().Release(this);
    };
    std::optional<sys::TempFile> file = sys::CreateTempFile("tmp");
    if (!file) return fail("Error " + std::to_string(kErrProgramFile) + ": " + HostMachineErrorText(kErrProgramFile) + "\r\n", {});
    const std::string path = file->path.string();
    // The descriptor is given up first, as the compiler writes the program by path.
    file->fd = {};
    if (FAILED(m_compiler->put_Platform(kHostPlatform))) return fail("Unrecognised platform code\r\n", path);
    if (FAILED(m_compiler->Compile(VARIANT_TRUE, com::Bstr(text).Get(), com::Bstr(path).Get())))
        return fail("Compiler method failed\r\n", path);
    bool errors = false;
    LONG count = 0;
    m_compiler->get_DiagnosticCount(&count);
    // A compile call that succeeds can still carry errors, so the diagnostics decide. Those that
    // are not errors are passed over without a message; each error is written, and one is enough
    // to prevent the run.
    for (LONG i = 0; i < count; ++i) {
        com::ComPtr<IMTDiagnostic> diagnostic;
        if (FAILED(m_compiler->get_Diagnostic(i, diagnostic.ReleaseAndGetAddressOf())) || !diagnostic) continue;
        VARIANT_BOOL isError = VARIANT_FALSE;
        if (FAILED(diagnostic->get_IsError(&isError)) || isError == VARIANT_FALSE) continue;
        std::string line;
        LONG code = 0;
        if (SUCCEEDED(diagnostic->get_Code(&code))) line = "Error " + std::to_string(code) + ": ";
        com::Bstr message;
        diagnostic->get_Text(message.ReleaseAndGetAddressOf());
        WriteAtCaret(line + message.Str() + "\r\n");
        errors = true;
    }
    if (errors) return fail({}, path);
    // The worker's controller: every call carried to this thread when it has an apartment.
    com::ComPtr<IDispatch> controller;
    if (IDispatch* attached = GetController()) {
        if (m_owner) {
            com::MarshalDispatch(attached, m_owner, controller.ReleaseAndGetAddressOf());
        } else {
            controller = attached;
        }
    }
    // From here the program file and the end of the run belong to the worker: RunWorker deletes
    // the file and FinishRun lowers m_running.
    m_worker = std::thread(&CCommandPromptCtrl::RunWorker, this, path, std::move(controller));
}

void CCommandPromptCtrl::RunWorker(std::string path, com::ComPtr<IDispatch> controller) {
    CHostMachine::Instance().RunProgram(path, controller.Get(), *m_link);
    // Dropped before FinishRun, because the owner may stop pumping once m_running is false and a
    // marshalled reference may need that thread for its release.
    controller.Reset();
    RemoveFile(path);
    FinishRun();
}

// The machine is released before m_running falls; the other way round, a new run could start in
// between and lose its claim to this release. Wake comes after the flag has changed, so that a
// pump waiting in WaitForRun tests it again.
void CCommandPromptCtrl::FinishRun() {
    CHostMachine::Instance().Release(this);
    m_running.store(false);
    NotifyView();
    if (m_owner) m_owner->Wake();
}

// Only asks for the end and returns at once; WaitForRun does the waiting.
void CCommandPromptCtrl::StopRun() {
    if (m_running.load()) CHostMachine::Instance().StopRun();
}

void CCommandPromptCtrl::WaitForRun() {
    // The worker's output and controller calls are carried to the owner's thread, so a plain join
    // there would leave both threads waiting for each other. Pumping serves those calls until
    // m_running falls; the join then covers the worker's last steps.
    if (m_owner && m_owner->IsOwnerThread()) m_owner->PumpUntil([this] { return !m_running.load(); });
    if (m_worker.joinable()) m_worker.join();
}

}  // namespace vm::vorn
