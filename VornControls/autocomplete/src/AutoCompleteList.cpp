/*
 * Holds the rows of a completion list and decides, key by key, whether the list stays open, closes
 * or inserts its row. The constructor sorts the symbols and selects the first; after that OnKey
 * drives everything. Typing and erasing edit prefix_ and search again from the top, while the
 * arrow and page keys move the selection from where it stands. A failed search clears selected_
 * but leaves focus_, so the two can differ. Where the list stays open, Refresh runs after the
 * state has changed.
 */
#include "VornControls/autocomplete/AutoCompleteList.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/KeyCodes.h"

namespace vm::vorn {

namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

AutoCompleteKey MakeAutoCompleteKey(int virtualKey, int translation, bool ctrl) {
    AutoCompleteKey key;
    key.virtualKey = virtualKey;
    // A key without a translation is judged by its virtual key code instead.
    key.character = translation != 0 ? translation : virtualKey;
    key.ctrl = ctrl;
    key.downHeld = virtualKey == ui::kVkDown;
    key.f1DownOrToggled = virtualKey == ui::kVkF1;
    return key;
}

// openingLength_ is read from prefix_ after the move, which works only while prefix_ is declared
// before it, since members are initialised in declaration order. Rows that are all events, or
// already in order, keep the order given; otherwise a stable sort keeps names that compare equal
// in their given order.
CAutoCompleteList::CAutoCompleteList(std::vector<SymbolEntry> entries, std::string prefix)
    : rows_(std::move(entries)), prefix_(std::move(prefix)), openingLength_(static_cast<int>(prefix_.size())) {
    bool allEvents = true;
    bool inOrder = true;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        longest_ = std::max(longest_, static_cast<int>(rows_[i].name.size()));
        anySpace_ = anySpace_ || rows_[i].name.find(' ') != std::string::npos;
        allEvents = allEvents && rows_[i].kind == kKindEvent;
        if (i > 0 && CompareNames(rows_[i].name, rows_[i - 1].name) < 0) inOrder = false;
    }
    if (!allEvents && !inOrder) {
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const SymbolEntry& a, const SymbolEntry& b) { return CompareNames(a.name, b.name) < 0; });
        sorted_ = true;
    }
    if (!rows_.empty()) Select(0);
}

void CAutoCompleteList::Select(int row) {
    if (row >= RowCount()) row = RowCount() - 1;
    selected_ = row < 0 ? -1 : row;
    // With no row selected focus_ stays put, so the widget can still frame the row that was
    // selected last.
    if (selected_ >= 0) focus_ = selected_;
}

std::string CAutoCompleteList::SelectedText() const {
    const int row = Current();
    return row >= 0 && row < RowCount() ? rows_[static_cast<std::size_t>(row)].name : std::string();
}

// An empty prefix matches the first row.
void CAutoCompleteList::SelectFirstStartingWithPrefix() {
    for (int i = 0; i < RowCount(); ++i) {
        if (StartsWithIgnoringCase(rows_[static_cast<std::size_t>(i)].name, prefix_)) {
            Select(i);
            return;
        }
    }
    selected_ = -1;  // the focus stays where it was
}

ListKeyResult CAutoCompleteList::OnKey(const AutoCompleteKey& key, int pageRows) {
    const bool selected = selected_ >= 0;
    const ListAnswer insertOrClose = selected ? ListAnswer::InsertAndClose : ListAnswer::Close;
    switch (key.virtualKey) {
        case ui::kVkBack:
            // If the list opened on "pr", a typed "i" can be erased again, but one more Backspace
            // would cut into the two opening characters and closes the list instead.
            if (key.ctrl || static_cast<int>(prefix_.size()) <= openingLength_) return {ListAnswer::Close, false};
            prefix_.pop_back();
            SelectFirstStartingWithPrefix();
            Refresh();
            return {ListAnswer::Stay, false};
        case ui::kVkTab:
            return {insertOrClose, selected};
        case ui::kVkReturn:
            return {selected || key.ctrl ? ListAnswer::InsertAndClose : ListAnswer::Close, key.ctrl};
        case ui::kVkSpace:
            // A space may be part of a name: with "End If" in the list and "end" typed, "end "
            // still matches and the list stays open. If no row matches, the space ends the word
            // and inserts the selected row.
            if (anySpace_) {
                const std::string joined = prefix_ + ' ';
                for (const SymbolEntry& row : rows_) {
                    if (StartsWithIgnoringCase(row.name, joined)) {
                        prefix_ = joined;
                        SelectFirstStartingWithPrefix();
                        Refresh();
                        return {ListAnswer::Stay, false};
                    }
                }
            }
            return {insertOrClose, false};
        case ui::kVkPrior:
        case ui::kVkNext: {
            const int step = std::max(1, pageRows);
            int row = key.ctrl ? (key.virtualKey == ui::kVkPrior ? 0 : RowCount() - 1)
                               : Current() + (key.virtualKey == ui::kVkPrior ? -step : step);
            // On an empty list the clamp gives 0, which Select turns into -1.
            Select(std::clamp(row, 0, std::max(0, RowCount() - 1)));
            Refresh();
            return {ListAnswer::Stay, true};
        }
        case ui::kVkUp:
        case ui::kVkDown: {
            const int current = Current();
            const int row = current < 0 ? 0 : current + (key.virtualKey == ui::kVkUp ? -1 : 1);
            Select(std::clamp(row, 0, std::max(0, RowCount() - 1)));
            Refresh();
            return {ListAnswer::Stay, true};
        }
        case ui::kVkF1:
            return {ListAnswer::Close, true};
        default:
            break;
    }
    const int c = key.character;
    if (c > 0 && c < 128 && std::string_view(".():=,").find(static_cast<char>(c)) != std::string_view::npos)
        return {insertOrClose, false};
    if (c > 0 && c < 128 && IsNameChar(static_cast<char>(c)) && !key.ctrl) {
        prefix_.push_back(static_cast<char>(c));
        SelectFirstStartingWithPrefix();
        Refresh();
        // No name is longer than longest_, so nothing is left to complete at that length: with a
        // longest name of 5 characters, the fifth one closes the list.
        return {static_cast<int>(prefix_.size()) >= longest_ ? ListAnswer::Close : ListAnswer::Stay, false};
    }
    return {ListAnswer::Close, false};
}

}  // namespace vm::vorn
