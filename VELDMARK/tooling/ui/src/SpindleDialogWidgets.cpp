/*
 * Puts the spindle models on screen. In the setup dialog, input goes to the model, which decides
 * speed and slider position, and Sync copies its state back to the widgets; a timer repeats this
 * to pick up changes made elsewhere. The fault dialog polls its model until the fault clears. The
 * warmup dialogs are built on the spot from plain widgets and answer with a result code, and the
 * progress and options dialogs also write the user's choices back to their models. The Run
 * functions block until their dialog is closed.
 */
#include "VELDMARK/tooling/ui/SpindleDialogWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>

#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/tooling/CXT45KSpindle.h"

namespace veld {

namespace spindle_widgets {

// Qt makes push buttons in a dialog auto-default, so a focused one would take over Enter.
// Switching that off leaves Enter to the button set as default explicitly.
QPushButton* Button(QWidget* parent, const char* caption, const char* name) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace spindle_widgets

// Creates the widgets, lays them out and binds them to the model's ids. Range, slider position and
// visibility are not set here but in Sync, once the model has been initialised.
SpindleDialog::SpindleDialog(CDlgSpindle& model, QWidget* parent) : Dialog(model, parent), m_model(model) {
  using spindle_widgets::Button;
  setWindowTitle(QStringLiteral("Setup Spindle"));
  auto* layout = new QGridLayout(this);
  auto* speed = new QLineEdit(this);
  speed->setObjectName(QStringLiteral("speed"));
  m_scroll = new QScrollBar(Qt::Horizontal, this);
  m_scroll->setObjectName(QStringLiteral("speedScroll"));
  m_scroll->setMinimumWidth(240);
  auto* minimum = new QLabel(this);
  minimum->setObjectName(QStringLiteral("min"));
  auto* maximum = new QLabel(this);
  maximum->setObjectName(QStringLiteral("max"));
  auto* rpm = new QLabel(QStringLiteral("RP&M"), this);
  rpm->setObjectName(QStringLiteral("rpm"));
  // Makes the label's mnemonic, Alt+M, move the focus to the speed field.
  rpm->setBuddy(speed);
  auto* zero = new QLabel(QStringLiteral("You cannot set the spindle speed when the Override is set to 0%"), this);
  zero->setObjectName(QStringLiteral("zeroOverride"));
  zero->setWordWrap(true);
  auto* on = Button(this, "&On", "on");
  auto* off = Button(this, "O&ff", "off");
  auto* reverse = new QCheckBox(QStringLiteral("&Reverse Direction"), this);
  reverse->setObjectName(QStringLiteral("reverse"));
  auto* disable = new QCheckBox(QStringLiteral("&Disable (don't allow turning spindle on)"), this);
  disable->setObjectName(QStringLiteral("disable"));
  auto* resetOverride = Button(this, "R&eset Override to 100%", "resetOverride");
  auto* resetFault = Button(this, "Reset Spindle Fa&ult...", "resetFault");
  auto* done = Button(this, "Do&ne", "done");
  done->setDefault(true);

  auto* speedRow = new QHBoxLayout;
  speedRow->addWidget(minimum);
  speedRow->addWidget(m_scroll, 1);
  speedRow->addWidget(maximum);
  auto* editRow = new QHBoxLayout;
  editRow->addWidget(speed);
  editRow->addWidget(rpm);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(on);
  buttons->addWidget(off);
  layout->addLayout(editRow, 0, 0, 1, 2);
  layout->addLayout(speedRow, 1, 0, 1, 2);
  layout->addWidget(zero, 2, 0, 1, 2);
  layout->addLayout(buttons, 3, 0, 1, 2);
  layout->addWidget(reverse, 4, 0, 1, 2);
  layout->addWidget(disable, 5, 0, 1, 2);
  layout->addWidget(resetOverride, 6, 0);
  layout->addWidget(resetFault, 6, 1);
  layout->addWidget(done, 7, 1);

  // The ids tie the model's Controls() calls to these widgets, and Sync looks widgets up by the
  // same ids, so one that is left unbound would not be shown or hidden. The scroll bar and the RPM
  // label have no id and are handled by pointer and by object name.
  Bind(kIdcSpindleSpeed, speed);
  Bind(kIdcSpindleMin, minimum);
  Bind(kIdcSpindleMax, maximum);
  Bind(kIdcSpindleZeroOverride, zero);
  Bind(kIdcSpindleOn, on);
  Bind(kIdcSpindleOff, off);
  Bind(kIdcSpindleReverse, reverse);
  Bind(kIdcSpindleDisable, disable);
  Bind(kIdcSpindleResetOverride, resetOverride);
  Bind(kIdcSpindleResetFault, resetFault);
  Bind(kIdcSpindleDone, done);
  // The clicked signal comes from the user and not from setChecked, so a check set by the model
  // does not send the command a second time.
  for (auto [id, box] : {std::pair{kIdcSpindleReverse, reverse}, std::pair{kIdcSpindleDisable, disable}}) {
    // The id is captured with an initialiser because C++17 does not allow a lambda to capture a
    // structured binding directly.
    QObject::connect(box, &QCheckBox::clicked, this, [this, id = id] {
      m_model.OnCommand(id);
      Sync();
    });
  }
  // Connected after Bind, because Qt calls slots in the order they were connected: Sync then runs
  // after whatever Bind attached to the click and shows its outcome.
  for (QPushButton* button : {on, off, resetOverride, resetFault}) {
    QObject::connect(button, &QPushButton::clicked, this, [this] { Sync(); });
  }
  // The field is applied when it loses the focus and on Enter (which selects the text instead of
  // closing the dialog).
  QObject::connect(speed, &QLineEdit::editingFinished, this, [this, speed] {
    m_model.ApplySpeedText();
    speed->selectAll();
    Sync();
  });
  QObject::connect(m_scroll, &QScrollBar::actionTriggered, this, [this](int action) {
    // Sync's own setSliderPosition arrives here as a slider move while tracking is on. Without
    // this test it would be taken for a drag: a typed 23755 rpm at scale 10 sits at position 2375
    // and would be set back to 23750.
    if (m_syncing) return;
    SpindleScroll code = SpindleScroll::kOther;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: code = SpindleScroll::kLineLeft; break;
      case QAbstractSlider::SliderSingleStepAdd: code = SpindleScroll::kLineRight; break;
      case QAbstractSlider::SliderPageStepSub: code = SpindleScroll::kPageLeft; break;
      case QAbstractSlider::SliderPageStepAdd: code = SpindleScroll::kPageRight; break;
      case QAbstractSlider::SliderMove: code = SpindleScroll::kThumbTrack; break;
      default: return;
    }
    // Qt emits this signal with sliderPosition already moved but value not yet updated, so the
    // position is the one to pass on. The model uses it only for the thumb code; for line and page
    // steps it computes its own.
    m_model.OnScroll(code, m_scroll->sliderPosition());
    // The slider's own step is undone: the model decides the position.
    QTimer::singleShot(0, this, [this] { Sync(); });
  });

  // Only the 45K setup model gets the warmup group. For a plain CDlgSpindle the cast gives null
  // and no warmup timer is created, which is why showEvent tests the pointer.
  if (auto* warm = dynamic_cast<CDlg45KSpindleSetup*>(&model)) {
    auto* group = new QGroupBox(QStringLiteral("Spindle Warmup"), this);
    auto* groupLayout = new QHBoxLayout(group);
    auto* state = new QLabel(group);
    state->setObjectName(QStringLiteral("warmState"));
    auto* now = Button(group, "&Warmup Now...", "warmupNow");
    auto* options = Button(group, "Warmup O&ptions...", "warmupOptions");
    groupLayout->addWidget(state, 1);
    groupLayout->addWidget(now);
    groupLayout->addWidget(options);
    layout->addWidget(group, 8, 0, 1, 2);
    Bind(kIdcWarmState, state);
    Bind(kIdcWarmupNow, now);
    Bind(kIdcWarmupOptions, options);
    m_warmupTimer = new QTimer(this);
    m_warmupTimer->setInterval(250);
    // Captures the raw model pointer, so the model must outlive this dialog; the Run functions
    // ensure it by declaring the model first.
    QObject::connect(m_warmupTimer, &QTimer::timeout, this, [warm] { warm->OnWarmupTimer(); });
  }

  m_refresh = new QTimer(this);
  m_refresh->setInterval(1000);
  // Picks up an override that was changed outside the dialog, for example one turned down to 0%,
  // and swaps the speed controls for the notice within a second.
  QObject::connect(m_refresh, &QTimer::timeout, this, [this] {
    m_model.Refresh();
    Sync();
  });
}

// The timers start on show, when the model's flags are known. m_bRefreshes is false where
// overrides are fixed, so that the refresh is not started for a factor that can't be reset; the
// isActive tests leave running timers alone on a repeated show.
void SpindleDialog::showEvent(QShowEvent* event) {
  Dialog::showEvent(event);
  if (m_model.m_bRefreshes && !m_refresh->isActive()) m_refresh->start();
  if (m_warmupTimer != nullptr && !m_warmupTimer->isActive()) m_warmupTimer->start();
  Sync();
}

// One-way copy from model to widgets. m_syncing is set for its whole length so that the slider
// changes made here do not come back as user scrolling.
void SpindleDialog::Sync() {
  m_syncing = true;
  // The range has to come before the position, because Qt clamps the position into the current
  // range: a new scroll bar ends at 99 and would cut 1200 down to that.
  m_scroll->setRange(m_model.m_nScrollMin, m_model.m_nScrollMax);
  m_scroll->setSliderPosition(m_model.m_nScrollPos);
  // The field, both limits, the scroll bar and the RPM label share one flag, so the whole speed
  // group gives way to the zero-override notice together.
  for (int id : {kIdcSpindleSpeed, kIdcSpindleMin, kIdcSpindleMax}) {
    if (QWidget* w = Control(id)) w->setVisible(m_model.m_bSpeedControlsShown);
  }
  m_scroll->setVisible(m_model.m_bSpeedControlsShown);
  if (auto* rpm = findChild<QLabel*>(QStringLiteral("rpm"))) rpm->setVisible(m_model.m_bSpeedControlsShown);
  if (QWidget* w = Control(kIdcSpindleZeroOverride)) w->setVisible(m_model.m_bZeroOverrideShown);
  if (QWidget* w = Control(kIdcSpindleReverse)) w->setVisible(m_model.m_bReverseShown);
  if (QWidget* w = Control(kIdcSpindleResetFault)) w->setVisible(m_model.m_bFaultButtonShown);
  m_syncing = false;
}

ResetSpindleFaultDialog::ResetSpindleFaultDialog(CDlgResetSpindleFault& model, QWidget* parent)
    : Dialog(model, parent) {
  setWindowTitle(QStringLiteral("Reset Spindle Fault"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("The spindle drive reports a fault."), this));
  auto* reset = spindle_widgets::Button(this, "&Reset Fault...", "resetFault");
  layout->addWidget(reset);
  auto* cancel = spindle_widgets::Button(this, "Cancel", "cancel");
  layout->addWidget(cancel);
  Bind(kIdcResetFaultButton, reset);
  Bind(vm::ui::kIdCancel, cancel);
  m_timer = new QTimer(this);  // stops with the window
  m_timer->setInterval(500);
  // Each tick may end the dialog: the model closes it with OK once the fault input is clear. The
  // model is held by reference and must outlive the dialog.
  QObject::connect(m_timer, &QTimer::timeout, this, [&model] { model.OnTimer(); });
}

void ResetSpindleFaultDialog::showEvent(QShowEvent* event) {
  Dialog::showEvent(event);
  m_timer->start();
}

// Returns the dialog's result code as it is, unlike RunResetSpindleFaultDialog, which reduces it
// to 1 or 0.
int RunSpindleDialog(CtlCore* core, QWidget* parent) {
  CDlgSpindle model;
  model.SetCore(core);
  SpindleDialog dialog(model, parent);
  return dialog.DoModal();
}

// Returns 1 only if the model closed with OK, which it does when it has read the fault input as
// clear. Cancelling gives 0, and so does a core without a manager, for which no dialog is shown.
int RunResetSpindleFaultDialog(CtlCore* core, QWidget* parent) {
  CDlgResetSpindleFault model;
  model.m_pTVX = tvx_ctl_manager(core);
  if (model.m_pTVX == nullptr) return 0;
  ResetSpindleFaultDialog dialog(model, parent);
  return dialog.DoModal() == vm::ui::kIdOk ? 1 : 0;
}

namespace spindle_widgets {

// The active window and not a fixed main window, so a dialog opened from another one is parented
// to that one. It is null when the application has no active window, and the dialog then has no
// parent.
QWidget* MainWindow() { return QApplication::activeWindow(); }

QLabel* BoldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace spindle_widgets

// Asks whether to warm up now and returns one of two answers, kWarmupAnswerWarmUp or
// kWarmupAnswerCancel.
int QtSpindleUi::RunWarmupPrompt(CXT45KSpindle& spindle) {
  using namespace spindle_widgets;
  QDialog dialog(MainWindow());
  dialog.setWindowTitle(QStringLiteral("Spindle Warmup Required"));
  auto* layout = new QGridLayout(&dialog);
  layout->addWidget(BoldLabel(QStringLiteral("The spindle must be warmed before you can use it"), &dialog), 0, 0, 1, 2);
  auto* warm = Button(&dialog, "&Warmup Now", "warmupNow");
  layout->addWidget(warm, 1, 0);
  layout->addWidget(new QLabel(QStringLiteral("Warms the spindle now by running it at low speed until it reaches "
                                              "operating temperature"),
                               &dialog),
                    1, 1);
  auto* options = Button(&dialog, "&Options...", "options");
  auto* cancel = Button(&dialog, "&Cancel", "cancel");
  layout->addWidget(options, 2, 0);
  layout->addWidget(cancel, 2, 1);
  QObject::connect(warm, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kWarmupAnswerWarmUp); });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kWarmupAnswerCancel); });
  // Opens the options on top and leaves the prompt open, so the question still has to be answered
  // afterwards.
  QObject::connect(options, &QPushButton::clicked, &dialog, [&spindle] { spindle.ShowWarmupOptions(); });
  const int result = dialog.exec();
  // Escape or the window's close button ends the dialog with Qt's rejected code, which is turned
  // into Cancel here.
  return result == kWarmupAnswerWarmUp ? kWarmupAnswerWarmUp : kWarmupAnswerCancel;
}

// Drives the warmup with a one-second timer: each tick advances the model, copies its position and
// remaining time to the widgets and closes the dialog when the model returns a nonzero result. The
// buttons can end it earlier.
int QtSpindleUi::RunWarmup(CDlg45KWarmup& model) {
  using namespace spindle_widgets;
  QDialog dialog(MainWindow());
  dialog.setWindowTitle(QStringLiteral("Warming Spindle..."));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(BoldLabel(QStringLiteral("High Speed Spindle is being Warmed..."), &dialog));
  auto* progress = new QProgressBar(&dialog);
  progress->setObjectName(QStringLiteral("progress"));
  progress->setRange(0, static_cast<int>(model.m_nTotal));
  layout->addWidget(progress);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Time Remaining:"), &dialog));
  auto* remaining = new QLabel(&dialog);
  remaining->setObjectName(QStringLiteral("remaining"));
  row->addWidget(remaining, 1);
  layout->addLayout(row);
  auto* prompt = new QCheckBox(QStringLiteral("Prompt after warmup complete (before resuming)"), &dialog);
  prompt->setChecked(model.m_bPromptAfter);
  // A hidden box keeps the value loaded from the model, so writing it back at the end changes
  // nothing.
  prompt->setVisible(model.m_bShowPromptAfter);
  layout->addWidget(prompt);
  auto* abort = Button(&dialog, "Stop Warmup and Abort", "abort");
  auto* go = Button(&dialog, "Continue Now", "continue");
  go->setVisible(model.m_bShowContinue);
  layout->addWidget(abort);
  layout->addWidget(go);
  QObject::connect(abort, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(vm::ui::kIdCancel); });
  QObject::connect(go, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(vm::ui::kIdOk); });
  // Declared after the dialog and local to this call, so it is gone before the widgets and locals
  // that the tick refers to.
  QTimer timer;
  timer.setInterval(1000);
  auto tick = [&] {
    const int result = model.Tick();
    progress->setValue(model.m_nPosition);
    remaining->setText(QString::fromStdString(model.m_strRemaining));
    if (result != 0) dialog.done(result);
  };
  QObject::connect(&timer, &QTimer::timeout, &dialog, tick);
  // The first tick runs before the dialog is shown, so the bar and the time are filled in from the
  // start and not a second later.
  tick();
  timer.start();
  // If that first tick already finished the warmup, done() has stored a result while the dialog
  // was still hidden. exec() would reset the result and show the dialog anyway, so the stored one
  // is used instead.
  const int result = dialog.result() != 0 && !dialog.isVisible() ? dialog.result() : dialog.exec();
  // Saved however the dialog ended, also after an abort.
  model.m_bPromptAfter = prompt->isChecked();
  // Whatever is not OK counts as Cancel, including closing the window.
  return result == vm::ui::kIdOk ? vm::ui::kIdOk : vm::ui::kIdCancel;
}

int QtSpindleUi::RunWarmupOptions(CDlg45KWarmupOptions& model) {
  using namespace spindle_widgets;
  QDialog dialog(MainWindow());
  dialog.setWindowTitle(QStringLiteral("Spindle Warmup Options"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* group = new QGroupBox(QStringLiteral("When turning cold spindle on..."), &dialog);
  auto* groupLayout = new QVBoxLayout(group);
  auto* always = new QRadioButton(QStringLiteral("Always &Prompt"), group);
  auto* warm = new QRadioButton(QStringLiteral("Always &Warmup Spindle"), group);
  groupLayout->addWidget(always);
  groupLayout->addWidget(warm);
  // A stored choice of 1 checks neither button, so the dialog opens with both blank.
  if (model.m_nChoice == 0) always->setChecked(true);
  if (model.m_nChoice == 2) warm->setChecked(true);
  layout->addWidget(group);
  auto* keepRunning = new QCheckBox(QStringLiteral("&Continue Running after Warmup"), &dialog);
  keepRunning->setChecked(model.m_bContinue);
  auto* restore = new QCheckBox(QStringLiteral("&Restore Speed after Warmup"), &dialog);
  restore->setChecked(model.m_bRestoreSpeed);
  layout->addWidget(keepRunning);
  layout->addWidget(restore);
  auto* ok = Button(&dialog, "OK", "ok");
  auto* cancel = Button(&dialog, "Cancel", "cancel");
  layout->addWidget(ok);
  layout->addWidget(cancel);
  QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(vm::ui::kIdOk); });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(vm::ui::kIdCancel); });
  // Returning before the assignments leaves the model as it was on Cancel, Escape or closing the
  // window.
  if (dialog.exec() != vm::ui::kIdOk) return vm::ui::kIdCancel;
  // Speed-limited running (1) is not offered here; a stored choice of it stays unless another is made.
  if (always->isChecked()) model.m_nChoice = 0;
  if (warm->isChecked()) model.m_nChoice = 2;
  model.m_bContinue = keepRunning->isChecked();
  model.m_bRestoreSpeed = restore->isChecked();
  return vm::ui::kIdOk;
}

// Same dialog as RunSpindleDialog; passing the 45K model is what makes the constructor add the
// warmup group.
int QtSpindleUi::RunSpindleSetup(CtlCore* core, CXT45KSpindle& spindle) {
  CDlg45KSpindleSetup model(spindle);
  model.SetCore(core);
  SpindleDialog dialog(model, spindle_widgets::MainWindow());
  return dialog.DoModal();
}

}  // namespace veld
