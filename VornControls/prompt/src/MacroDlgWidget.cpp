// Dialog 201, "Command Line Macro Editor", on Qt over its model, with the shortcut field that
// takes key presses for itself.
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>

#include "VornControls/prompt/CommandPromptWidget.h"
#include "VornControls/prompt/MacroDlg.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/ValuePrompt.h"

namespace vm::vorn {

namespace {

// The shortcut field: a key press becomes the hot key it shows; nothing can be typed.
class CHotKeyField final : public QLineEdit {
public:
    CHotKeyField(CHotKeyEdit& model, QWidget* parent) : QLineEdit(parent), m_model(model) {}

protected:
    bool event(QEvent* event) override {
        // Tab is a key for the field too, not a move to the next control.
        if (event->type() == QEvent::KeyPress) {
            // Calling the handler directly keeps QWidget's own event handling from using Tab to
            // move the focus.
            keyPressEvent(static_cast<QKeyEvent*>(event));
            // True does not hold back an ignored press: Qt also looks at the event's accepted flag
            // before it stops passing a key to the parent.
            return true;
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        const int virtualKey = ui::VirtualKeyFromToolkitKey(event->key(), (modifiers & Qt::KeypadModifier) != 0);
        const QString text = event->text();
        // Control characters and those above 255 count as no character. Ctrl+E produces character
        // 5, which becomes 0 here, and the hot key then comes from the virtual key's name.
        const int character = text.isEmpty() || text.at(0).unicode() < 32 || text.at(0).unicode() > 255
                                  ? 0
                                  : text.at(0).unicode();
        // A modifier key is down while its own press is handled, whatever the event says.
        const int key = event->key();
        const bool shift = (modifiers & Qt::ShiftModifier) != 0 || key == Qt::Key_Shift;
        const bool ctrl = (modifiers & Qt::ControlModifier) != 0 || key == Qt::Key_Control;
        const bool alt = (modifiers & Qt::AltModifier) != 0 || key == Qt::Key_Alt;
        // False means the key is still 0, as with Ctrl alone or with Return, whose text is a
        // control character and whose key has no name in the map.
        const bool consumed = m_model.OnKeyDown(virtualKey, character, shift, ctrl, alt);
        Show();
        if (consumed) {
            event->accept();
        } else {
            // Only modifiers so far: Return and Escape still reach the dialog.
            event->ignore();
        }
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        // Drops a text of modifiers alone; a finished hot key stays when its keys are released.
        m_model.OnKeyUp();
        Show();
        event->accept();
    }
    // Left empty so that text composed by an input method cannot enter the line edit past the
    // model.
    void inputMethodEvent(QInputMethodEvent*) override {}

private:
    void Show() {
        setText(QString::fromStdString(m_model.Text()));
        setCursorPosition(static_cast<int>(text().size()));
    }
    // Not owned; the model must outlive the field.
    CHotKeyEdit& m_model;
};

}  // namespace

// Builds the controls around a CMacroDlg and runs them modally. The model is declared before the
// dialog and so destroyed after it, which matters because the hot key field, a child of the
// dialog, refers into the model.
int ShowMacroEditor(CMacroArray& macros, QWidget* parent) {
    CMacroDlg model(macros);
    ui::Dialog dialog(model, parent);
    dialog.setWindowTitle(QStringLiteral("Command Line Macro Editor"));
    // An empty result means nothing was chosen, and OnBrowse then leaves both the file field and
    // the remembered folder as they were.
    model.SetFileChooser([&dialog](const std::string& start) -> std::optional<std::string> {
        QFileDialog chooser(&dialog, QString(), QString::fromStdString(start),
                            QString::fromStdString(ui::ToToolkitFilter(kMacroFileFilter)));
        chooser.setAcceptMode(QFileDialog::AcceptOpen);
        chooser.setFileMode(QFileDialog::ExistingFile);
        chooser.setOption(QFileDialog::DontUseNativeDialog, true);
        chooser.setOption(QFileDialog::ReadOnly, false);
        // A name typed without an extension gets this one: "start" becomes "start.vrn".
        chooser.setDefaultSuffix(QStringLiteral("vrn"));
        if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::nullopt;
        return chooser.selectedFiles().front().toStdString();
    });

    auto* list = new QComboBox(&dialog);
    // Row 0 is "Macro 1". Show selects number - 1 and OnSelChange shows index + 1, so the rows
    // must stay in this order without gaps.
    for (int n = 1; n <= kMacroCount; ++n) list->addItem(QStringLiteral("Macro %1").arg(n), n);
    // The field writes straight into the model's CHotKeyEdit, where Store picks up the captured
    // key and flags.
    auto* hotKey = new CHotKeyField(model.HotKeyField(), &dialog);
    auto* runFile = new QRadioButton(QStringLiteral("Run this Vorn file :"), &dialog);
    auto* file = new QLineEdit(&dialog);
    auto* browse = new QPushButton(QStringLiteral("..."), &dialog);
    auto* runCode = new QRadioButton(QStringLiteral("Execute this Vorn code :"), &dialog);
    auto* code = new QPlainTextEdit(&dialog);
    code->setLineWrapMode(QPlainTextEdit::NoWrap);
    // At most 1024 characters of code.
    QObject::connect(code, &QPlainTextEdit::textChanged, code, [code] {
        const QString text = code->toPlainText();
        // Also ends the recursion: setPlainText below raises textChanged again, and the shortened
        // text returns here. Of 1030 characters the last 6 are dropped on the first pass.
        if (text.size() <= static_cast<qsizetype>(kMacroCodeChars)) return;
        code->setPlainText(text.left(static_cast<qsizetype>(kMacroCodeChars)));
        // setPlainText puts the cursor at the start, so it is moved back to where typing at the
        // end would go on.
        code->moveCursor(QTextCursor::End);
    });
    // The model's Show and Store reach the controls by these ids, so each widget must be bound
    // under the id of the value it holds.
    dialog.Bind(kIdcMacroList, list);
    dialog.Bind(kIdcMacroHotKey, hotKey);
    dialog.Bind(kIdcMacroRunFile, runFile);
    dialog.Bind(kIdcMacroFile, file);
    dialog.Bind(kIdcMacroBrowse, browse);
    dialog.Bind(kIdcMacroRunCode, runCode);
    dialog.Bind(kIdcMacroCode, code);
    // Only a choice the user makes changes the macro shown.
    QObject::connect(list, &QComboBox::activated, list, [&model] { model.OnSelChange(); });

    auto* layout = new QGridLayout(&dialog);
    layout->addWidget(list, 0, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Shortcut Key:"), &dialog), 1, 0);
    layout->addWidget(hotKey, 1, 1, 1, 2);
    layout->addWidget(runFile, 2, 0, 1, 3);
    layout->addWidget(file, 3, 0, 1, 2);
    layout->addWidget(browse, 3, 2);
    layout->addWidget(runCode, 4, 0, 1, 3);
    layout->addWidget(code, 5, 0, 1, 3);
    layout->addWidget(dialog.MakeOkCancelButtons(), 6, 0, 1, 3);
    // OnOK has copied the edits into the array and called Save before it ends the dialog.
    return dialog.DoModal();
}

}  // namespace vm::vorn
