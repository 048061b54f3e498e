/*
 * Shows the prompt in a Qt text widget that is purely a view. Key presses and menu commands go to
 * the prompt, which changes its own text and selection, and Sync then copies a snapshot of them
 * into the widget. Changes made elsewhere, such as a running program's output, arrive through a
 * view listener that queues a Sync on the widget's thread. The widget registers itself with the
 * control when constructed and undoes this when destroyed, so a control has one window at a time.
 * The control members that need a window, clipboard or dialog are here too, and do without them
 * when no QApplication exists.
 */
#include "VornControls/prompt/CommandPromptWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>

#include "VornCompiler/MTCompilerInterfaces.h"
#include "VornControls/autocomplete/AutoCompletePropPage.h"
#include "VornControls/autocomplete/AutoCompleteViews.h"
#include "VornControls/prompt/CommandPromptIds.h"
#include "VornControls/prompt/CommandPromptObject.h"
#include "platform/ui/Drawing.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PropertySheet.h"

namespace vm::vorn {

namespace {

// The font and colour page of the control module, created through the class table.
constexpr CLSID kFontAndColourPropPage = com::MakeGuid("D4970DEC-B2F2-4D89-8039-C253127F9B86");

// The prompt's text as the window shows it: a line end is one character there, CRLF here.
QString ShownText(const std::string& text) {
    // Drops only a CR directly followed by LF, so "a\r\nb" becomes three characters; a lone CR
    // stays. The unsigned cast keeps bytes above 127 from turning into negative values.
    QString shown;
    shown.reserve(static_cast<qsizetype>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        shown.append(QChar(static_cast<unsigned char>(text[i])));
    }
    return shown;
}

// Maps an offset in the prompt's text to one in ShownText's result by taking off one for each CRLF
// begun before it. In "a\r\nb" offset 3 becomes 2, and offsets 1 and 2 both become 1, so a
// position inside a line end falls in front of it.
int ShownPosition(const std::string& text, int position) {
    int shown = position;
    for (int i = 0; i < position && i + 1 < static_cast<int>(text.size()); ++i)
        if (text[static_cast<size_t>(i)] == '\r' && text[static_cast<size_t>(i) + 1] == '\n') --shown;
    return shown;
}

// Clipboard text with its line ends as the prompt keeps them.
std::string WithCrLf(const QString& text) {
    std::string out;
    // The prompt holds one byte per character, so text outside Latin-1 does not come through
    // unchanged.
    const QByteArray bytes = text.toLatin1();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Only a bare LF gains a CR: "a\nb" becomes "a\r\nb", while an existing CRLF is not
        // doubled.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out.push_back('\r');
        out.push_back(bytes[i]);
    }
    return out;
}

// The character an edit window receives for a key press, 0 when none.
int KeyCharacter(const QKeyEvent* event, bool ctrl) {
    const int key = event->key();
    if (key == Qt::Key_Backspace) return ctrl ? 127 : 8;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return 13;
    if (key == Qt::Key_Tab) return 9;
    if (key == Qt::Key_Escape) return 27;
    // Ctrl with a letter gives the control codes 1 to 26; Ctrl+E, for example, is 69 - 65 + 1 = 5.
    if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z) return key - Qt::Key_A + 1;
    const QString text = event->text();
    if (text.isEmpty()) return 0;
    const ushort c = text.at(0).unicode();
    // A character that does not fit in one byte counts as none.
    return c < 256 ? c : 0;
}

}  // namespace

QWidget* CCommandPromptCtrlObject::CreateControlWindow(QWidget* parent) {
    // The widget sets m_window in its constructor and clears it in its destructor, so a second
    // window is refused while the first exists.
    if (m_window || !QApplication::instance()) return nullptr;
    return new CCommandPromptWidget(this, parent);
}

CCommandPromptWidget::CCommandPromptWidget(CCommandPromptCtrlObject* control, QWidget* parent)
    : QPlainTextEdit(parent), m_control(control) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Undo belongs to the prompt; a history kept by the widget would only record Sync replacing
    // the text.
    setUndoRedoEnabled(false);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    m_control->m_window = this;
    m_popupHost = std::make_unique<PlainTextEditWindow>(this);
    m_control->Prompt().Edit().SetPopupHost(m_popupHost.get());
    // Output of a run comes from the worker's thread (or this one): redraw from the loop.
    m_control->Prompt().SetViewListener([this] {
        // Merges bursts of notifications: the first one queues a Sync, and later ones return until
        // it has started.
        if (m_syncQueued.exchange(true)) return;
        QMetaObject::invokeMethod(this, [this] {
            // Cleared before Sync takes its snapshot, so a change arriving meanwhile queues
            // another pass and is not lost.
            m_syncQueued.store(false);
            Sync();
        }, Qt::QueuedConnection);
    });
    m_control->Prompt().OnCreate();
    Sync();
}

CCommandPromptWidget::~CCommandPromptWidget() {
    CCommandPromptCtrl& prompt = m_control->Prompt();
    // The listener captures this widget, so it is removed before the rest is taken down.
    prompt.SetViewListener(nullptr);
    prompt.Popup().CloseList();
    prompt.Popup().CloseAllTips();
    // The prompt holds a plain pointer to the popup host this widget owns, so it must let go
    // before the host is destroyed.
    prompt.Edit().SetPopupHost(nullptr);
    // The run goes with the window: stopped, and waited for while the loop serves its calls.
    prompt.StopRun();
    prompt.WaitForRun();
    // From here on CreateControlWindow can make a new window.
    m_control->m_window = nullptr;
}

void CCommandPromptWidget::Sync() {
    // Text and selection come from the same copy, so the offsets fit the text even if a run adds
    // output in the meantime.
    const CPromptEdit edit = m_control->Prompt().Snapshot();
    const std::string text = edit.Text();
    const QFont font = ui::ToToolkitFont(m_control->Font());
    if (this->font() != font) setFont(font);
    QPalette colours = palette();
    const QPalette system = QApplication::palette();
    colours.setColor(QPalette::Base, ui::FromOleColor(static_cast<uint32_t>(m_control->GetBackColor()), system));
    colours.setColor(QPalette::Text, ui::FromOleColor(static_cast<uint32_t>(m_control->GetForeColor()), system));
    if (colours != palette()) setPalette(colours);
    setFrameShape(m_control->GetBorderStyle() != 0 ? QFrame::Box : QFrame::NoFrame);
    // Replacing the text rebuilds the whole document, so it is done only on a change. The
    // comparison uses the prompt's CRLF form, not the converted one.
    if (text != m_shownText) {
        m_shownText = text;
        setPlainText(ShownText(text));
    }
    QTextCursor cursor = textCursor();
    // Set after the text, since setPlainText resets the cursor. The first call places the anchor
    // and the second drags the caret to the end; equal positions give a plain caret.
    cursor.setPosition(ShownPosition(text, edit.SelectionStart()));
    cursor.setPosition(ShownPosition(text, edit.SelectionEnd()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

// Handles a key in two steps, as an edit window would: first the key-down, then the character,
// unless the key-down took it. The base class handler is not called, so the widget never edits its
// own text.
void CCommandPromptWidget::keyPressEvent(QKeyEvent* event) {
    CCommandPromptCtrl& prompt = m_control->Prompt();
    // The popups open at the caret this window shows: it must be the prompt's.
    Sync();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const PromptKeyState state{(modifiers & Qt::ShiftModifier) != 0, (modifiers & Qt::ControlModifier) != 0,
                               (modifiers & Qt::AltModifier) != 0};
    const int virtualKey = ui::VirtualKeyFromToolkitKey(event->key(), (modifiers & Qt::KeypadModifier) != 0);
    const int character = KeyCharacter(event, state.ctrl);
    const QString text = event->text();
    // Control codes and characters beyond one byte are passed as 0, meaning that the key has no
    // printable character.
    const int layoutCharacter = text.isEmpty() || text.at(0).unicode() < 32 || text.at(0).unicode() > 255
                                    ? 0
                                    : text.at(0).unicode();
    PromptKey result = PromptKey::Default;
    if (virtualKey != 0)
        result = state.alt ? prompt.OnSysKeyDown(virtualKey, layoutCharacter, state)
                           : prompt.OnKeyDown(virtualKey, layoutCharacter, state);
    if (result == PromptKey::Default) {
        // The edit window's own keys: caret moves, Delete, and the clipboard's shortcuts.
        prompt.DefaultKeyDown(virtualKey, state.shift);
        // Alt is excluded because AltGr can be reported as Ctrl+Alt, and typing a character with
        // it must not set off a clipboard command.
        if (state.ctrl && !state.alt) {
            const int command = event->key() == Qt::Key_C   ? kIdEditCopy
                                : event->key() == Qt::Key_X ? kIdEditCut
                                : event->key() == Qt::Key_V ? kIdEditPaste
                                : event->key() == Qt::Key_Z ? kIdEditUndo
                                                            : 0;
            // Returns at once, or Ctrl+C would also reach a running program as character 3.
            if (command != 0) {
                m_control->OnCommand(command);
                Sync();
                return;
            }
        }
    }
    if (result != PromptKey::Taken && character != 0 && !state.alt) {
        // While a program runs every character goes to the prompt (a pending key, Ctrl+E);
        // otherwise only those that edit.
        const bool edits = character >= 32 || character == 8 || character == 9 || character == 13 ||
                           character == 127;
        // With no program running, Ctrl+E (5) is dropped here; during a run it is passed on.
        if (prompt.Running() || edits) prompt.OnChar(character);
    }
    Sync();
}

// A click gives the focus; the caret stays where the prompt has it.
void CCommandPromptWidget::mousePressEvent(QMouseEvent*) { setFocus(Qt::MouseFocusReason); }
// The base class versions would move the widget's caret and selection away from the prompt's until
// the next Sync.
void CCommandPromptWidget::mouseMoveEvent(QMouseEvent*) {}
void CCommandPromptWidget::mouseReleaseEvent(QMouseEvent*) {}
void CCommandPromptWidget::mouseDoubleClickEvent(QMouseEvent*) {}
void CCommandPromptWidget::inputMethodEvent(QInputMethodEvent*) {}

// Losing the focus closes the list and every call tip, unless the list took it.
void CCommandPromptWidget::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    // When the list has just taken the focus, closing it would make it impossible to use. No list
    // widget means there is nothing to spare.
    QWidget* list = m_popupHost->ListWidget();
    if (list != nullptr && QApplication::focusWidget() == list) return;
    m_control->Prompt().Popup().CloseList();
    m_control->Prompt().Popup().CloseAllTips();
}
// Refuses Qt's own paste and drop; clipboard text enters through OnCommand, which converts its
// line ends and gives it to the prompt.
bool CCommandPromptWidget::canInsertFromMimeData(const QMimeData*) const { return false; }

// Tab and Backtab are the prompt's keys, not a move between controls.
bool CCommandPromptWidget::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void CCommandPromptWidget::contextMenuEvent(QContextMenuEvent* event) {
    const bool selection = !m_control->Prompt().SelectedText().empty();
    const QClipboard* clipboard = QApplication::clipboard();
    const bool pasteable = clipboard && !clipboard->text().isEmpty();
    struct Item {
        const char* text;
        int id;
        const char* prompt;
        bool enabled;
    };
    // An entry with null text stands for a separator, and its other fields are not read.
    const Item items[] = {{"&Macros...", kIdPromptMacros, "Edit Command Prompt macros", true},
                          {nullptr, 0, nullptr, true},
                          {"Cu&t", kIdEditCut, nullptr, selection},
                          {"&Copy", kIdEditCopy, nullptr, selection},
                          {"&Paste", kIdEditPaste, nullptr, pasteable},
                          {nullptr, 0, nullptr, true},
                          {"Select &All", kIdEditSelectAll, nullptr, true},
                          {"C&lear", kIdEditClear, "Clears the window", true},
                          {nullptr, 0, nullptr, true},
                          {"&Properties", kIdPromptProperties, "Edit Control Properties", true}};
    QMenu menu(QStringLiteral("Command Prompt"), this);
    for (const Item& item : items) {
        if (item.text == nullptr) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromLatin1(item.text));
        if (item.prompt) action->setStatusTip(QString::fromLatin1(item.prompt));
        action->setEnabled(item.enabled);
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] {
            m_control->OnCommand(id);
            Sync();
        });
    }
    // Blocks until the menu closes, so the menu on the stack outlives the handlers its actions
    // trigger.
    menu.exec(event->globalPos());
}

// ---- The control's commands and stock members that need the window ----

void CCommandPromptCtrlObject::OnCommand(int id) {
    CCommandPromptCtrl& prompt = *m_prompt;
    // Without an application there is no clipboard: Cut still removes the selection, while Copy
    // and Paste change nothing.
    QClipboard* clipboard = QApplication::instance() ? QApplication::clipboard() : nullptr;
    switch (id) {
        case kIdPromptMacros: DisplayMacroEditor(); break;
        case kIdEditCut: {
            const std::string text = prompt.Cut();
            // An empty result leaves the present clipboard content in place.
            if (clipboard && !text.empty()) clipboard->setText(QString::fromLatin1(text.c_str()));
            break;
        }
        case kIdEditCopy: {
            const std::string text = prompt.SelectedText();
            if (clipboard && !text.empty()) clipboard->setText(QString::fromLatin1(text.c_str()));
            break;
        }
        case kIdEditPaste:
            if (clipboard) prompt.Paste(WithCrLf(clipboard->text()));
            break;
        case kIdEditUndo: prompt.Undo(); break;
        case kIdEditSelectAll: prompt.SelectAll(); break;
        case kIdEditClear: prompt.ClearAll(); break;
        case kIdPromptProperties: ShowProperties(); break;
        default: return;
    }
    // Brings the window up to date for callers that do not call Sync themselves. An unknown id has
    // already returned without a notification.
    prompt.NotifyView();
}

void CCommandPromptCtrlObject::ShowProperties() {
    if (!QApplication::instance()) return;
    ui::PropertySheetModel model(std::string(kCommandPromptTitle) + " Properties");
    // The pages outlive the sheet's window.
    std::vector<com::ComPtr<IControlPropertyPage>> pages;
    ui::PropertySheet sheet(model, m_window);
    sheet.setWindowTitle(QString::fromStdString(model.Caption()));
    com::ComPtr<IControlPropertyPage> fontPage;
    // The font and colour page is optional: if it cannot be created, the sheet opens with the
    // auto-complete page alone.
    if (com::CreateInstance(kFontAndColourPropPage, &fontPage, CLSCTX_INPROC_SERVER) == S_OK && fontPage)
        pages.push_back(fontPage);
    pages.push_back(com::ComPtr<IControlPropertyPage>(com::MakeObject<CAutoCompletePropPageObject>().Get()));
    for (const auto& page : pages) {
        IUnknown* self = GetUnknown();
        // Each page is given this control as its single object before it joins the sheet.
        page->SetObjects(1, &self);
        page->AddToSheet(sheet);
    }
    if (m_window) sheet.move(m_window->mapToGlobal(QPoint(0, 0)));
    sheet.DoModal();
    // The page may have changed the compiler's options: the compiler keeps them.
    if (IMTCompiler* compiler = m_prompt->Compiler()) {
        // A compiler that does not offer this interface is skipped. The outcome of the dialog is
        // not consulted, so the options are saved however it was closed.
        com::ComPtr<IMTCompiler3> third;
        if (SUCCEEDED(compiler->QueryInterface(IMTCompiler3::kIid, reinterpret_cast<void**>(third.ReleaseAndGetAddressOf()))))
            third->SaveOptions();
    }
}

// Reached both from the context menu and as an automation member, so it may run with no window;
// the editor then gets a null parent.
void CCommandPromptCtrlObject::DisplayMacroEditor() {
    if (!QApplication::instance()) return;
    ShowMacroEditor(m_prompt->Macros(), m_window);
}

void CCommandPromptCtrlObject::AboutBox() {
    if (!QApplication::instance()) return;
    ui::ShowMessageBox(m_window, kCommandPromptTitle, "About VornControls", ui::MessageButtons::Ok,
                       ui::MessageIcon::Information);
}

}  // namespace vm::vorn
