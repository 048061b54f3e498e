#pragma once
// A text window in memory and a typist that presses keys in it the way a user does: each key goes
// to auto-completion first and, unless it is consumed, does what an edit window does with it.
#include <string>
#include <string_view>

#include "VornControls/autocomplete/AutoComplete.h"

namespace vm::vorn::testing {

class MemoryTextWindow : public CAutoCompleteTextWindow {
public:
    std::string text;
    int caret = 0;
    int selectionStart = 0;
    int replacements = 0;       // undoable replacements made
    bool tipWindowsFail = false;  // tip windows cannot be made

    std::string Text() const override { return text; }
    int Caret() const override { return caret; }
    void SetSelection(int start, int end) override;
    void ReplaceSelection(std::string_view replacement) override;
    bool CreateTipWindow(CAutoCompletePrompt& tip, std::unique_ptr<CPopupWindow>& window) override;
};

class Typist {
public:
    Typist(CAutoComplete& popup, MemoryTextWindow& window, IUnknown* compiler)
        : popup_(popup), window_(window), compiler_(compiler) {}

    // Types each character (Shift as needed is implied by the character); answers whether the last
    // key was consumed.
    bool Type(std::string_view characters);
    // A key without a character of its own (Tab, Enter, Backspace, arrows, F1, ...).
    bool Press(int virtualKey, bool ctrl = false);

private:
    bool Send(const AutoCompleteKey& key, bool types);
    CAutoComplete& popup_;
    MemoryTextWindow& window_;
    IUnknown* compiler_;
};

}  // namespace vm::vorn::testing
