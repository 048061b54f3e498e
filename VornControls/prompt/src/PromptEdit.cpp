/*
 * Holds the prompt's text, its selection and one level of undo, with lines ended by "\r\n". Edits
 * go through ReplaceSelection, which records how to reverse them; only the dropping of old output
 * lines changes the text directly and must shift the offsets itself. OutputCharacter treats the
 * caret like a terminal's, writing over what is already on the line.
 */
#include "VornControls/prompt/PromptEdit.h"

#include <algorithm>

namespace vm::vorn {

void CPromptEdit::SetSelection(int start, int end) {
    const int size = static_cast<int>(m_text.size());
    m_start = std::clamp(start, 0, size);
    m_end = std::clamp(end, 0, size);
}

void CPromptEdit::ReplaceSelection(std::string_view text) {
    // The anchor may lie after the caret, so the ends are put in order first. Replacing "bc" in
    // "abcd" by "X" records position 1, "bc" removed and 1 inserted.
    const int from = std::min(m_start, m_end);
    const int to = std::max(m_start, m_end);
    m_undoAt = from;
    m_undoRemoved = m_text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    m_undoInserted = static_cast<int>(text.size());
    m_canUndo = true;
    m_text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), text);
    m_start = m_end = from + static_cast<int>(text.size());
    ++m_undoSteps;
}

void CPromptEdit::Undo() {
    // Output may have dropped lines from the top since: a step that no longer fits is gone.
    if (!m_canUndo || m_undoAt + m_undoInserted > static_cast<int>(m_text.size())) {
        m_canUndo = false;
        return;
    }
    // A copy, because ReplaceSelection overwrites m_undoRemoved while recording the reverse step,
    // which lets a second Undo redo the change.
    const std::string removed = m_undoRemoved;
    SetSelection(m_undoAt, m_undoAt + m_undoInserted);
    ReplaceSelection(removed);
    // The text put back stays selected, as an edit window shows it.
    SetSelection(m_undoAt, m_undoAt + static_cast<int>(removed.size()));
}

int CPromptEdit::LineCount() const { return LineFromChar(static_cast<int>(m_text.size())) + 1; }

int CPromptEdit::LineFromChar(int position) const {
    int line = 0;
    for (size_t i = 0; i < m_text.size() && static_cast<int>(i) < position; ++i)
        if (m_text[i] == '\n') ++line;
    return line;
}

int CPromptEdit::LineIndex(int line) const {
    size_t at = 0;
    for (int n = 0; n < line; ++n) {
        const size_t next = m_text.find('\n', at);
        // No such line: -1, which LineLength and LineText turn into an empty result.
        if (next == std::string::npos) return -1;
        at = next + 1;
    }
    return static_cast<int>(at);
}

int CPromptEdit::LineLength(int line) const {
    const int start = LineIndex(line);
    if (start < 0) return 0;
    size_t end = m_text.find('\n', static_cast<size_t>(start));
    if (end == std::string::npos) end = m_text.size();
    if (end > static_cast<size_t>(start) && m_text[end - 1] == '\r') --end;
    return static_cast<int>(end) - start;
}

std::string CPromptEdit::LineText(int line) const {
    const int start = LineIndex(line);
    if (start < 0) return {};
    return m_text.substr(static_cast<size_t>(start), static_cast<size_t>(LineLength(line)));
}

void CPromptEdit::OutputCharacter(char c, bool* crPending) {
    // Dropping one line before adding one holds the count at kOutputLines + 1 during steady
    // output.
    if (c == '\n' && LineCount() > kOutputLines) {
        const int dropped = LineIndex(1);
        m_text.erase(0, static_cast<size_t>(dropped));
        m_undoAt -= dropped;
        if (m_undoAt < 0) m_canUndo = false;
        m_start = std::max(0, m_start - dropped);
        m_end = std::max(0, m_end - dropped);
    }
    const int line = CaretLine();
    const int start = LineIndex(line);
    const int end = start + LineLength(line);
    if (c == '\n') {
        SetSelection(end, end);
        ReplaceSelection("\r\n");
        *crPending = false;
        return;
    }
    if (c == '\r') {
        // Moves without erasing: after "123\t" and a return, a tab and "4" leave "\t43\t".
        SetSelection(start, start);
        *crPending = true;
        return;
    }
    if (c == '\b') {
        if (m_end > start) SetSelection(m_end - 1, m_end - 1);
        return;
    }
    // Inside the line one character is selected and replaced; at its end the selection is empty,
    // so the character is appended.
    SetSelection(m_end, m_end < end ? m_end + 1 : m_end);
    ReplaceSelection(std::string_view(&c, 1));
}

void CPromptEdit::Clear() {
    // Goes through ReplaceSelection so that Undo can bring the text back.
    SetSelection(0, static_cast<int>(m_text.size()));
    ReplaceSelection({});
}

}  // namespace vm::vorn
