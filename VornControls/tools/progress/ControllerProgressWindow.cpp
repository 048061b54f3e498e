/*
 * Builds the progress dialog and drives it from protocol commands. The constructor lays out a
 * fixed-size window in pixels converted from dialog units; after that, Apply changes title, text,
 * bar or button one command at a time. Cancel requests run the other way: button, Escape and close
 * box meet in reject, which calls the listener and leaves the dialog open.
 */
#include "ControllerProgressWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <charconv>

namespace vm::vorn {

namespace window_detail {

// Dialog units of the 8-point dialog font in pixels: 4 horizontal units are 6 pixels, 8 vertical 13.
QRect FromDialogUnits(int x, int y, int width, int height) {
    // Adding half the divisor before dividing rounds to the nearest pixel: width 306 gives 1838 /
    // 4 = 459, and height 71 gives 927 / 8 = 115.
    auto h = [](int units) { return (units * 6 + 2) / 4; };
    auto v = [](int units) { return (units * 13 + 4) / 8; };
    return QRect(h(x), v(y), h(width), v(height));
}

}  // namespace window_detail

ControllerProgressWindow::ControllerProgressWindow() {
    using window_detail::FromDialogUnits;
    setWindowTitle(QStringLiteral("Controller Progress"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(FromDialogUnits(0, 0, 306, 71).size());
    m_text = new QLabel(QStringLiteral("Progress :"), this);
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Texts may carry file names or controller text: shown as written, never as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setGeometry(FromDialogUnits(7, 7, 292, 18));
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setGeometry(FromDialogUnits(30, 30, 245, 12));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setGeometry(FromDialogUnits(128, 50, 50, 14));
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Testing the button's state here makes a disabled Cancel silence Escape and the close box as
// well.
void ControllerProgressWindow::reject() {
    // The dialog stays: its owner decides when it closes.
    if (m_cancel->isEnabled() && m_listener) m_listener();
}

void ControllerProgressWindow::ShowCentred() {
    show();
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    raise();
    activateWindow();
}

bool ControllerProgressWindow::Apply(const ProgressCommand& command) {
    const std::string& argument = command.argument;
    if (command.command == "title") {
        setWindowTitle(QString::fromStdString(argument));
    } else if (command.command == "text") {
        m_text->setText(QString::fromStdString(argument));
    } else if (command.command == "pos") {
        // The initial zero matters: from_chars leaves percent untouched when the text holds no
        // number or overflows, so such input puts the bar at 0.
        int percent = 0;
        std::from_chars(argument.data(), argument.data() + argument.size(), percent);
        m_bar->setValue(std::clamp(percent, 0, 100));
    } else if (command.command == "cancel-enabled") {
        // An empty argument enables the button too, since "0" alone disables it.
        m_cancel->setEnabled(argument != "0");
    } else if (command.command == "show") {
        ShowCentred();
    } else {
        return false;
    }
    return true;
}

}  // namespace vm::vorn
