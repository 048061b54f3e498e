#pragma once
// Auto-completion over a text window: every key press is offered to it first. It asks the compiler
// object which names can complete the word at the caret and shows them in a list, and shows the
// declaration of a routine while its call is typed, in a stack of call tips. The windows are made
// through the text window, so the whole behaviour runs headless against a test window.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VornControls/autocomplete/AutoCompleteList.h"
#include "VornControls/autocomplete/AutoCompletePrompt.h"
#include "VornControls/autocomplete/PopupsSetting.h"
#include "platform/com/Unknown.h"

namespace vm::vorn {

// The text window auto-completion works in. Positions are byte offsets into Text().
class CAutoCompleteTextWindow {
public:
    virtual ~CAutoCompleteTextWindow() = default;
    virtual std::string Text() const = 0;
    virtual int Caret() const = 0;
    virtual void SetSelection(int start, int end) = 0;
    // Replaces the selection, as one step the user can undo, and leaves the caret after it.
    virtual void ReplaceSelection(std::string_view text) = 0;
    virtual void ScrollCaretIntoView() {}
    // The windows of the popups, parented to this window. A window without them (a test) shows
    // nothing; a tip window that cannot be made answers false.
    virtual std::unique_ptr<CPopupWindow> CreateListWindow(CAutoCompleteList&) { return nullptr; }
    virtual bool CreateTipWindow(CAutoCompletePrompt&, std::unique_ptr<CPopupWindow>& window) {
        window.reset();
        return true;
    }
};

class CAutoComplete {
public:
    // Reads the Popups value from the registry (as every new auto-completion does).
    CAutoComplete();
    virtual ~CAutoComplete();
    CAutoComplete(const CAutoComplete&) = delete;
    CAutoComplete& operator=(const CAutoComplete&) = delete;

    // The window's whole text.
    virtual std::string GetText(CAutoCompleteTextWindow& window) = 0;
    // Replaces the word at the caret (prefixLength characters of it typed) with completion and
    // answers the new caret.
    virtual int InsertCompletion(CAutoCompleteTextWindow& window, std::string_view completion, int prefixLength) = 0;

    // A key press before the window sees it; true when the key is consumed (the window then drops
    // the key and its character). line is the source line the caret is on (0 in a one-line text).
    virtual bool OnKeyDown(const AutoCompleteKey& key, CAutoCompleteTextWindow& window, IUnknown* compiler, int caret,
                           int line);

    void CloseList();
    void CloseTip();      // the newest
    void CloseAllTips();
    // The list's selected entry, else its focus entry, else empty.
    std::string SelectedText() const;

    const CAutoCompleteList* List() const { return list_.get(); }
    CAutoCompleteList* List() { return list_.get(); }
    int TipCount() const { return static_cast<int>(tips_.size()); }
    const CAutoCompletePrompt* NewestTip() const { return tips_.empty() ? nullptr : tips_.back().get(); }
    const CAutoCompletePrompt* Tip(int index) const { return tips_.at(static_cast<std::size_t>(index)).get(); }

    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }
    // Whether a kind of popup (kPopupsKeywordList, kPopupsMemberList, kPopupsCallTips) appears.
    bool PopupEnabled(uint32_t bit) const { return enabled_ && (PopupsValue() & bit) != 0; }

private:
    bool OpenList(const AutoCompleteKey& key, CAutoCompleteTextWindow& window, IUnknown* compiler, std::string word,
                  int line);
    void OpenTip(const AutoCompleteKey& key, CAutoCompleteTextWindow& window, IUnknown* compiler, std::string word,
                 int caret, int line);
    void ShowNewestTip(bool visible);

    std::unique_ptr<CAutoCompleteList> list_;
    std::vector<std::unique_ptr<CAutoCompletePrompt>> tips_;
    bool enabled_ = true;
};

}  // namespace vm::vorn
