/*
 * Fits auto-completion to a command window: it decides which characters a chosen completion
 * replaces, and passes a key to the base class unless the window's text tests as inside a string
 * literal.
 */
#include "VornControls/autocomplete/CommandPopup.h"

#include <algorithm>

namespace vm::vorn {

std::string CCommandPopup::GetText(CAutoCompleteTextWindow& window) { return window.Text(); }

int CCommandPopup::InsertCompletion(CAutoCompleteTextWindow& window, std::string_view completion, int prefixLength) {
    const std::string text = window.Text();
    const int length = static_cast<int>(text.size());
    const int caret = std::clamp(window.Caret(), 0, length);
    int start = caret;
    int end = caret;
    // At the end of the text prefixLength alone sets the start: "x = Pri" with 3 gives 7 - 3 = 4.
    // Elsewhere it is ignored and the name around the caret is replaced.
    if (caret == length) {
        start = std::max(0, length - std::max(0, prefixLength));
    } else {
        while (start > 0 && IsNameChar(text[static_cast<std::size_t>(start - 1)])) --start;
        // The rest of the name goes too, but nothing after it: the text beyond is the user's.
        while (end < length && IsNameChar(text[static_cast<std::size_t>(end)])) ++end;
    }
    window.SetSelection(start, end);
    window.ScrollCaretIntoView();
    window.ReplaceSelection(completion);
    return window.Caret();
}

bool CCommandPopup::OnKeyDown(const AutoCompleteKey& key, CAutoCompleteTextWindow& window, IUnknown* compiler,
                              int caret, int line) {
    if (InsideStringLiteral(GetText(window))) return false;
    return CAutoComplete::OnKeyDown(key, window, compiler, caret, line);
}

}  // namespace vm::vorn
