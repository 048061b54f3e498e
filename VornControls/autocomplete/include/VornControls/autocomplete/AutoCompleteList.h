#pragma once
// The list of completions under the caret, as a model: its rows (in the compiler's order, or
// sorted by name), the selected and the focus row, the prefix typed so far, and the answers to
// the keys the user presses while it is open. The window that draws it (AutoCompleteViews.h)
// reads the model and reports clicks back.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VornControls/autocomplete/AutoCompleteText.h"
#include "VornControls/autocomplete/PopupWindow.h"

namespace vm::vorn {

// What a key does to the open list.
enum class ListAnswer { Stay, Close, InsertAndClose };
struct ListKeyResult {
    ListAnswer answer = ListAnswer::Stay;
    bool consumed = false;
};

// A key as auto-completion sees it: its virtual-key number, its character (the key's translation,
// else the virtual-key number itself), and the state of the keys it looks at.
struct AutoCompleteKey {
    int virtualKey = 0;
    int character = 0;
    bool ctrl = false;
    bool downHeld = false;         // the Down key is held
    bool f1DownOrToggled = false;  // the F1 key is held or toggled
};

// The key as it is pressed: the character is the translation, or the virtual-key number when the
// key has none (so Down, 40, reads as "(").
AutoCompleteKey MakeAutoCompleteKey(int virtualKey, int translation, bool ctrl);

class CAutoCompleteList {
public:
    // Control identifier of the list window.
    static constexpr int kControlId = 222;
    // Rows shown at most.
    static constexpr int kMaxVisibleRows = 10;

    // Rows from the answer in its order; sorted by name unless every entry is an event or the
    // rows are in order already.
    CAutoCompleteList(std::vector<SymbolEntry> entries, std::string prefix);

    int RowCount() const { return static_cast<int>(rows_.size()); }
    const SymbolEntry& Row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    bool Sorted() const { return sorted_; }
    int Selected() const { return selected_; }
    int Focus() const { return focus_; }
    const std::string& Prefix() const { return prefix_; }
    int OpeningPrefixLength() const { return openingLength_; }
    int LongestName() const { return longest_; }
    bool AnyNameHasSpace() const { return anySpace_; }

    // Selects a row (-1 none); the focus follows a selection.
    void Select(int row);
    // The selected entry, else the focus entry, else empty.
    std::string SelectedText() const;

    // The list's answer to a key; pageRows is the number of rows a page holds.
    ListKeyResult OnKey(const AutoCompleteKey& key, int pageRows = kMaxVisibleRows);

    // The window that shows the list (none in a headless model).
    void SetWindow(std::unique_ptr<CPopupWindow> window) { window_ = std::move(window); }
    CPopupWindow* Window() const { return window_.get(); }
    void Refresh() const {
        if (window_) window_->Refresh();
    }

private:
    void SelectFirstStartingWithPrefix();
    int Current() const { return selected_ >= 0 ? selected_ : focus_; }

    std::vector<SymbolEntry> rows_;
    std::string prefix_;
    int openingLength_ = 0;
    int longest_ = 0;
    bool anySpace_ = false;
    bool sorted_ = false;
    int selected_ = -1;
    int focus_ = -1;
    std::unique_ptr<CPopupWindow> window_;
};

}  // namespace vm::vorn
