#pragma once
// A call tip as a model: the declaration of the routine being called, split at its parameter
// boundaries, with the parameter the caret stands in highlighted. Tips nest (a call inside the
// arguments of another); each knows the tip below it, which it shows when it hides itself.
#include <memory>
#include <string>
#include <string_view>

#include "VornControls/autocomplete/AutoCompleteList.h"
#include "VornControls/autocomplete/AutoCompleteText.h"
#include "VornControls/autocomplete/PopupWindow.h"

namespace vm::vorn {

class CAutoCompletePrompt {
public:
    // Control identifier of the tip window.
    static constexpr int kControlId = 223;

    // callStart is the caret where the call was opened; parent the tip below (null for the first).
    CAutoCompletePrompt(std::string word, std::string_view declaration, int callStart, int line, int tipsBelow,
                        CAutoCompletePrompt* parent);

    const std::string& Word() const { return word_; }
    const TipDeclaration& Declaration() const { return declaration_; }
    // The text the tip shows.
    const std::string& Text() const { return declaration_.text; }
    int CallStart() const { return callStart_; }
    int Line() const { return line_; }
    int TipsBelow() const { return tipsBelow_; }
    CAutoCompletePrompt* Parent() const { return parent_; }
    ParameterSpan Highlight() const { return highlight_; }
    bool Finished() const { return finished_; }
    bool Visible() const { return visible_; }

    // Highlights parameter n; false (and the highlight kept) when it has no text, or, in a nested
    // tip, when it ends at "=".
    bool HighlightParameter(int n);

    // The tip's answer to a key typed in text with the caret at caret: true when it closes.
    bool OnKey(const AutoCompleteKey& key, std::string_view text, int caret);

    void Show(bool visible);
    void SetWindow(std::unique_ptr<CPopupWindow> window) { window_ = std::move(window); }
    CPopupWindow* Window() const { return window_.get(); }

private:
    void HideAndShowBelow();

    std::string word_;
    TipDeclaration declaration_;
    int callStart_ = 0;
    int line_ = 0;
    int tipsBelow_ = 0;
    CAutoCompletePrompt* parent_ = nullptr;
    ParameterSpan highlight_;
    bool finished_ = false;
    bool visible_ = true;
    std::unique_ptr<CPopupWindow> window_;
};

}  // namespace vm::vorn
