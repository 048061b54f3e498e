#pragma once
// The prompt's edit window as text: lines separated by CRLF, a selection whose end is the caret,
// and the count of undoable steps. The view draws it; typing, history and program output change it.
#include <string>
#include <string_view>

#include "VornControls/autocomplete/AutoComplete.h"

namespace vm::vorn {

class CPromptEdit : public CAutoCompleteTextWindow {
public:
    // Lines kept by program output: more than this and a line feed drops the first line.
    static constexpr int kOutputLines = 100;

    std::string Text() const override { return m_text; }
    int Caret() const override { return m_end; }
    void SetSelection(int start, int end) override;
    void ReplaceSelection(std::string_view text) override;
    // The popups of auto-completion are made by the window that shows this text (none without).
    void SetPopupHost(CAutoCompleteTextWindow* host) { m_popupHost = host; }
    void ScrollCaretIntoView() override {
        if (m_popupHost) m_popupHost->ScrollCaretIntoView();
    }
    std::unique_ptr<CPopupWindow> CreateListWindow(CAutoCompleteList& list) override {
        return m_popupHost ? m_popupHost->CreateListWindow(list) : nullptr;
    }
    bool CreateTipWindow(CAutoCompletePrompt& tip, std::unique_ptr<CPopupWindow>& window) override {
        if (m_popupHost) return m_popupHost->CreateTipWindow(tip, window);
        window.reset();
        return true;
    }

    int SelectionStart() const { return m_start; }
    int SelectionEnd() const { return m_end; }
    int UndoSteps() const { return m_undoSteps; }
    // One level of undo, as an edit window has: the last replacement is taken back, and taking
    // it back is itself undone by the next Undo.
    bool CanUndo() const { return m_canUndo; }
    void Undo();
    int LineCount() const;
    int LineFromChar(int position) const;
    int LineIndex(int line) const;
    int LineLength(int line) const;
    std::string LineText(int line) const;
    int CaretLine() const { return LineFromChar(m_end); }

    // One character of a program's output: line feed opens a line after the caret's line,
    // carriage return goes to the line's start (*crPending set), backspace one place left, and
    // any other character overwrites the one right of the caret.
    void OutputCharacter(char c, bool* crPending);
    // Selects everything and deletes it.
    void Clear();

private:
    std::string m_text;
    int m_start = 0;
    int m_end = 0;
    int m_undoSteps = 0;
    // The last replacement: where it was, the text it removed and the length it inserted.
    bool m_canUndo = false;
    int m_undoAt = 0;
    std::string m_undoRemoved;
    int m_undoInserted = 0;
    CAutoCompleteTextWindow* m_popupHost = nullptr;
};

}  // namespace vm::vorn
