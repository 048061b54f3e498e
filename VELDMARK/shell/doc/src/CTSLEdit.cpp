/*
 * Hands out lines by 0-based number, from a copy of the view's text made at construction or,
 * without a copy, from the view itself on the UI thread. Line starts in the copy are found on
 * demand and kept in starts_ under the lock, so reading forward does not rescan the text. The line
 * count is fixed at construction, while LineLength asks the live view.
 */
#include "VELDMARK/shell/doc/CTSLEdit.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "VELDMARK/shell/doc/CLEditView.h"
#include "platform/ui/Application.h"
#include "platform/ui/EditorControl.h"

CTSLEdit::CTSLEdit(CLEditView* view, bool takeSnapshot) : view_(view) {
  if (view_ == nullptr) return;
  lineCount_ = view_->LineCount();
  if (!takeSnapshot) return;
  try {
    const std::string text = view_->TextCopy();
    text_.reserve(text.size() + 1);
    text_.assign(text.begin(), text.end());
    // The terminator stops the scans in GetLine, which make no other check for the end of the
    // text.
    text_.push_back('\0');
    starts_.push_back(0);
    hasText_ = true;
  } catch (const std::bad_alloc&) {
    // No room for a copy: every line comes from the view.
    text_.clear();
    starts_.clear();
  }
}

CTSLEdit::~CTSLEdit() = default;

void CTSLEdit::OnUi(const std::function<void()>& fn) const {
  vm::ui::Application* app = vm::ui::Application::Instance();
  if (app == nullptr || app->IsUiThread()) {
    fn();
    return;
  }
  app->Send(fn);
}

int CTSLEdit::LineLength(int line) {
  int length = 0;
  if (view_ != nullptr) OnUi([&] { length = view_->LineLength(line + 1); });
  return length;
}

int CTSLEdit::GetLine(int line, char* buffer, int maximum) {
  // The buffer needs room for maximum + 1 bytes, because a terminator follows the copied
  // characters.
  if (buffer == nullptr || maximum < 0) return 0;
  buffer[0] = '\0';
  if (line < 0 || line >= lineCount_) return 0;
  if (!hasText_) {
    // The line's own length sizes the copy, so a long line cannot overrun anything.
    std::string text;
    if (view_ != nullptr) OnUi([&] { text = view_->LineText(line + 1); });
    const int n = std::min(static_cast<int>(text.size()), maximum);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
  }
  std::lock_guard<std::mutex> hold(lock_);
  // Find the start of the line, recording each start met on the way.
  while (static_cast<int>(starts_.size()) <= line) {
    std::size_t at = static_cast<std::size_t>(starts_.back());
    while (text_[at] != '\r' && text_[at] != '\0') ++at;
    if (text_[at] == '\0' || static_cast<int>(starts_.size()) >= lineCount_) return 0;
    ++at;
    if (text_[at] == '\n') ++at;
    starts_.push_back(static_cast<int>(at));
  }
  std::size_t at = static_cast<std::size_t>(starts_[static_cast<std::size_t>(line)]);
  int n = 0;
  while (n < maximum && text_[at] != '\r' && text_[at] != '\0') buffer[n++] = text_[at++];
  buffer[n] = '\0';
  // The next line's start is known now when the whole line was read.
  if (text_[at] == '\r' && line == static_cast<int>(starts_.size()) - 1 && line + 1 < lineCount_) {
    ++at;
    if (text_[at] == '\n') ++at;
    starts_.push_back(static_cast<int>(at));
  }
  return n;
}

// The arguments are ignored: the whole text is selected whatever range is asked for.
void CTSLEdit::SetSelection(int, int, bool) {
  if (view_ != nullptr) OnUi([this] { view_->OnFrameworkCommand(kIdEditSelectAll); });
}

int CTSLEdit::SelectLine(int line) {
  if (line < 0) return -1;
  vm::ui::EditorSelection s;
  s.startLine = line + 1;
  s.startColumn = 0;
  // Ending at column 0 of the following line takes the line break into the selection. The last
  // line has no following one, so it ends at column 1024 instead.
  if (line + 1 < lineCount_) {
    s.endLine = line + 2;
    s.endColumn = 0;
  } else {
    s.endLine = line + 1;
    s.endColumn = 1024;
  }
  if (view_ != nullptr) OnUi([this, s] { view_->SetSelection(s); });
  return 0;
}
