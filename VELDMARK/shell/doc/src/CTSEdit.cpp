/*
 * Serves text by line and character position from a plain Qt text widget, either one handed in or
 * a hidden one it creates. Access to the widget goes through OnUi, which moves the work to the UI
 * thread when the caller is on another one. Lines count from 0, and LineIndex turns a line number
 * into the position that LineLength expects. The widget is deleted here only if CreateEditBuffer
 * made it.
 */
#include "VELDMARK/shell/doc/CTSEdit.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ui/Application.h"

CTSEdit::CTSEdit(QPlainTextEdit* edit) : edit_(edit) {}

CTSEdit::~CTSEdit() {
  if (ownsControl_ && edit_ != nullptr) {
    QPlainTextEdit* edit = edit_;
    OnUi([edit] { delete edit; });
  }
}

// The callers' lambdas write to locals by reference, so they depend on Send not returning before
// fn has run. With no application object fn runs directly.
void CTSEdit::OnUi(const std::function<void()>& fn) const {
  vm::ui::Application* app = vm::ui::Application::Instance();
  if (app == nullptr || app->IsUiThread()) {
    fn();
    return;
  }
  app->Send(fn);
}

bool CTSEdit::CreateEditBuffer(QWidget* parent) {
  OnUi([this, parent] {
    // Only an earlier buffer of our own is deleted; a widget handed to the constructor stays with
    // its owner.
    if (ownsControl_) delete edit_;
    edit_ = new QPlainTextEdit(parent);
    edit_->setObjectName(QStringLiteral("EditBuffer"));
    edit_->setProperty("controlId", kIdEditBuffer);
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setUndoRedoEnabled(false);
    edit_->hide();
    ownsControl_ = true;
  });
  return edit_ != nullptr;
}

int CTSEdit::GetLineCount() {
  int count = 0;
  if (edit_ != nullptr) OnUi([&] { count = edit_->document()->blockCount(); });
  return count;
}

int CTSEdit::LineIndex(int line) {
  int position = -1;
  if (edit_ != nullptr) OnUi([&] {
      QTextBlock block = edit_->document()->findBlockByNumber(line);
      if (line >= 0 && block.isValid()) position = block.position();
    });
  return position;
}

// Takes a character position, not a line number; any position within the line gives the same
// length.
int CTSEdit::LineLength(int position) {
  int length = 0;
  if (edit_ != nullptr) OnUi([&] {
      QTextBlock block = edit_->document()->findBlock(position);
      if (block.isValid()) length = block.length() - 1;  // without its line break
    });
  return length;
}

// Writes no terminator, so the caller must use the returned count. With a maximum of 4, "G01 X5"
// yields the four bytes "G01 " and returns 4.
int CTSEdit::GetLine(int line, char* buffer, int maximum) {
  if (edit_ == nullptr || buffer == nullptr || maximum <= 0) return 0;
  QByteArray bytes;
  OnUi([&] {
    QTextBlock block = edit_->document()->findBlockByNumber(line);
    if (line >= 0 && block.isValid()) bytes = block.text().toLatin1();
  });
  const int n = std::min(static_cast<int>(bytes.size()), maximum);
  std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(n));
  return n;
}

void CTSEdit::SetSelection(int start, int end, bool noScroll) {
  if (edit_ == nullptr) return;
  OnUi([&] {
    QTextCursor cursor(edit_->document());
    const int last = edit_->document()->characterCount() - 1;  // the final paragraph mark is not text
    const int from = std::clamp(start, 0, last);
    // A negative end means the end of the text, so 0 and -1 select everything. Other values are
    // clamped into the text.
    const int to = end < 0 ? last : std::clamp(end, 0, last);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    edit_->setTextCursor(cursor);
    if (!noScroll) edit_->ensureCursorVisible();
  });
}

int CTSEdit::ReplaceSelection(const char* text) {
  if (edit_ == nullptr) return 0;
  std::string plain;
  // CR LF and a lone CR both become one line feed, so "A\r\nB" is inserted as two lines without an
  // empty one between. A null text acts as an empty one and just removes the selection.
  for (const char* p = text == nullptr ? "" : text; *p != '\0'; ++p) {
    if (*p == '\r') {
      plain.push_back('\n');
      if (p[1] == '\n') ++p;
    } else {
      plain.push_back(*p);
    }
  }
  OnUi([&] {
    QTextCursor cursor = edit_->textCursor();
    cursor.insertText(QString::fromLatin1(plain.data(), static_cast<qsizetype>(plain.size())));
    edit_->setTextCursor(cursor);
  });
  return 0;
}
