#pragma once
// The command prompt's auto-completion: its edit window's text, completions that replace the word
// at the caret, and no popups while the caret is inside a string literal.
#include "VornControls/autocomplete/AutoComplete.h"

namespace vm::vorn {

class CCommandPopup : public CAutoComplete {
public:
    std::string GetText(CAutoCompleteTextWindow& window) override;
    // The word at the caret is the last prefixLength characters when the caret ends the text, else
    // the letters, digits and "_" left of the caret; it is replaced together with the rest of the
    // name right of the caret, as one undoable step.
    int InsertCompletion(CAutoCompleteTextWindow& window, std::string_view completion, int prefixLength) override;
    bool OnKeyDown(const AutoCompleteKey& key, CAutoCompleteTextWindow& window, IUnknown* compiler, int caret,
                   int line) override;
};

}  // namespace vm::vorn
