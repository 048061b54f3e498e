// The jog panel in its bar, and the widget dialogs of the jog settings and the modal jogs.
// The core's headers come before the toolkit's: the toolkit's keyword macros would change them.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/JogMonitor.h"
#include "VELDMARK/widgets/ModalRunner.h"
#include "VELDMARK/tooling/jog/JogKeys.h"

#include "VELDMARK/tooling/jog/JogWidgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "VELDMARK/widgets/CJogBtn.h"
#include "VELDMARK/widgets/CODCheckBox.h"
#include "VELDMARK/widgets/ControlIds.h"
#include "common/machines/SmartEditWidget.h"
#include "platform/ui/Application.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/KeyCodes.h"

namespace veld {
namespace jog_widgets {

// Shared by the panel and the modal jog windows. The panel compares the id before it polls; the
// modal windows pass each timer message on without looking at it.
constexpr unsigned kPanelTimer = 4419;

// The jog buttons of the panel: id, jog code (the caption), arrow picture, place.
struct JogButton {
  int id;
  int code;
  int bitmap;
  QRect where;
};
// Buttons are found by id, so the order of the rows is free, but each code also indexes the core's
// quadrantAxes and quadrantNeg tables in the tooltip and has to stay inside them. Ids 1070 and
// 1072 are the fourth axis's pair, which Create hides by these numbers.
const JogButton kPanelButtons[] = {
    {1080, 7, 291, {54, 54, 22, 22}},  {1078, 3, 289, {30, 78, 22, 22}},   {1075, 5, 290, {78, 78, 22, 22}},
    {1082, 1, 292, {54, 102, 22, 22}}, {1073, 10, 293, {118, 54, 22, 22}}, {1074, 9, 294, {118, 102, 22, 22}},
    {1070, 8, 295, {150, 54, 22, 22}}, {1072, 2, 296, {150, 102, 22, 22}},
};
// The modal dialogs' arrows: bitmaps in the order of kIdcArrowButtons.
constexpr int kModalBitmaps[8] = {290, 289, 291, 292, 293, 294, 296, 295};
// The row is the speed (0 slow, 1 medium, 2 fast) and the columns go to SubclassWithBitmaps in
// this order. The last two rows count down, so a picture number can't be worked out from the first
// one.
constexpr int kSpeedBitmaps[3][3] = {{199, 200, 201}, {204, 203, 202}, {207, 206, 205}};
// The position is the increment mode that the panel keeps in m_nIncrement: 0 to 2 for A to C, 3
// for continuous. OnCommand gets the same number by subtracting kIdIncrementA, so the ids of A, B
// and C must stay consecutive.
constexpr int kIncrementIds[4] = {kIdIncrementA, kIdIncrementB, kIdIncrementC, kIdContinuous};
// Parallel to the panel's m_adSteps: display i shows step i.
constexpr int kStepDisplays[3] = {1057, 1065, 1066};

// Caps Lock as the program has seen it toggle: the simulated tool-height sensor.
bool& CapsLockState() {
  // Starts as off whatever the keyboard's real state is, and changes only when a keyboard hook of
  // this file sees the key pressed.
  static bool on = false;
  return on;
}

// Maps a control id to its jog code, for example 1073 to 10. The -1 for other ids doubles as the
// test for whether a control is a jog button at all, which OnCommand and the tooltip rely on.
int CodeOfButton(int id) {
  for (const JogButton& b : kPanelButtons) {
    if (b.id == id) return b.code;
  }
  return -1;
}

void PostToSelf(vm::ui::Window& window, vm::ui::MessageId id, vm::ui::WParam wParam, vm::ui::LParam lParam) {
  vm::ui::PostMessage(window.Handle(), id, wParam, lParam);
}

// Relies on kIdSlow and the medium and fast ids being consecutive, as OnCommand does when it turns
// the id back into a speed. The dialog owns the button as its Qt parent, but the caller still has
// to bind the id.
CODCheckBox* SpeedButton(QWidget* dialog, int index, int x, int y) {
  auto* button = new CODCheckBox(dialog);
  button->SubclassWithBitmaps(kIdSlow + index, nullptr, kSpeedBitmaps[index][0], kSpeedBitmaps[index][1],
                              kSpeedBitmaps[index][2], 0);
  button->move(x, y);
  return button;
}

}  // namespace jog_widgets

using namespace jog_widgets;

// Gives code outside this file the value without a way to change it; the tool height probe window
// reads its simulated sensor here.
bool JogCapsLockState() { return CapsLockState(); }

// ---- CDlgJog ------------------------------------------------------------------------------------

CDlgJog::CDlgJog(CtlCore* core, CJogMonitor* monitor, QWidget* parent)
    : CScenicDialog(kJogTemplate, parent), panel_(core, *this, monitor) {
  // The receiving end of PostPoll: the panel asks for a poll through its host interface and gets
  // it back here as a message.
  OnMessage(kMsgJogPoll, [this](vm::ui::WParam, vm::ui::LParam) {
    panel_.Poll();
    return vm::ui::LResult{0};
  });
  // The parameters must match PostKeyEvent: the code travels in wParam and the kind in lParam.
  OnMessage(kMsgJogKey, [this](vm::ui::WParam wParam, vm::ui::LParam lParam) {
    panel_.OnKeyEvent(static_cast<int>(wParam), static_cast<int>(lParam));
    return vm::ui::LResult{0};
  });
  // wParam is the button's control id and lParam is non-zero while it is pressed, so press and
  // release both reach the panel. The id is turned into a jog code first, and ids that are not in
  // the table are dropped.
  OnMessage(kMsgButtonPressed, [this](vm::ui::WParam wParam, vm::ui::LParam lParam) {
    const int code = CodeOfButton(static_cast<int>(wParam));
    if (code >= 0) panel_.OnJogButton(code, lParam != 0);
    return vm::ui::LResult{0};
  });
  OnMessage(kMsgFocusMain, [this](vm::ui::WParam, vm::ui::LParam) {
    FocusMainWindow();
    return vm::ui::LResult{0};
  });
  OnMessage(vm::ui::kMsgTimer, [this](vm::ui::WParam wParam, vm::ui::LParam) {
    if (wParam == kPanelTimer) panel_.Poll();
    return vm::ui::LResult{0};
  });
  // Zero loads and any other value saves. The settings-changed message below also uses zero for a
  // reload but ignores other values.
  OnMessage(kMsgLoadSaveSettings, [this](vm::ui::WParam wParam, vm::ui::LParam) {
    if (wParam == 0) panel_.LoadSettings();
    else panel_.SaveSettings();
    return vm::ui::LResult{0};
  });
  OnMessage(kMsgSettingsChanged, [this](vm::ui::WParam wParam, vm::ui::LParam) {
    if (wParam == 0) panel_.LoadSettings();
    return vm::ui::LResult{0};
  });
}

// The hook's callback holds this object's address, so it has to be removed before the object is
// gone. A zero handle means that no hook was installed, and the application object is fetched
// again because it may no longer exist.
CDlgJog::~CDlgJog() {
  if (hook_ != 0) {
    if (auto* app = vm::ui::Application::Instance()) app->RemoveKeyboardHook(hook_);
  }
  panel_.Destroy();
}

// Builds the controls, then installs the hook, then loads the settings, so that keys and settings
// meet a finished panel. CreateJogDialog calls it before it puts the dialog into the bar.
bool CDlgJog::Create() {
  const char* increments[4] = {"A", "B", "C", "Cont"};
  for (int i = 0; i < 4; ++i) {
    auto* button = new QPushButton(QString::fromUtf8(increments[i]), this);
    button->setCheckable(true);
    // A click must not move the keyboard focus onto the button, since the panel decides by focus
    // and its active state who gets the keys.
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(4 + 40 * i, 4, 38, 20);
    Bind(kIncrementIds[i], button);
  }
  for (int i = 0; i < 3; ++i) {
    auto* step = new QLineEdit(this);
    step->setReadOnly(true);
    step->setFocusPolicy(Qt::NoFocus);
    step->setGeometry(4 + 40 * i, 26, 38, 18);
    Bind(kStepDisplays[i], step);
  }
  // Without a core the panel counts as a machine of three axes, so the fourth pair stays hidden.
  const bool fourAxes = panel_.Core() != nullptr && panel_.Core()->axisCount > 3;
  for (const JogButton& b : kPanelButtons) {
    auto* button = new CJogBtn(this);
    button->SubclassWithBitmap(b.id, nullptr, b.bitmap);
    button->setText(QString::number(b.code));
    button->setGeometry(b.where);
    button->setFocusPolicy(Qt::NoFocus);
    // ShowState, the tooltips and the messages work with ids, so a control that is not bound here
    // can't be found by them.
    Bind(b.id, button);
    // A machine without a fourth axis shows neither of its buttons.
    if ((b.id == 1070 || b.id == 1072) && !fourAxes) button->hide();
  }
  auto* keypad = new QPushButton(QStringLiteral("KeyPad"), this);
  keypad->setCheckable(true);
  keypad->setGeometry(4, 130, 70, 22);
  Bind(kIdcKeyPad, keypad);
  for (int i = 0; i < 3; ++i) {
    CODCheckBox* speed = SpeedButton(this, i, 4 + 44 * i, 158);
    Bind(kIdSlow + i, speed);
  }
  setFixedSize(180, 184);
  if (auto* app = vm::ui::Application::Instance()) {
    // Only the press flips the state; flipping on the release too would undo it at once. The key
    // goes on to the panel in either case, and the panel's answer is what the hook returns.
    hook_ = app->AddKeyboardHook([this](const vm::ui::KeyEvent& key) {
      if (key.virtualKey == vm::ui::kVkCapital && key.transition == vm::ui::KeyTransition::Press) {
        CapsLockState() = !CapsLockState();
      }
      return panel_.FilterKey(key);
    });
  }
  // The settings come first, because ShowState copies the panel's increment, speed and steps into
  // the controls.
  panel_.LoadSettings();
  ShowState();
  return true;
}

// Each choice of an increment or speed also activates jogging, so the user can go straight on with
// the keys. ShowState follows each change to bring the buttons into line with the panel.
bool CDlgJog::OnCommand(int id) {
  switch (id) {
    case kIdIncrementA:
    case kIdIncrementB:
    case kIdIncrementC:
    case kIdContinuous: {
      // With consecutive ids C gives 2; the continuous button gets its 3 separately, so its id may
      // lie elsewhere.
      const int mode = id == kIdContinuous ? 3 : id - kIdIncrementA;
      panel_.SetIncrement(mode, true);
      panel_.ActivateJog(true);
      ShowState();
      return true;
    }
    case kIdSlow:
    case kIdMed:
    case kIdFast:
      panel_.SetSpeed(id - kIdSlow);
      panel_.ActivateJog(true);
      ShowState();
      return true;
    // Works as a switch: an active panel hands the focus back to the main window, which also ends
    // jogging, and an inactive one starts it. The state tested is the panel's, not the button's
    // check mark, which the click has already changed.
    case kIdcKeyPad:
      panel_.m_nStyle = 0;
      if (panel_.m_bActive != 0) FocusMainWindow();
      else panel_.ActivateJog(true);
      ShowState();
      return true;
    default:
      // The jog buttons act on their pressed state (message 1231), not on the click.
      if (CodeOfButton(id) >= 0) return true;
      return CScenicDialog::OnCommand(id);
  }
}

// Cancel leaves the panel open and only gives the focus back to the main window, ending jogging on
// the way.
void CDlgJog::OnCancel() { FocusMainWindow(); }

// Copies the panel's state into the controls and never the other way round. Call it after each
// change to the increment, speed, steps or active state; nothing else here refreshes them.
void CDlgJog::ShowState() {
  for (int i = 0; i < 4; ++i) {
    // A checkable button flips its own mark when clicked, so clicking the increment already in use
    // would clear it. Setting the four marks from the panel puts that right and keeps exactly the
    // current mode marked.
    if (auto* button = qobject_cast<QPushButton*>(Control(kIncrementIds[i]))) button->setChecked(panel_.m_nIncrement == i);
  }
  for (int i = 0; i < 3; ++i) {
    if (auto* speed = dynamic_cast<CODCheckBox*>(Control(kIdSlow + i))) speed->SetCheck(panel_.m_nSpeed == i);
    char text[32];
    // Non-zero units scale the stored step by 25.4 for display only: a step of 0.1 is shown as
    // 2.54. With units of zero, or without a core, it is shown as stored.
    const double factor = panel_.Core() != nullptr && panel_.Core()->units != 0 ? 25.4 : 1.0;
    std::snprintf(text, sizeof text, "%g", panel_.m_adSteps[i] * factor);
    Controls().SetText(kStepDisplays[i], text);
  }
  if (auto* keypad = qobject_cast<QPushButton*>(Control(kIdcKeyPad))) keypad->setChecked(panel_.m_bActive != 0);
}

// A result of 1 means that the text has been filled in. The newline separates the long description
// from the short one, and controls that are not jog buttons fall through to the base class.
int CDlgJog::GetToolTipText(QWidget* control, std::string& text) {
  if (control == this) {
    text = "Jog Panel.  Hold Ctrl key to reposition window.\nJog Panel";
    return 1;
  }
  const int id = vm::ui::ControlId(control);
  if (id == 0) {
    text = "???";
    return 1;
  }
  const int code = CodeOfButton(id);
  CtlCore* core = panel_.Core();
  if (code >= 0 && core != nullptr) {
    const int axes = core->feeds.quadrantAxes[code];
    // Finds the lowest axis bit set for this jog code. A mask of 4 fails at bits 0 and 1 and stops
    // at axis 2; a mask with none of the three low bits set ends at 3, the fourth axis. The limit
    // also keeps the index inside the four letters.
    int axis = 0;
    while (axis < 3 && (axes & (1 << axis)) == 0) ++axis;
    // A letter of zero means that the core has none for this axis, and the usual one for its
    // position is used instead.
    const char letter = core->axisLetters[axis] != 0 ? core->axisLetters[axis] : "XYZA"[axis];
    // The sign is read from the same bit as the axis, so a code whose mask holds several axes is
    // described by its lowest one alone.
    const bool negative = (core->feeds.quadrantNeg[code] & (1 << axis)) != 0;
    char tip[96];
    std::snprintf(tip, sizeof tip, "Jogs the %c-axis in the %s direction\nJog %c%c", letter, negative ? "negative" : "positive",
                  letter, negative ? '-' : '+');
    text = tip;
    return 1;
  }
  return CScenicDialog::GetToolTipText(control, text);
}

// CDlgJogSet::Edit runs its dialog through a ModalRunner, and the local Runner links that to the
// Qt dialog below. The cast holds only as long as Edit passes this runner a CDlgJogSet and no
// other model.
int CDlgJog::EditJogSettings() {
  struct Runner : ModalRunner {
    QWidget* parent = nullptr;
    int DoModal(vm::ui::DialogModel& dialog) override {
      return RunJogSettingsDialog(static_cast<CDlgJogSet&>(dialog), parent);
    }
  } runner;
  runner.parent = this;
  const int result = CDlgJogSet::Edit(panel_, runner);
  // The step sizes and other settings may have changed, so the displays are filled again whatever
  // the result.
  ShowState();
  return result;
}

void CDlgJog::mouseDoubleClickEvent(QMouseEvent* event) {
  (void)event;
  EditJogSettings();
}

// The menu carries out nothing itself: each entry holds a command id that is posted to the main
// frame, where the command is handled. A dismissed menu gives a null action, which matches no
// entry.
void CDlgJog::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(QStringLiteral("Jog"), this);
  const std::pair<const char*, int> items[] = {
      {"&Setup...", 32787}, {"&Goto...", 32786}, {"Set/Check &Home...", 32855}, {"&Dockable", 32882}, {"&Hide", 32871}};
  std::vector<std::pair<QAction*, int>> actions;
  for (const auto& [text, id] : items) actions.emplace_back(menu.addAction(QString::fromUtf8(text)), id);
  QAction* chosen = menu.exec(event->globalPos());
  for (const auto& [action, id] : actions) {
    if (action == chosen) {
      if (vm::ui::MainFrame* frame = TheMainWindow()) vm::ui::PostMessage(frame->Handle(), vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(id), 0);
    }
  }
}

// A focused child counts as well, so that focus on the keypad button still counts as focus on the
// panel.
bool CDlgJog::HasFocus() {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && (focus == this || isAncestorOf(focus));
}

void CDlgJog::TakeFocus() { setFocus(Qt::OtherFocusReason); }

// Without a main window it returns before it touches the panel, so jogging then stays active.
// Otherwise the focus moves first and jogging is ended after it.
void CDlgJog::FocusMainWindow() {
  vm::ui::MainFrame* frame = TheMainWindow();
  if (frame == nullptr) return;
  if (QWidget* central = frame->centralWidget()) central->setFocus(Qt::OtherFocusReason);
  else frame->setFocus(Qt::OtherFocusReason);
  panel_.ActivateJog(false);
  ShowState();
}

void CDlgJog::StartTimer() { SetTimer(kPanelTimer, 50); }
// This method's name hides the base class's KillTimer, so the call has to be qualified to reach
// it.
void CDlgJog::KillTimer() { vm::ui::Window::KillTimer(kPanelTimer); }
void CDlgJog::PostPoll() { PostToSelf(*this, kMsgJogPoll, 0, 0); }
void CDlgJog::PostKeyEvent(int code, int kind) { PostToSelf(*this, kMsgJogKey, static_cast<vm::ui::WParam>(code), kind); }
void CDlgJog::PostCommand(int id) { PostToSelf(*this, vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(id), 0); }

// Asks for the current state of each key in the JogHoldKeys list instead of relying on key events,
// so a release that no event reported is still noticed. Without an application object no key
// counts as held.
bool CDlgJog::JogKeyHeld() {
  auto* app = vm::ui::Application::Instance();
  if (app == nullptr) return false;
  int count = 0;
  const int* keys = JogHoldKeys(&count);
  for (int i = 0; i < count; ++i) {
    if (app->IsKeyDown(keys[i])) return true;
  }
  return false;
}

// ---- CJogBar ------------------------------------------------------------------------------------

CJogBar::CJogBar(vm::ui::MainFrame& frame) : CDockFloat(frame) {
  // Passes the bar's idle message on to the dialog. The pointer stays null until CreateJogDialog
  // has succeeded, so earlier messages are dropped.
  OnMessage(kMsgBarIdle, [this](vm::ui::WParam wParam, vm::ui::LParam lParam) {
    if (dialog_ != nullptr) dialog_->Dispatch({kMsgBarIdle, wParam, lParam});
    return vm::ui::LResult{0};
  });
}

CJogBar::~CJogBar() = default;

// The monitor must exist before the dialog, which gets only a plain pointer to it while the bar
// keeps the ownership. Call it once per bar, as another call would replace that monitor. On
// failure the dialog is deleted and dialog_ stays null; 1 means success.
int CJogBar::CreateJogDialog(vm::ui::MainFrame& frame, CtlCore* core) {
  // The first jog panel makes the process's jog monitor.
  monitor_ = std::make_unique<CJogMonitor>();
  auto* dialog = new CDlgJog(core, monitor_.get(), &frame);
  if (!dialog->Create() || CreateBar(dialog, kJogBarId, 0) == 0) {
    delete dialog;
    return 0;
  }
  dialog_ = dialog;
  setWindowTitle(QStringLiteral("Jog Control"));
  return 1;
}

// ---- the modal dialogs --------------------------------------------------------------------------

namespace {

// Window and view of a modal jog in one: the model holds the logic, and this class turns its view
// calls into controls and messages. What the model posts through the view comes back to it later
// through the handlers set up in the constructor.
class JogModalWindow : public vm::ui::Dialog, public JogModalView {
 public:
  JogModalWindow(CDlgJogModalBase& model, QWidget* parent) : vm::ui::Dialog(model, parent), model_(model) {
    model.SetView(this);
    OnMessage(kMsgJogPoll, [this](vm::ui::WParam, vm::ui::LParam) {
      model_.Poll();
      return vm::ui::LResult{0};
    });
    OnMessage(kMsgJogKey, [this](vm::ui::WParam wParam, vm::ui::LParam lParam) {
      model_.OnKeyEvent(static_cast<int>(wParam), static_cast<int>(lParam));
      return vm::ui::LResult{0};
    });
    OnMessage(kMsgButtonPressed, [this](vm::ui::WParam wParam, vm::ui::LParam lParam) {
      model_.OnArrowButton(static_cast<int>(wParam), lParam != 0);
      return vm::ui::LResult{0};
    });
    OnMessage(vm::ui::kMsgTimer, [this](vm::ui::WParam, vm::ui::LParam) {
      model_.OnTimer();
      return vm::ui::LResult{0};
    });
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);
    Bind(kIdcModalHeading, heading);
    layout->addWidget(heading);
    // The concrete type of the model decides the extra content: a resume jog gets the instructions
    // here, and a tool probe jog gets the sensor rows further down.
    if (dynamic_cast<CDlgJogModal*>(&model) != nullptr) {
      setWindowTitle(QStringLiteral("Jog Axes To Resume Position"));
      auto* text = new QLabel(QStringLiteral("Jog the axes until they are all in their Resume position.\nThe direction "
                                             "each axis must move is blinking.\nWhen there are no more blinking axes, "
                                             "you may continue."),
                              this);
      layout->addWidget(text);
    }
    auto* arrows = new QGridLayout;
    // Each point is column first, then row, so {2, 1} puts the first arrow in row 1, column 2. The
    // order must match kIdcArrowButtons, kArrowCodes and kModalBitmaps, which share the index.
    const QPoint cells[8] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {3, 0}, {3, 2}, {4, 0}, {4, 2}};
    for (int i = 0; i < 8; ++i) {
      auto* button = new CJogBtn(this);
      button->SubclassWithBitmap(kIdcArrowButtons[i], nullptr, kModalBitmaps[i]);
      button->setText(QString::number(kArrowCodes[i]));
      button->setFixedSize(26, 26);
      button->setFocusPolicy(Qt::NoFocus);
      Bind(kIdcArrowButtons[i], button);
      arrows->addWidget(button, cells[i].y(), cells[i].x());
      // The last two entries are the fourth axis's arrows. They are still created and bound on a
      // smaller machine, so looking them up by id keeps working.
      if (i >= 6 && !model.FourAxes()) button->hide();
    }
    layout->addLayout(arrows);
    auto* speeds = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
      CODCheckBox* speed = SpeedButton(this, i, 0, 0);
      speed->setFocusPolicy(Qt::NoFocus);
      Bind(kIdSlow + i, speed);
      speeds->addWidget(speed);
    }
    layout->addLayout(speeds);
    if (auto* probe = dynamic_cast<CDlgJogToolProbe*>(&model)) {
      setWindowTitle(QString::fromStdString(probe->m_strCaption));
      auto* sensor = new QGridLayout;
      contact_ = new QLabel(this);
      contact_->setMinimumWidth(60);
      sensor->addWidget(contact_, 0, 0, 3, 1);
      const std::pair<int, const char*> rows[] = {{kIdcProbeX, "X:"}, {kIdcProbeY, "Y:"}, {kIdcProbeZ, "Z:"}};
      for (int r = 0; r < 3; ++r) {
        auto* label = new QLabel(QString::fromUtf8(rows[r].second), this);
        // The label of the Z row gets an id of its own, so that its caption can be changed as well
        // as its value.
        if (rows[r].first == kIdcProbeZ) Bind(kIdcProbeSpindleLabel, label);
        auto* field = new QLineEdit(this);
        field->setReadOnly(true);
        field->setFocusPolicy(Qt::NoFocus);
        Bind(rows[r].first, field);
        sensor->addWidget(label, r, 1);
        sensor->addWidget(field, r, 2);
      }
      layout->addLayout(sensor);
      // Gives the indicator a text and colour before the first report from the model.
      ShowContact(false);
    }
    auto* buttons = new QHBoxLayout;
    continue_ = new QPushButton(QStringLiteral("C&ontinue"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    Bind(vm::ui::kIdOk, continue_);
    Bind(vm::ui::kIdCancel, cancel_);
    buttons->addStretch(1);
    buttons->addWidget(continue_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    if (auto* app = vm::ui::Application::Instance()) {
      hook_ = app->AddKeyboardHook([this](const vm::ui::KeyEvent& key) {
        if (key.virtualKey == vm::ui::kVkCapital && key.transition == vm::ui::KeyTransition::Press) {
          CapsLockState() = !CapsLockState();
        }
        return model_.FilterKey(key);
      });
    }
    SetTimer(kPanelTimer, 100);
  }
  // Timer and hook both lead into the model through this window, so they stop first. The model
  // belongs to the caller and outlives the window, so its view pointer is cleared last.
  ~JogModalWindow() override {
    vm::ui::Window::KillTimer(kPanelTimer);
    if (hook_ != 0) {
      if (auto* app = vm::ui::Application::Instance()) app->RemoveKeyboardHook(hook_);
    }
    model_.SetView(nullptr);
  }

  void PostPoll() override { PostToSelf(*this, kMsgJogPoll, 0, 0); }
  void PostKeyEvent(int code, int kind) override { PostToSelf(*this, kMsgJogKey, static_cast<vm::ui::WParam>(code), kind); }
  void PostCommand(int id) override { PostToSelf(*this, vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(id), 0); }
  // Takes arrow and speed ids alike and lets the control's type choose the call. An id without a
  // control gives null in both casts and does nothing.
  void LightButton(int id, bool lit) override {
    QWidget* control = Control(id);
    if (auto* arrow = dynamic_cast<CJogBtn*>(control)) arrow->SetActive(lit);
    if (auto* speed = dynamic_cast<CODCheckBox*>(control)) speed->SetCheck(lit);
  }
  // Sets both buttons each time, so the old default is cleared; an id that is neither of them
  // leaves no default.
  void SetDefaultButton(int id) override {
    continue_->setDefault(id == vm::ui::kIdOk);
    cancel_->setDefault(id == vm::ui::kIdCancel);
  }
  bool CapsLockOn() override { return CapsLockState(); }
  void ShowContact(bool contact) override {
    // Only a tool probe jog has the indicator; the other dialogs end here.
    if (contact_ == nullptr) return;
    contact_->setText(contact ? QStringLiteral("Contact") : QStringLiteral("Free"));
    contact_->setStyleSheet(contact ? QStringLiteral("background:#e04040;color:white") : QStringLiteral("background:#40a040;color:white"));
  }

 private:
  CDlgJogModalBase& model_;
  QPushButton* continue_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QLabel* contact_ = nullptr;
  int hook_ = 0;
};

}  // namespace

// Destroy runs while the window still exists, so the model can still reach its view during its own
// clean-up. The window clears that link when it goes out of scope on return.
int RunJogModalDialog(CDlgJogModalBase& dialog, QWidget* parent) {
  JogModalWindow window(dialog, parent);
  const int result = window.DoModal();
  dialog.Destroy();
  return result;
}

// The resume position must hold four values and is copied into the model before the dialog runs.
// True means that the user left with Continue; another result gives false.
bool RunJogToResumePosition(CtlCore* core, JogPanel* panel, const double resume[4], QWidget* parent) {
  CDlgJogModal dialog(core, panel);
  for (int i = 0; i < 4; ++i) dialog.m_dResume[i] = resume[i];
  return RunJogModalDialog(dialog, parent) == vm::ui::kIdOk;
}

int RunJogSettingsDialog(CDlgJogSet& model, QWidget* parent) {
  vm::ui::Dialog dialog(model, parent);
  dialog.setWindowTitle(QStringLiteral("Jog Settings"));
  ConnectSmartEditHider(model, &dialog);
  auto* layout = new QVBoxLayout(&dialog);
  auto* grid = new QGridLayout;
  const struct {
    int id;
    const char* label;
    int unit;
  } rows[] = {{kIdcJogSlow, "&Slow:", 1026},     {kIdcJogMedium, "&Medium:", 1003}, {kIdcJogFast, "&Fast:", 1004},
              {kIdcJogStepA, "Step &A:", 1028}, {kIdcJogStepB, "Step &B:", 1005},  {kIdcJogStepC, "Step &C:", 1006}};
  grid->addWidget(new QLabel(QStringLiteral("Speeds"), &dialog), 0, 0, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Distances/Step Sizes"), &dialog), 4, 0, 1, 3);
  for (int r = 0; r < 6; ++r) {
    // Leaves room for the two headings in rows 0 and 4: the speeds (r 0 to 2) land in rows 1 to 3
    // and the steps (r 3 to 5) in rows 5 to 7.
    const int row = r < 3 ? r + 1 : r + 2;
    auto* label = new QLabel(QString::fromUtf8(rows[r].label), &dialog);
    auto* edit = new QLineEdit(&dialog);
    edit->setAlignment(Qt::AlignRight);
    dialog.Bind(rows[r].id, edit);
    ConnectSmartEdit(edit, model, rows[r].id);
    // The buddy link makes the letter marked with & in the label move the focus to the edit field.
    label->setBuddy(edit);
    auto* unit = new QLabel(&dialog);
    // Created empty and bound by id, so that the unit can be filled in to suit the units in use.
    dialog.Bind(rows[r].unit, unit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(unit, row, 2);
  }
  layout->addLayout(grid);
  layout->addWidget(dialog.MakeOkCancelButtons());
  return dialog.DoModal();
}

}  // namespace veld
