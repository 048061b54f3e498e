#pragma once
// The command prompt's window on Qt: a multi-line edit that shows the prompt's text and caret,
// gives every key to the prompt (which decides what reaches the text), takes a click only as
// the focus, and offers the "Command Prompt" context menu. It holds the control while it lives;
// destroying it ends a run that is still going on.
#include <QPlainTextEdit>
#include <atomic>
#include <memory>
#include <string>

#include "platform/com/Unknown.h"

namespace vm::vorn {

class CCommandPromptCtrlObject;
class CMacroArray;
class PlainTextEditWindow;

class CCommandPromptWidget : public QPlainTextEdit {
public:
    CCommandPromptWidget(CCommandPromptCtrlObject* control, QWidget* parent);
    ~CCommandPromptWidget() override;

    CCommandPromptCtrlObject* Control() const { return m_control.Get(); }
    // Shows the prompt's text, selection, font and colours.
    void Sync();
    // Where auto-completion's popups are made.
    PlainTextEditWindow& PopupHost() const { return *m_popupHost; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    bool event(QEvent* event) override;

private:
    com::ComPtr<CCommandPromptCtrlObject> m_control;
    // Makes auto-completion's list and call tips as children of this window.
    std::unique_ptr<PlainTextEditWindow> m_popupHost;
    std::string m_shownText;
    std::atomic<bool> m_syncQueued{false};
};

// The "Command Line Macro Editor" over the prompt's macros; the dialog's result (kIdOk saved them).
int ShowMacroEditor(CMacroArray& macros, QWidget* parent);

}  // namespace vm::vorn
