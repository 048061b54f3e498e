/*
 * Wraps a Scintilla editor widget for 8-bit program text with Windows line ends, comment colouring
 * and a numbered command set. The public methods and the event filters share one Impl, which holds
 * the editor pointer, the colours, the search settings and the caller's handlers. Colouring is
 * done here: Scintilla asks for it as text needs styling, and a change of style settings restyles
 * the whole text. Lines are counted from 1 at this interface and from 0 inside Scintilla, while
 * columns start at 0. Commands pass through IsCommandAvailable before ExecuteCommand runs them.
 */
#include "platform/ui/EditorControl.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>
#include <Qsci/qsciscintillabase.h>

#include <QAction>
#include <QColor>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <QWheelEvent>
#include <QFont>
#include <QPointer>

#include <algorithm>

namespace vm::ui {

namespace {
// Style numbers sent to Scintilla; a byte of the text carries one or the other.
constexpr int kStyleDefault = 0;
constexpr int kStyleComment = 1;

// Red is in the low byte: 0x8000, the default comment colour, is green 128 with no red or blue.
QColor FromBgr(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Wraps long lines at words and prints at the editor's own font size; with no line range given,
// the whole text is printed.
bool PrintEditor(QsciScintilla* editor, QsciPrinter& printer) {
  printer.setWrapMode(QsciScintilla::WrapWord);
  printer.setMagnification(0);
  return printer.printRange(editor) >= 0;
}
}  // namespace

// Passes wheel turns to the owner before the editor scrolls by itself.
class EditorWheelFilter : public QObject {
 public:
  explicit EditorWheelFilter(EditorControl::Impl& impl, QObject* parent) : QObject(parent), impl_(impl) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  EditorControl::Impl& impl_;
};

// The window's keys win over the editor's own: a key that some command of the editor's window
// (a menu or tool-bar command, an accelerator) is bound to loses its editor binding, so the
// window's command runs instead, whether it is enabled now or not.
class EditorKeyFilter : public QObject {
 public:
  explicit EditorKeyFilter(EditorControl::Impl& impl, QObject* parent) : QObject(parent), impl_(impl) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  EditorControl::Impl& impl_;
};

// Keys, clicks and focus wake the caret's blink (see SetCaretBlinkTimeout).
class EditorCaretFilter : public QObject {
 public:
  explicit EditorCaretFilter(EditorControl::Impl& impl, QObject* parent) : QObject(parent), impl_(impl) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  EditorControl::Impl& impl_;
};

// The caret blinks this long after the last key, click or focus change, then stays lit.
constexpr int kCaretBlinkTimeoutMs = 5000;

struct EditorControl::Impl {
  QPointer<QsciScintilla> editor;  // null once its parent window has deleted it
  QTimer* caretRest = nullptr;     // owned by the editor
  QObject* caretFilter = nullptr;  // owned by the editor
  long caretPeriod = 0;            // the blink's period while it blinks
  // Each character opens a comment; one opened by '(' runs to the next ')' and the others to the
  // end of the line.
  std::string commentStarts;
  bool showSyntax = false;
  QColor commentColor = FromBgr(0x8000);
  QColor textColor = Qt::black;
  // Set by SetSearch and used by FindNext and ReplaceCurrent; an empty find text makes both return
  // false.
  std::string find, replaceWith;
  bool matchCase = false;
  std::function<void()> changeListener;
  // Gets the whole notches turned and whether Ctrl was down; returning true keeps the editor from
  // scrolling.
  std::function<bool(int, bool)> wheelHandler;
  // Gets the menu position in screen coordinates.
  std::function<void(int, int)> contextHandler;

  // Uses the editor without a null test, so it must still exist when this is called.
  long Send(unsigned int msg, unsigned long w = 0, long l = 0) const { return editor->SendScintilla(msg, w, l); }

  void WakeCaret() {
    if (editor == nullptr) return;
    // The period differs after RestCaret set it to 0; while the caret still blinks there is
    // nothing to restore.
    if (Send(QsciScintillaBase::SCI_GETCARETPERIOD) != caretPeriod) {
      Send(QsciScintillaBase::SCI_SETCARETPERIOD, static_cast<unsigned long>(caretPeriod));
    }
    // Starting a running timer begins its count again, so continued typing keeps postponing the
    // rest. An interval of 0 means the caret does not rest.
    if (caretRest->interval() > 0) caretRest->start();
  }
  // A period of 0 leaves the caret lit and stops its timer.
  void RestCaret() {
    if (editor != nullptr) Send(QsciScintillaBase::SCI_SETCARETPERIOD, 0);
  }

  // Styles from the start of the line holding `from` up to `to`.
  void StyleRange(int from, int to) {
    // Backs up to the line start because a comment opener may stand before `from`, and styling
    // from the middle of a comment would miss it.
    int line = static_cast<int>(Send(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(from)));
    int start = static_cast<int>(Send(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)));
    int length = static_cast<int>(Send(QsciScintillaBase::SCI_GETLENGTH));
    // Keeps the range within the text and its length from going negative.
    to = std::min(std::max(to, start), length);
    // Sets the point from which styling runs; each SCI_SETSTYLING colours its length and moves the
    // point on, so the lengths below must add up to the range.
    Send(QsciScintillaBase::SCI_STARTSTYLING, static_cast<unsigned long>(start));
    // With colouring off or no openers set, the range still gets the default style, which also
    // clears earlier comment colouring.
    if (!showSyntax || commentStarts.empty()) {
      if (to > start) Send(QsciScintillaBase::SCI_SETSTYLING, static_cast<unsigned long>(to - start), kStyleDefault);
      return;
    }
    // Splits the range into runs: with '(' as the opener, "G1 (a) X" becomes 3 default bytes, 3
    // comment bytes for "(a)" and 2 default bytes.
    QByteArray bytes = editor->bytes(start, to);
    // The copy carries a terminating zero after the range.
    int i = 0, n = to - start;
    // Styling always restarts at a line start, so a '(' comment never spans lines here.
    while (i < n) {
      char c = bytes[i];
      // A NUL byte in the text does not open a comment, even if the set of openers contains one.
      if (commentStarts.find(c) != std::string::npos && c != '\0') {
        int j = i + 1;
        if (c == '(') {
          while (j < n && bytes[j] != ')' && bytes[j] != '\r' && bytes[j] != '\n') ++j;
          // The closing parenthesis belongs to the comment. An unclosed one stops before the line
          // end, which gets the default style.
          if (j < n && bytes[j] == ')') ++j;
        } else {
          while (j < n && bytes[j] != '\r' && bytes[j] != '\n') ++j;
        }
        Send(QsciScintillaBase::SCI_SETSTYLING, static_cast<unsigned long>(j - i), kStyleComment);
        i = j;
      } else {
        int j = i;
        while (j < n && commentStarts.find(bytes[j]) == std::string::npos) ++j;
        // Happens when a NUL is both in the text and among the openers: the branch above refuses
        // it and the scan stops at once. Stepping over it keeps the loop from hanging.
        if (j == i) j = i + 1;
        Send(QsciScintillaBase::SCI_SETSTYLING, static_cast<unsigned long>(j - i), kStyleDefault);
        i = j;
      }
    }
  }

  // Sends both text colours in Scintilla's order, red in the low byte, then restyles from the
  // beginning, because text styled earlier is not asked for again when a setting changes.
  void ApplyStyles() {
    Send(QsciScintillaBase::SCI_STYLESETFORE, kStyleComment, static_cast<long>(commentColor.red() | (commentColor.green() << 8) | (commentColor.blue() << 16)));
    Send(QsciScintillaBase::SCI_STYLESETFORE, kStyleDefault, static_cast<long>(textColor.red() | (textColor.green() << 8) | (textColor.blue() << 16)));
    StyleRange(0, static_cast<int>(Send(QsciScintillaBase::SCI_GETLENGTH)));
  }

  int PositionOf(int line1, int column) const {
    int lines = editor->lines();
    int line = std::clamp(line1 - 1, 0, std::max(lines - 1, 0));
    int length = editor->lineLength(line);  // with its line end
    std::string text = editor->text(line).toStdString();
    int content = static_cast<int>(text.size());
    while (content > 0 && (text[content - 1] == '\n' || text[content - 1] == '\r')) --content;
    (void)length;
    int col = std::clamp(column, 0, content);
    return static_cast<int>(editor->positionFromLineIndex(line, col));
  }
};

namespace {
bool WindowHasKey(const QWidget* editor, const QKeySequence& key) {
  const QWidget* window = editor->window();
  // An editor that is its own window has no surrounding commands to give way to.
  if (window == nullptr || window == editor) return false;
  for (const QAction* action : window->findChildren<QAction*>())
    if (action->shortcuts().contains(key)) return true;
  return false;
}
}  // namespace

bool EditorKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  // Qt sends ShortcutOverride before it tries shortcuts; a widget that accepts it gets the key as
  // ordinary input instead. This is therefore the moment to decide between editor and window.
  if (event->type() != QEvent::ShortcutOverride || impl_.editor == nullptr) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Dropping the keypad flag lets a key on the numeric pad match a shortcut defined for the same
  // key elsewhere.
  const int combined = key->keyCombination().toCombined() & ~static_cast<int>(Qt::KeypadModifier);
  if (key->key() == 0 || !WindowHasKey(impl_.editor, QKeySequence(combined))) return QObject::eventFilter(watched, event);
  // The key may be a command's main or alternate binding, so both are compared and just the
  // matching one is cleared. The change lasts for this editor, not for one key press.
  if (QsciCommand* command = impl_.editor->standardCommands()->boundTo(combined)) {
    if (command->key() == combined) command->setKey(0);
    if (command->alternateKey() == combined) command->setAlternateKey(0);
  }
  // Not taken by the editor: the window's shortcut handles the key.
  event->ignore();
  // Stops the event here; passed on, the editor could still accept it and keep the shortcut from
  // running.
  return true;
}

// Watches without consuming: events go on to the editor after the caret is woken.
bool EditorCaretFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::FocusIn:
    case QEvent::InputMethod:
      impl_.WakeCaret();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

bool EditorWheelFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && impl_.wheelHandler) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    // One notch is 120 units: -240 gives -2. A smaller step, such as 30 from a touchpad, gives 0
    // and is left to the editor.
    int notches = wheel->angleDelta().y() / 120;
    if (notches != 0 && impl_.wheelHandler(notches, (wheel->modifiers() & Qt::ControlModifier) != 0)) return true;
  }
  return QObject::eventFilter(watched, event);
}

namespace {
// Files dragged onto the editor are files to open, not text to insert: the drag is left to the
// windows around the editor. Dragged or pasted text still edits.
class FileDropEditor : public QsciScintilla {
 public:
  using QsciScintilla::QsciScintilla;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (event->mimeData()->hasUrls()) {
      event->ignore();
      return;
    }
    QsciScintilla::dragEnterEvent(event);
  }
};
}  // namespace

// Builds the editor, then hooks up styling, listeners, filters and the caret timer. Filters and
// timer are children of the editor and are deleted with it. ApplyStyles comes last, when the
// colours and font are in place.
EditorControl::EditorControl(QWidget* parent) : impl_(std::make_unique<Impl>()) {
  auto* editor = new FileDropEditor(parent);
  impl_->editor = editor;
  editor->setUtf8(false);  // NC programs are 8-bit text, kept as bytes
  // Lines typed later get the same CR LF ends that SetText gives loaded text.
  editor->setEolMode(QsciScintilla::EolWindows);
  editor->setMarginWidth(1, 0);
  // Makes Scintilla leave styling to its container, which it asks through SCN_STYLENEEDED.
  editor->SendScintilla(QsciScintillaBase::SCI_SETLEXER, QsciScintillaBase::SCLEX_CONTAINER);
  Impl* impl = impl_.get();
  QObject::connect(editor, &QsciScintillaBase::SCN_STYLENEEDED, editor, [impl](int position) {
    // Styling resumes where Scintilla last had valid styles; StyleRange backs up from there to the
    // line start.
    int endStyled = static_cast<int>(impl->Send(QsciScintillaBase::SCI_GETENDSTYLED));
    impl->StyleRange(endStyled, position);
  });
  QObject::connect(editor, &QsciScintilla::textChanged, editor, [impl] {
    if (impl->changeListener) impl->changeListener();
  });
  // Wheel events reach the viewport of a scroll area, while keys go to the editor widget, so the
  // two filters sit on different objects.
  editor->viewport()->installEventFilter(new EditorWheelFilter(*impl_, editor));
  editor->installEventFilter(new EditorKeyFilter(*impl_, editor));
  // Read before anything sets the period to 0, since WakeCaret restores this value.
  impl_->caretPeriod = impl_->Send(QsciScintillaBase::SCI_GETCARETPERIOD);
  impl_->caretRest = new QTimer(editor);
  impl_->caretRest->setSingleShot(true);
  impl_->caretRest->setInterval(kCaretBlinkTimeoutMs);
  QObject::connect(impl_->caretRest, &QTimer::timeout, editor, [impl] { impl->RestCaret(); });
  impl_->caretRest->start();
  impl_->caretFilter = new EditorCaretFilter(*impl_, editor);
  editor->installEventFilter(impl_->caretFilter);
  // Mouse presses arrive at the viewport, keys and focus at the editor, so the caret filter
  // watches both.
  editor->viewport()->installEventFilter(impl_->caretFilter);
  // Replaces the editor's built-in menu; without a handler a right click shows nothing.
  editor->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(editor, &QWidget::customContextMenuRequested, editor, [impl](const QPoint& at) {
    if (!impl->contextHandler) return;
    QPoint global = impl->editor->mapToGlobal(at);
    impl->contextHandler(global.x(), global.y());
  });
  QFont font(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::TypeWriter);
  editor->setFont(font);
  impl_->ApplyStyles();
}

EditorControl::~EditorControl() {
  // The parent window has already deleted the editor, and the timer and filters went with it as
  // its children.
  if (impl_->editor == nullptr) return;
  // A widget placed in a parent window belongs to it; one that never was is ours. One that
  // stays loses what refers to this object.
  if (impl_->editor->parent() == nullptr) {
    delete impl_->editor.data();
    return;
  }
  delete impl_->caretFilter;
  delete impl_->caretRest;
}

QWidget* EditorControl::Widget() const { return impl_->editor; }

void EditorControl::SetCaretBlinkTimeout(int ms) {
  if (impl_->editor == nullptr) return;
  // The interval doubles as the setting: WakeCaret reads 0 as a caret that keeps blinking.
  // Negative values become 0.
  impl_->caretRest->setInterval(std::max(ms, 0));
  // A blink under way counts the new time from now; 0: once woken, the caret blinks for good.
  if (ms <= 0) impl_->caretRest->stop();
  else if (impl_->caretRest->isActive()) impl_->caretRest->start();
}

bool EditorControl::CaretBlinking() const {
  return impl_->editor != nullptr && impl_->Send(QsciScintillaBase::SCI_GETCARETPERIOD) > 0;
}

// Replaces the whole text and starts afresh: caret at the top, no undo history, not modified.
// "a\rb\r\nc\n" is stored as three lines, each ending in CR LF.
void EditorControl::SetText(const std::string& text) {
  // Any of LF, CR LF or CR becomes CR LF.
  std::string out;
  // Leaves room for one added byte per 16, so that text with LF ends seldom needs a second
  // allocation.
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // Skips the LF of a CR LF pair, which would otherwise count as a second line end.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  bool readOnly = impl_->editor->isReadOnly();
  // Scintilla ignores changes to a read-only text, including those made by the program, so the
  // flag is lifted and put back afterwards.
  impl_->editor->setReadOnly(false);
  // The text goes in with its length: a NUL byte is a character of the text, not its end.
  impl_->editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
  impl_->editor->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(out.size()), out.data());
  impl_->editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0ul);
  // Without this, undo would bring back the previous text.
  impl_->editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  impl_->editor->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
  impl_->editor->setReadOnly(readOnly);
}

std::string EditorControl::Text() const {
  int length = TextLength();
  QByteArray bytes = impl_->editor->bytes(0, length);
  // The length is given because the byte array carries a terminating zero after the text, and the
  // text may itself contain NUL bytes.
  return std::string(bytes.constData(), static_cast<std::size_t>(length));
}

int EditorControl::TextLength() const { return static_cast<int>(impl_->Send(QsciScintillaBase::SCI_GETLENGTH)); }

int EditorControl::LineCount() const { return impl_->editor->lines(); }

// Returns the line without its line end; a number below 1 or past the last line gives an empty
// string.
std::string EditorControl::Line(int line) const {
  if (line < 1 || line > LineCount()) return {};
  long start = impl_->Send(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line - 1));
  long end = impl_->Send(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line - 1));
  QByteArray bytes = impl_->editor->bytes(static_cast<int>(start), static_cast<int>(end));
  return std::string(bytes.constData(), static_cast<std::size_t>(end - start));
}

int EditorControl::LineLength(int line) const { return static_cast<int>(Line(line).size()); }

EditorSelection EditorControl::GetSelection() const {
  EditorSelection s;
  long anchor = impl_->Send(QsciScintillaBase::SCI_GETSELECTIONSTART);
  long caret = impl_->Send(QsciScintillaBase::SCI_GETSELECTIONEND);
  int line = 0, index = 0;
  impl_->editor->lineIndexFromPosition(static_cast<int>(anchor), &line, &index);
  s.startLine = line + 1;
  s.startColumn = index;
  impl_->editor->lineIndexFromPosition(static_cast<int>(caret), &line, &index);
  s.endLine = line + 1;
  s.endColumn = index;
  return s;
}

void EditorControl::SetSelection(const EditorSelection& selection) {
  int from = impl_->PositionOf(selection.startLine, selection.startColumn);
  int to = impl_->PositionOf(selection.endLine, selection.endColumn);
  // The caret goes to the second position, and Scintilla scrolls it into view.
  impl_->Send(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(from), to);
}

int EditorControl::SelectedTextLength() const {
  return static_cast<int>(impl_->Send(QsciScintillaBase::SCI_GETSELECTIONEND) - impl_->Send(QsciScintillaBase::SCI_GETSELECTIONSTART));
}

std::string EditorControl::SelectedText() const {
  int from = static_cast<int>(impl_->Send(QsciScintillaBase::SCI_GETSELECTIONSTART));
  int to = static_cast<int>(impl_->Send(QsciScintillaBase::SCI_GETSELECTIONEND));
  QByteArray bytes = impl_->editor->bytes(from, to);
  return std::string(bytes.constData(), static_cast<std::size_t>(to - from));
}

void EditorControl::ReplaceSelection(const std::string& text) {
  if (IsReadOnly()) return;
  // With its length, as SetText: the whole text replaces the selection.
  impl_->Send(QsciScintillaBase::SCI_TARGETFROMSELECTION);
  impl_->editor->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, static_cast<unsigned long>(text.size()), text.data());
  const long end = impl_->Send(QsciScintillaBase::SCI_GETTARGETEND);
  impl_->Send(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(end), end);
}

bool EditorControl::IsModified() const { return impl_->editor->isModified(); }
// Marks the current text as the saved state; undoing past this point makes it modified again.
void EditorControl::ResetModified() { impl_->editor->setModified(false); }
void EditorControl::SetReadOnly(bool readOnly) { impl_->editor->setReadOnly(readOnly); }
bool EditorControl::IsReadOnly() const { return impl_->editor->isReadOnly(); }

int EditorControl::FirstVisibleLine() const { return static_cast<int>(impl_->Send(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE)) + 1; }

void EditorControl::ScrollToLine(int line) {
  impl_->Send(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(std::max(line - 1, 0)));
}

void EditorControl::SetCommentStarts(const std::string& characters) {
  impl_->commentStarts = characters;
  impl_->ApplyStyles();
}

void EditorControl::SetShowSyntax(bool show) {
  impl_->showSyntax = show;
  impl_->ApplyStyles();
}

void EditorControl::SetCommentColor(std::uint32_t bgr) {
  impl_->commentColor = FromBgr(bgr);
  impl_->ApplyStyles();
}

void EditorControl::SetColors(std::uint32_t textBgr, std::uint32_t backgroundBgr) {
  impl_->textColor = FromBgr(textBgr);
  QColor back = FromBgr(backgroundBgr);
  // Packs the colour back into the order Scintilla expects, red in the low byte.
  long b = back.red() | (back.green() << 8) | (back.blue() << 16);
  // STYLE_DEFAULT is included so the area outside the text gets the same background as the styled
  // text.
  for (int style : {kStyleDefault, kStyleComment, static_cast<int>(QsciScintillaBase::STYLE_DEFAULT)})
    impl_->Send(QsciScintillaBase::SCI_STYLESETBACK, static_cast<unsigned long>(style), b);
  impl_->editor->setPaper(back);
  impl_->ApplyStyles();
}

void EditorControl::SetFont(const std::string& family, int pointSize) {
  QFont font(QString::fromStdString(family), pointSize);
  font.setStyleHint(QFont::TypeWriter);
  impl_->editor->setFont(font);
  // Both styles get the same face and size, so columns stay aligned across comments.
  for (int style : {kStyleDefault, kStyleComment}) {
    impl_->editor->SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, static_cast<unsigned long>(style), font.family().toLatin1().constData());
    impl_->Send(QsciScintillaBase::SCI_STYLESETSIZE, static_cast<unsigned long>(style), pointSize);
  }
}

// Tells whether a command would have something to act on, and is the gate ExecuteCommand uses.
// Commands that change the text need a writable editor; copying, finding and printing do not.
// Unknown commands are unavailable.
bool EditorControl::IsCommandAvailable(int command) const {
  bool writable = !IsReadOnly();
  bool selection = SelectedTextLength() > 0;
  switch (command) {
    case kEdUndo: return writable && impl_->editor->isUndoAvailable();
    case kEdRedo: return writable && impl_->editor->isRedoAvailable();
    case kEdCut: return writable && selection;
    case kEdCopy: return selection;
    case kEdPaste: return writable && impl_->Send(QsciScintillaBase::SCI_CANPASTE) != 0;
    case kEdClear: return writable && selection;
    case kEdSelectAll: return TextLength() > 0;
    case kEdClearAll: return writable && TextLength() > 0;
    case kEdFind: return TextLength() > 0;
    // Repeating needs a search text from an earlier SetSearch.
    case kEdRepeat: return TextLength() > 0 && !impl_->find.empty();
    case kEdReplace: return writable && TextLength() > 0;
    case kEdPrint: return TextLength() > 0;
    case kEdPrintSetup: return true;
    default: return false;
  }
}

// Returns false for an unavailable command, a search without a match or a cancelled dialog.
bool EditorControl::ExecuteCommand(int command) {
  if (!IsCommandAvailable(command)) return false;
  switch (command) {
    case kEdUndo: impl_->editor->undo(); return true;
    case kEdRedo: impl_->editor->redo(); return true;
    case kEdCut: impl_->editor->cut(); return true;
    case kEdCopy: impl_->editor->copy(); return true;
    case kEdPaste: impl_->editor->paste(); return true;
    case kEdClear: impl_->editor->removeSelectedText(); return true;
    case kEdSelectAll: impl_->editor->selectAll(true); return true;
    case kEdClearAll: impl_->editor->clear(); return true;
    case kEdFind:
    // Find and repeat both search for the text given to SetSearch; no search window is opened
    // here.
    case kEdRepeat: return FindNext();
    case kEdReplace: return ReplaceCurrent();
    case kEdPrint: {
      QsciPrinter printer(QPrinter::HighResolution);
      QPrintDialog dialog(&printer, impl_->editor);
      if (dialog.exec() != QDialog::Accepted) return false;
      return PrintEditor(impl_->editor, printer);
    }
    case kEdPrintSetup: {
      QPrinter printer;
      QPageSetupDialog dialog(&printer, impl_->editor);
      return dialog.exec() == QDialog::Accepted;
    }
    default: return false;
  }
}

void EditorControl::SetSearch(const std::string& find, const std::string& replaceWith, bool matchCase) {
  impl_->find = find;
  impl_->replaceWith = replaceWith;
  impl_->matchCase = matchCase;
}

bool EditorControl::FindNext() {
  if (impl_->find.empty()) return false;
  int line = 0, index = 0;
  impl_->editor->getCursorPosition(&line, &index);
  // A plain-text search, not a regular expression or whole-word match, going forward and wrapping
  // at the end. A match leaves the caret behind it, so the next call moves on.
  return impl_->editor->findFirst(QString::fromStdString(impl_->find), false, impl_->matchCase, false, true, true, line, index);
}

// Replaces the selection if it is the searched text, otherwise just looks for the next match. With
// G0 to become G1 in "G0 G0" and the caret at the top, the first call selects, the second replaces
// and selects the next, and the third replaces that one.
bool EditorControl::ReplaceCurrent() {
  if (IsReadOnly() || impl_->find.empty()) return false;
  std::string selected = SelectedText();
  auto same = [this](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    if (impl_->matchCase) return a == b;
    // tolower needs a value in the unsigned char range; a negative char from 8-bit text would be
    // undefined behaviour.
    return std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
  };
  if (!same(selected, impl_->find)) return FindNext();
  ReplaceSelection(impl_->replaceWith);
  // The result is not used: the replacement was made whether or not another match follows.
  FindNext();
  return true;
}

void EditorControl::SetChangeListener(std::function<void()> listener) { impl_->changeListener = std::move(listener); }

void EditorControl::SetWheelHandler(std::function<bool(int, bool)> handler) { impl_->wheelHandler = std::move(handler); }

void EditorControl::SetContextMenuHandler(std::function<void(int, int)> handler) {
  impl_->contextHandler = std::move(handler);
}

bool EditorControl::PrintToPdf(const std::string& path, const std::string& title) {
  QsciPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  printer.setDocName(QString::fromStdString(title));
  if (!PrintEditor(impl_->editor, printer)) return false;
  // Success also needs a file with content on disk; a missing file has size 0.
  return QFileInfo(QString::fromStdString(path)).size() > 0;
}

// Blocks until the preview window is closed, which keeps the printer and the callback that the
// lambdas refer to alive while they are in use.
void EditorControl::PrintPreview(const std::string& title,
                                 const std::function<void(QDialog& window, int pages)>& shown) {
  QsciPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(title));
  QPrintPreviewDialog window(&printer, impl_->editor);
  window.setWindowTitle(QString::fromStdString(title));
  QsciScintilla* editor = impl_->editor;
  // The window lays the pages out on the printer it was made with, which is this one.
  QObject::connect(&window, &QPrintPreviewDialog::paintRequested, &window,
                   [editor, &printer](QPrinter*) { PrintEditor(editor, printer); });
  // A zero timer fires once exec runs its event loop, so shown is called with the window already
  // open.
  QTimer::singleShot(0, &window, [&window, &shown] {
    auto* pages = window.findChild<QPrintPreviewWidget*>();
    // Laid out first so that the page count is up to date; without a preview widget, 0 pages are
    // reported.
    if (pages != nullptr) pages->updatePreview();
    if (shown) shown(window, pages != nullptr ? pages->pageCount() : 0);
  });
  window.exec();
}

}  // namespace vm::ui
