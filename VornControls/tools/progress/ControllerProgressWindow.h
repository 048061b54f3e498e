#pragma once
// Dialog 206, "Controller Progress": a centred text, a bar from 0 to 100 and a Cancel button, laid
// out as the resource places them (306 x 71 dialog units of the 8-point dialog font).
#include <QDialog>

#include <functional>
#include <string>

#include "VornControls/tools/ProgressWindowProtocol.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vm::vorn {

class ControllerProgressWindow : public QDialog {
public:
    static constexpr int kTextId = 203;
    static constexpr int kBarId = 202;

    ControllerProgressWindow();

    // Applies one command of the progress-window protocol; false for an unknown command.
    bool Apply(const ProgressCommand& command);
    // Called each time the user asks to cancel: the button, Escape or the close box.
    void SetCancelListener(std::function<void()> listener) { m_listener = std::move(listener); }

    QLabel* Text() const { return m_text; }
    QProgressBar* Bar() const { return m_bar; }
    QPushButton* CancelButton() const { return m_cancel; }

    // Escape and the close box ask to cancel, as the button does; the dialog stays.
    void reject() override;

private:
    void ShowCentred();

    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    std::function<void()> m_listener;
};

}  // namespace vm::vorn
