/*
 * Decides, key by key, whether to open, feed or close the completion list and the stack of call
 * tips. A key goes first to the tips, newest first, unless a list is open. An open list then takes
 * the key alone, and otherwise the key may open a tip or a list for the word at the caret. Names
 * and declarations come from the compiler object, and a query that gets no answer simply opens
 * nothing. The list and the newest tip share the screen: opening a list hides the tip, and closing
 * the list shows it again.
 */
#include "VornControls/autocomplete/AutoComplete.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "VornCompiler/MTCompilerInterfaces.h"
#include "platform/com/Bstr.h"
#include "platform/ui/KeyCodes.h"

namespace vm::vorn {

namespace {

// The size check must come first, because std::equal reads as many characters of b as a has.
// Letters are folded byte by byte, through unsigned char since tolower is undefined for negative
// values.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Keys that never open, move or close anything.
bool IsIgnoredKey(int vk) {
    switch (vk) {
        case ui::kVkCancel:
        case ui::kVkShift:
        case ui::kVkControl:
        case ui::kVkCapital:
        case ui::kVkInsert:
        case ui::kVkDelete:
        case ui::kVkLWin:
        case ui::kVkRWin:
        case ui::kVkApps:
        case 101:
        case ui::kVkNumLock:
        case ui::kVkScroll:
            return true;
        default:
            // F1 itself stays outside the range, because Ctrl with F1 forces a list open.
            return vk >= ui::kVkF1 + 1 && vk <= ui::kVkF1 + 23;  // F2 to F24
    }
}

// Appends the character as UTF-8, in one to three bytes, to match the byte offsets used for the
// text: 0xE9 becomes C3 A9.
void AppendCharacter(std::string& text, int c) {
    const auto u = static_cast<uint32_t>(c);
    if (u < 0x80) {
        text.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (u >> 6)));
        text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xE0 | ((u >> 12) & 0x0F)));
        text.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

// The compiler's interface of the moment; every query asks for it anew and lets it go after.
template <class Interface>
com::ComPtr<Interface> CompilerInterface(IUnknown* compiler) {
    // Stays null when there is no compiler or it lacks the interface, so each query tests it
    // before use.
    com::ComPtr<Interface> itf;
    if (compiler) compiler->QueryInterface(Interface::kIid, itf.ReleaseAndGetVoidAddress());
    return itf;
}

// A query is answered only with S_OK and a text that is not empty.
std::optional<std::string> Answer(HRESULT hr, const com::Bstr& text) {
    // Other success codes, such as S_FALSE, count as no answer too.
    if (hr != S_OK || text.Length() == 0) return std::nullopt;
    return text.Str();
}

std::optional<std::string> QuerySymbolList(IUnknown* compiler, int line, std::string_view prefix) {
    auto c = CompilerInterface<IMTCompiler5>(compiler);
    if (!c) return std::nullopt;
    com::Bstr list;
    const HRESULT hr = c->GetSymbolList(line, -1, com::Bstr(prefix).Get(), list.ReleaseAndGetAddressOf());
    return Answer(hr, list);
}

std::optional<std::string> QueryMembers(IUnknown* compiler, int line, std::string_view expression) {
    auto c = CompilerInterface<IMTCompiler5>(compiler);
    if (!c) return std::nullopt;
    com::Bstr list;
    const HRESULT hr = c->GetMembers(line, com::Bstr(expression).Get(), list.ReleaseAndGetAddressOf());
    return Answer(hr, list);
}

std::string QueryEnclosingModule(IUnknown* compiler, int line, std::string_view word) {
    auto c = CompilerInterface<IMTCompiler5>(compiler);
    if (!c) return {};
    BSTR name = com::AllocBstr(word);  // in and out: the compiler replaces it when it answers
    const HRESULT hr = c->GetEnclosingModule(line + 1, &name);
    com::Bstr owned;
    // Takes over whichever string name holds after the call, so it is freed whether or not the
    // query succeeded.
    owned.Attach(name);
    return Answer(hr, owned).value_or(std::string());
}

std::optional<std::string> QueryDeclaration(IUnknown* compiler, int line, std::string_view expression) {
    auto c = CompilerInterface<IMTCompiler3>(compiler);
    if (!c) return std::nullopt;
    com::Bstr declaration;
    LONG declarationLine = 0;
    LONG position = 0;
    LONG classAndFlags = 0;
    const HRESULT hr = c->GetSymbolInfo(com::Bstr(expression).Get(), line, declaration.ReleaseAndGetAddressOf(),
                                        &declarationLine, &position, &classAndFlags);
    return Answer(hr, declaration);
}

}  // namespace

CAutoComplete::CAutoComplete() { ReloadPopupsValue(); }

CAutoComplete::~CAutoComplete() {
    // Resets the list directly, since CloseList would show the newest tip again just before it is
    // destroyed.
    list_.reset();
    CloseAllTips();
}

bool CAutoComplete::OnKeyDown(const AutoCompleteKey& key, CAutoCompleteTextWindow& window, IUnknown* compiler,
                              int caret, int line) {
    if (IsIgnoredKey(key.virtualKey)) return false;

    // The newest tip follows the call being typed; while a list covers it the list has the keys.
    while (!list_ && !tips_.empty()) {
        // A tip that closes does not use up the key: the loop offers it to the next tip down, and
        // afterwards it can still open something below.
        if (!tips_.back()->OnKey(key, GetText(window), caret)) break;
        CloseTip();  // and the key goes to the tip below, if one is left
    }

    if (list_) {
        const ListKeyResult result = list_->OnKey(key, std::min(list_->RowCount(), CAutoCompleteList::kMaxVisibleRows));
        bool consumed = result.consumed;
        if (result.answer == ListAnswer::InsertAndClose) {
            // Copied out while the list still exists. The prefix is only the part after the last
            // member operator, so completing "axis.po" replaces 2 characters, not 7.
            const std::string completion = list_->SelectedText();
            InsertCompletion(window, completion, static_cast<int>(list_->Prefix().size()));
            // With a call tip open, the Return that picked the entry must not also reach the
            // window.
            if (key.virtualKey == ui::kVkReturn && !tips_.empty()) consumed = true;
        }
        if (result.answer != ListAnswer::Stay) CloseList();
        return consumed;
    }

    const int c = key.character;
    if (c <= 31) return false;
    const std::string text = GetText(window);
    // Keeps the substr below within the text when the caret passed in is out of range.
    caret = std::clamp(caret, 0, static_cast<int>(text.size()));
    const int start = WordStartBefore(text, caret);
    std::string word = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(caret - start));

    // The Down key has no translation and reads as "(" (40), hence the downHeld test.
    if ((c == '(' || c == '=') && !word.ends_with(':') && !key.downHeld) {
        // No tip for the routine whose own module the line is in. An empty word with no answer
        // also compares equal and opens none.
        if (!EqualsIgnoringCase(QueryEnclosingModule(compiler, line, word), word))
            OpenTip(key, window, compiler, word, caret, line);
        return false;
    }
    // "Dim" and a blank take four characters, so a declared name starts at 4 or later.
    if (start > 3 && FollowsDim(text, start)) return false;  // a name being declared
    // The window has not inserted the key yet, so its character is added here. F1 would add its
    // key number, 112, as a "p".
    if (key.virtualKey != ui::kVkF1) AppendCharacter(word, c);
    const bool consumed = OpenList(key, window, compiler, std::move(word), line);
    if (list_) ShowNewestTip(false);
    return consumed;
}

bool CAutoComplete::OpenList(const AutoCompleteKey& key, CAutoCompleteTextWindow& window, IUnknown* compiler,
                             std::string word, int line) {
    const bool forced = key.ctrl && key.f1DownOrToggled;
    // A forced list ignores the trigger length; 0 lets any length through.
    const uint32_t trigger = forced ? 0 : (PopupsValue() & kPopupsTriggerMask);
    const bool consumed = forced;
    if (word.empty() || (word.size() == 1 && (forced || word == "_"))) return consumed;
    const bool members = EndsWithMemberOperator(word);
    // The length must match exactly: the default 251 gives 251 & 7 = 3, so the list is tried at
    // the third character and not again at the fourth. A word ending in a member operator skips
    // this test.
    if (!members && trigger != 0 && trigger != word.size()) return consumed;

    std::optional<std::string> answer;
    if (members) {
        if (PopupEnabled(kPopupsMemberList)) answer = QueryMembers(compiler, line, word);
    } else if (PopupEnabled(kPopupsKeywordList)) {
        answer = QuerySymbolList(compiler, line, word);
    }
    if (!answer) return consumed;
    std::vector<SymbolEntry> entries = ParseSymbolList(*answer);
    // The word is already complete when its only match is itself.
    if (entries.size() == 1 && EqualsIgnoringCase(entries.front().name, word)) return consumed;

    auto list = std::make_unique<CAutoCompleteList>(std::move(entries), std::string(AfterLastMemberOperator(word)));
    if (list->RowCount() == 0) return consumed;
    list->SetWindow(window.CreateListWindow(*list));
    // Moving the pointer leaves the list object in place, so the window's reference to it stays
    // valid.
    list_ = std::move(list);
    return consumed;
}

void CAutoComplete::OpenTip(const AutoCompleteKey& key, CAutoCompleteTextWindow& window, IUnknown* compiler,
                            std::string word, int caret, int line) {
    if (!PopupEnabled(kPopupsCallTips)) return;
    word.erase(std::remove(word.begin(), word.end(), ' '), word.end());
    if (word.ends_with("((")) return;
    const std::optional<std::string> declaration = QueryDeclaration(compiler, line, word);
    // Without any of these characters the declaration has no parameters to step through.
    if (!declaration || declaration->find_first_of("(),=") == std::string::npos) return;

    CAutoCompletePrompt* below = tips_.empty() ? nullptr : tips_.back().get();
    auto tip = std::make_unique<CAutoCompletePrompt>(std::move(word), *declaration, caret, line,
                                                     static_cast<int>(tips_.size()), below);
    // Parameter 0 is the routine's name, so a call starts at 1. After "=" the highlight starts
    // behind the declaration's first "=", if it has one.
    int first = 1;
    if (key.character == '=') {
        const int afterEquals = ParameterAfterFirstEquals(tip->Declaration());
        if (afterEquals >= 0) first = afterEquals;
    }
    tip->HighlightParameter(first);  // a call without parameters shows no highlight
    std::unique_ptr<CPopupWindow> tipWindow;
    if (!window.CreateTipWindow(*tip, tipWindow)) return;  // the tip is dropped, nothing pushed
    tip->SetWindow(std::move(tipWindow));
    // Hidden only once the new tip has its window, so a failure above leaves the lower tip
    // showing.
    if (below) below->Show(false);
    tips_.push_back(std::move(tip));
}

void CAutoComplete::ShowNewestTip(bool visible) {
    if (!tips_.empty()) tips_.back()->Show(visible);
}

void CAutoComplete::CloseList() {
    // Without an open list the tips keep their visibility.
    if (!list_) return;
    list_.reset();
    ShowNewestTip(true);
}

void CAutoComplete::CloseTip() {
    if (tips_.empty()) return;
    tips_.pop_back();
    // While a list is open the next tip stays hidden; CloseList shows it later.
    if (!list_) ShowNewestTip(true);
}

// Goes from the newest down, so no tip outlives the parent it points to, and shows none of them on
// the way.
void CAutoComplete::CloseAllTips() {
    while (!tips_.empty()) tips_.pop_back();
}

std::string CAutoComplete::SelectedText() const { return list_ ? list_->SelectedText() : std::string(); }

}  // namespace vm::vorn
