/*
 * Simulates typing into a text held in memory. Type and Press both build a key and pass it to
 * Send, which offers it to auto-completion first and edits the text itself only when the key was
 * not consumed. Both sides work on the same window object, so an inserted completion moves the
 * caret that the next key starts from.
 */
#include "VornControls/autocomplete/testing/Typist.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/KeyCodes.h"

namespace vm::vorn::testing {

namespace {

// The virtual key that types a character on a US keyboard.
int VirtualKeyOf(char c) {
    if (std::isalpha(static_cast<unsigned char>(c))) return std::toupper(static_cast<unsigned char>(c));
    if (std::isdigit(static_cast<unsigned char>(c)) || c == ' ') return c;
    switch (c) {
        // Punctuation needs the code of its physical key: on Windows the character code of '(' is
        // 0x28, which as a virtual key is the Down arrow.
        case '(': return '9';
        case ')': return '0';
        case '.': return 0xBE;
        case ',': return 0xBC;
        case '=': return 0xBB;
        case ':': return 0xBA;
        case '_': return 0xBD;
        case '"': case '\'': return 0xDE;
        case '[': return 0xDB;
        case ']': return 0xDD;
        // A character without an entry, such as '+', still gets typed, because Send inserts by
        // character and not by key code.
        default: return 0;
    }
}

}  // namespace

void MemoryTextWindow::SetSelection(int start, int end) {
    const int length = static_cast<int>(text.size());
    selectionStart = std::clamp(start, 0, length);
    caret = std::clamp(end, 0, length);
}

void MemoryTextWindow::ReplaceSelection(std::string_view replacement) {
    // The anchor may lie on either side of the caret, so the two are ordered first.
    const int from = std::min(selectionStart, caret);
    const int to = std::max(selectionStart, caret);
    text.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), replacement);
    caret = selectionStart = from + static_cast<int>(replacement.size());
    ++replacements;
}

bool MemoryTextWindow::CreateTipWindow(CAutoCompletePrompt&, std::unique_ptr<CPopupWindow>& window) {
    // Success comes with a null window, so callers must not expect a window object here.
    window.reset();
    return !tipWindowsFail;
}

bool Typist::Type(std::string_view characters) {
    bool consumed = false;
    for (char c : characters) {
        AutoCompleteKey key = MakeAutoCompleteKey(VirtualKeyOf(c), static_cast<unsigned char>(c), false);
        // Only printable ASCII is inserted; a '\n' in the string adds nothing, so a new line needs
        // Press with the Enter key.
        consumed = Send(key, c >= 32 && c < 127);
    }
    return consumed;
}

bool Typist::Press(int virtualKey, bool ctrl) {
    int translation = 0;
    // These keys carry a character equal to their key code; the others pass 0.
    if (virtualKey == ui::kVkBack || virtualKey == ui::kVkTab || virtualKey == ui::kVkReturn ||
        virtualKey == ui::kVkEscape || virtualKey == ui::kVkSpace)
        translation = virtualKey;
    return Send(MakeAutoCompleteKey(virtualKey, translation, ctrl), virtualKey == ui::kVkSpace);
}

bool Typist::Send(const AutoCompleteKey& key, bool types) {
    // Drops any selection left from before, so each key starts from a bare caret.
    window_.selectionStart = window_.caret;
    if (popup_.OnKeyDown(key, window_, compiler_, window_.caret, 0)) return true;
    // What the edit window does with the key.
    std::string& text = window_.text;
    int& caret = window_.caret;
    switch (key.virtualKey) {
        case ui::kVkBack:
            if (caret > 0) text.erase(static_cast<std::size_t>(--caret), 1);
            break;
        case ui::kVkLeft:
            caret = std::max(0, caret - 1);
            break;
        case ui::kVkRight:
            caret = std::min(static_cast<int>(text.size()), caret + 1);
            break;
        case ui::kVkEnd:
            caret = static_cast<int>(text.size());
            break;
        case ui::kVkReturn:
            // The insertion uses the old caret and then steps past the new character: at 3 it goes
            // in at index 3 and the caret becomes 4.
            text.insert(static_cast<std::size_t>(caret++), 1, '\n');
            break;
        case ui::kVkTab:
            text.insert(static_cast<std::size_t>(caret++), 1, '\t');
            break;
        default:
            if (types) text.insert(static_cast<std::size_t>(caret++), 1, static_cast<char>(key.character));
            break;
    }
    window_.selectionStart = caret;
    return false;
}

}  // namespace vm::vorn::testing
