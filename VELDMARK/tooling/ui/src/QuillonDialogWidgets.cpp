// The dual-table machine's dialogs as widget dialogs.
#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "VELDMARK/tooling/AtcQuillon.h"
#include "VELDMARK/tooling/ui/AtcDialogWidgets.h"

namespace veld {

namespace quillon_widgets {

// The parent owns the button. The object name is a fixed key for finding the widget and does not
// depend on the caption.
QPushButton* Button(QWidget* parent, const char* text, const char* name, const char* tip = nullptr) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromUtf8(name));
  if (tip != nullptr) button->setToolTip(QString::fromUtf8(tip));
  return button;
}

}  // namespace quillon_widgets

using quillon_widgets::Button;

O2AlarmDialog::O2AlarmDialog(CDlgO2Alarm& model, QWidget* parent) : Dialog(model, parent), m_model(model) {
  setWindowTitle(QStringLiteral("Oxygen Sensor Alarm"));
  auto* layout = new QVBoxLayout(this);
  auto* alarm = new QLabel(this);
  alarm->setObjectName(QStringLiteral("alarm"));
  alarm->setAlignment(Qt::AlignCenter);
  // The font and palette are copied from the label, changed and set back, so whatever is not
  // changed here keeps the label's own look.
  QFont bold = alarm->font();
  bold.setBold(true);
  bold.setPixelSize(16);
  alarm->setFont(bold);
  QPalette palette = alarm->palette();
  palette.setColor(QPalette::WindowText, QColor(192, 0, 0));
  alarm->setPalette(palette);
  layout->addWidget(alarm);
  auto* shutdown = new QLabel(QString::fromUtf8(kO2ShutdownText), this);
  shutdown->setObjectName(QStringLiteral("shutdown"));
  shutdown->setAlignment(Qt::AlignCenter);
  layout->addWidget(shutdown);
  auto* close = Button(this, "Close", "close");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  // The label is created empty. Binding it to its id is what lets the text composed in the model's
  // OnInitDialog appear in it; the same link lets the model enable and disable Close.
  Bind(kIdcO2AlarmText, alarm);
  Bind(vm::ui::kIdOk, close);
  m_timer = new QTimer(this);  // stops with the window
  m_timer->setInterval(100);
  // The model decides when polling is over. Its state is read after OnTimer, so the tick that sees
  // the power gone is also the last one.
  QObject::connect(m_timer, &QTimer::timeout, this, [this] {
    m_model.OnTimer();
    if (!m_model.TimerRunning()) m_timer->stop();
  });
}

// Started here and not in the constructor, because the model settles whether the timer runs in
// OnInitDialog. Without a manager it stays off, and the isActive test keeps a repeated show from
// restarting the interval.
void O2AlarmDialog::showEvent(QShowEvent* event) {
  Dialog::showEvent(event);
  if (m_model.TimerRunning() && !m_timer->isActive()) m_timer->start();
}

// Only builds and binds: the work behind Home, Set Zero and Test is left to the model, reached
// through the ids bound at the end.
ATCConfigQuillonDialog::ATCConfigQuillonDialog(CDlgATCConfigQuillon& model, QWidget* parent)
    : Dialog(model, parent) {
  setWindowTitle(QStringLiteral("Automatic Tool Changer Control"));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Spindle Setup"), this);
  auto* column = new QVBoxLayout(group);
  auto* home = Button(group, "&Home...", "home", "Homes the spindle off its index then rotates to its defined Zero location.");
  auto* zero = Button(group, "Set &Zero", "setZero",
                      "Sets the current spindle position as the Zero location (must Home spindle first)");
  auto* test = Button(group, "&Test...", "test",
                      "Rotates the spindle to its Zero location to verify it is correct (will Home if needed)");
  column->addWidget(home);
  column->addWidget(zero);
  column->addWidget(test);
  layout->addWidget(group);
  auto* done = Button(this, "Done", "done");
  // Makes Done the button that Enter presses by default.
  done->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(done);
  layout->addLayout(buttons);
  Bind(kIdcQuillonHome, home);
  Bind(kIdcQuillonSetZero, zero);
  Bind(kIdcQuillonTest, test);
  Bind(vm::ui::kIdOk, done);
}

bool QtAtcUi::RunConfigQuillon(CAtcQuillon& atc, void* window) {
  (void)window;
  // The model is declared before the dialog, which refers to it, so the dialog is destroyed first.
  CDlgATCConfigQuillon model(atc.m_pCore, atc);
  ATCConfigQuillonDialog dialog(model, QApplication::activeWindow());
  return dialog.DoModal() == vm::ui::kIdOk;
}

// Blocks until the alarm is closed. The result is dropped, since OK and Cancel are both accepted
// only once the model has stopped its timer.
void QtAtcUi::RunO2Alarm(CtlCore* core, CTVX* tvx, int shutdownOutput) {
  CDlgO2Alarm model(core, tvx, shutdownOutput);
  O2AlarmDialog dialog(model, QApplication::activeWindow());
  dialog.DoModal();
}

}  // namespace veld
