/*
 * Follows one parameter tip while a call is being typed. OnKey works out the text that will stand
 * left of the caret, ParameterAtCaret turns it into a parameter number, and HighlightParameter
 * maps that number to a span of the declaration. Tips stack through parent_: when this one hides,
 * the one below is shown. finished_ records that the call is complete; OnKey does not clear it,
 * and from then on typed keys other than Tab, Space and '=' end the tip.
 */
#include "VornControls/autocomplete/AutoCompletePrompt.h"

#include <algorithm>

#include "platform/ui/KeyCodes.h"

namespace vm::vorn {

CAutoCompletePrompt::CAutoCompletePrompt(std::string word, std::string_view declaration, int callStart, int line,
                                         int tipsBelow, CAutoCompletePrompt* parent)
    : word_(std::move(word)),
      declaration_(SplitDeclaration(declaration)),
      callStart_(callStart),
      line_(line),
      tipsBelow_(tipsBelow),
      parent_(parent) {}

bool CAutoCompletePrompt::HighlightParameter(int n) {
    const ParameterSpan span = ParameterSpanOf(declaration_, n);
    if (span.Empty()) return false;
    const std::string& text = declaration_.text;
    const auto end = static_cast<std::size_t>(span.end);
    // A tip stacked on another refuses the part that ends at '=', and highlight_ keeps its old
    // span.
    if (parent_ && end < text.size() && text[end] == '=') return false;
    highlight_ = span;
    // The last parameter, or one that takes any number of arguments, ends the call.
    std::string_view from = std::string_view(text).substr(static_cast<std::size_t>(span.start));
    if (!from.empty() && from.front() == ' ') from.remove_prefix(1);
    if (end == text.size() || from.starts_with("...")) finished_ = true;
    return true;
}

void CAutoCompletePrompt::Show(bool visible) {
    visible_ = visible;
    if (window_) window_->Show(visible);
}

void CAutoCompletePrompt::HideAndShowBelow() {
    Show(false);
    if (parent_) parent_->Show(true);
}

// True means that the key leaves the call or gives no parameter to show; false comes only after a
// successful highlight. The text is taken as it stands before the key, which is why Backspace and
// Left both look at caret - 1 and a typed character is added to the copy.
bool CAutoCompletePrompt::OnKey(const AutoCompleteKey& key, std::string_view text, int caret) {
    const int length = static_cast<int>(text.size());
    caret = std::clamp(caret, 0, length);
    const int c = key.character;
    bool typed = false;  // the key types its character into the call
    int p = caret;
    switch (key.virtualKey) {
        case ui::kVkBack:
        case ui::kVkLeft:
            p = caret - 1;
            break;
        case ui::kVkEnd:
            p = length;
            break;
        case ui::kVkRight: {
            const std::string_view right = text.substr(static_cast<std::size_t>(caret));
            if (right.starts_with('\'') || right.starts_with(':') || right.starts_with("/*")) return true;
            p = caret + 1;
            break;
        }
        case ui::kVkReturn:
        case ui::kVkEscape:
        case ui::kVkPrior:
        case ui::kVkNext:
        case ui::kVkHome:
        case ui::kVkUp:
        case ui::kVkDown:
            return true;
        default:
            if (finished_ && key.virtualKey != ui::kVkTab && key.virtualKey != ui::kVkSpace && c != '=') return true;
            typed = true;
            break;
    }
    if (p <= callStart_) return true;

    std::string scanned(text.substr(0, static_cast<std::size_t>(std::min(p, length))));
    if (typed && c >= 32 && c < 127) scanned.push_back(static_cast<char>(c));
    const CallPosition at = ParameterAtCaret(scanned, word_);
    const bool typedEquals = typed && c == '=';
    int parameter = at.parameter;
    // For "f(a) = Long", an '=' typed after the closed call goes straight to parameter 3, " Long",
    // whatever number the scan gave.
    if (typedEquals && at.balanced) {
        const int afterEquals = ParameterAfterFirstEquals(declaration_);
        if (afterEquals >= 0) parameter = afterEquals;
    }
    if (at.balanced) finished_ = true;
    if (finished_) HideAndShowBelow();
    if (!HighlightParameter(parameter)) return true;
    const auto end = static_cast<std::size_t>(highlight_.end);
    if (end < declaration_.text.size() && declaration_.text[end] == '=') HideAndShowBelow();
    // This has to come after the two calls that may hide the tip, so that a typed '=' leaves it
    // visible.
    if (typedEquals) Show(true);
    if (typed && c == ')' && finished_) return true;
    if (window_) window_->Refresh();
    return false;
}

}  // namespace vm::vorn
