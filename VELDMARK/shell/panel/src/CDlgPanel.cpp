// The core's headers come before the toolkit's: the toolkit's keyword macros would change them.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/rundialogs/BarMessages.h"
#include "VELDMARK/shell/MainFrame.h"

#include "VELDMARK/shell/panel/CDlgPanel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <cmath>

#include "VELDMARK/widgets/CDockFloatWnd.h"
#include "platform/ui/ControlId.h"

namespace {

// Most entries hold a long description, a line break and a short name, which GetToolTipText hands
// on unsplit. Id 32864 stands for the panel itself, and 2173 is the title of the bar.
constexpr ResString kPanelStrings[] = {
    {1027, "Activates a software Stop - not intended to replace the machine's E-Stop\nStop"},
    {1051, "Starts or Continues running a program\nCycle Start"},
    {1052, "Pauses the current program, stopping motion immediately\nFeed Hold"},
    {1053, "Enables the Optional Skip feature.\nOptional Skip"},
    {1054, "Enables the Optional Stop feature.\nOptional Stop"},
    {1055, "Enables Single Step program mode: Pauses before each program line\nSingle Step"},
    {1056, "Activates the Dry Run program mode\nDry Run"},
    {1061, "Decreases the Feed Rate Override, decreasing the cutting feed\nSlower"},
    {1077, "Increases the Feed Rate Override, increasing the cutting feed\nFaster"},
    {1081, "Displays and sets the current Feed Rate Override\nFeed Rate Override"},
    {1083, "Decreases the Spindle Speed Override, decreasing the Spindle Speed\nSpindle Slower"},
    {1084, "Increases the Spindle Speed Override, increasing the Spindle Speed\nSpindle Faster"},
    {1085, "Controls the Feed Rate Override\nFeed Rate"},
    {1086, "Displays and sets the current Spindle Speed Override\nSpindle Speed Override"},
    {1087, "Controls the Spindle Speed Override\nSpindle"},
    {32864, "Operator Panel.  Hold Ctrl key to reposition window.\nOperator Panel"},
    {2173, "Operator Panel"},
};

// The static local makes the registration run once, although the panel and the bar both ask for it
// in their constructors.
void RegisterPanelStrings() {
  static const bool registered = (RegisterResStrings(kPanelStrings), true);
  (void)registered;
}

// The controls of template 175, where the panel's picture has room for them.
struct TemplateControl {
  int id;
  // For a step button the caption is also its step: CRotaryWnd::Attach reads "-5" back as the
  // number -5.
  const char* caption;
  // The step buttons' top of 0 is provisional, because Attach moves them to a place measured from
  // the knob.
  QRect where;
  enum Kind { Button, Knob, Edit } kind;
};
// Leaves room for the step buttons above the knobs: a button 16 high ends up at 44 - 11 - 16 = 17.
constexpr int kKnobTop = 44;
const TemplateControl kTemplate[] = {
    {1061, "-5", {8, 0, 16, 16}, TemplateControl::Button},
    {1077, "5", {56, 0, 16, 16}, TemplateControl::Button},
    {1085, "FRO", {24, kKnobTop, 40, 40}, TemplateControl::Knob},
    {1081, "", {72, kKnobTop + 10, 40, 20}, TemplateControl::Edit},
    {1083, "-5", {124, 0, 16, 16}, TemplateControl::Button},
    {1084, "5", {172, 0, 16, 16}, TemplateControl::Button},
    {1087, "SSO", {140, kKnobTop, 40, 40}, TemplateControl::Knob},
    {1086, "", {186, kKnobTop + 10, 40, 20}, TemplateControl::Edit},
    {1053, "OptSkip", {8, 92, 48, 30}, TemplateControl::Button},
    {1054, "OptStop", {62, 92, 48, 30}, TemplateControl::Button},
    {1055, "SingStep", {116, 92, 48, 30}, TemplateControl::Button},
    {1056, "DryRun", {170, 92, 48, 30}, TemplateControl::Button},
    {1027, "Estop", {8, 130, 48, 30}, TemplateControl::Button},
    {1051, "CycleStart", {62, 130, 48, 30}, TemplateControl::Button},
    {1052, "FeedHold", {116, 130, 48, 30}, TemplateControl::Button},
};

// A button's control id and the resource ids of its pictures. Stop has 0 as its checked picture,
// and UpdatePanel does not light it.
struct PanelButton {
  int id;
  int normal;
  int pressed;
  int checked;
};
constexpr PanelButton kButtons[] = {
    {1053, 239, 238, 237}, {1054, 231, 232, 233}, {1055, 236, 235, 234},
    {1027, 246, 145, 0},   {1051, 244, 248, 249}, {1052, 149, 150, 151},
};

// Rounds to the nearest whole percent instead of cutting off. The factor 0.29 times 100 comes out
// just below 29, so a plain cast would give 28, and UpdatePanel would then move the knob and write
// 28 % back to the core.
int Percent(double factor) { return static_cast<int>(std::floor(factor * 100.0 + 0.5)); }

vm::ui::WindowHandle MainWindow() {
  CMainFrame* frame = CMainFrame::Instance();
  return frame != nullptr ? frame->Handle() : vm::ui::kNoWindow;
}

void CommandToMainWindow(int id) {
  vm::ui::SendMessage(MainWindow(), vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(id), 0);
}

}  // namespace

CDlgPanel::CDlgPanel(veld::CtlCore* core, QWidget* parent) : CScenicDialog(kPanelTemplate, parent), core_(core) {
  RegisterPanelStrings();
  // Asks for the keyboard's state at the moment of the call, not the modifiers of the last event
  // handled.
  shift_ = [] { return (QApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0; };
}

// Plain controls are made first and then replaced by id with the knobs and picture buttons, so the
// template loop must come before everything else. After false the panel is only partly built, and
// CreatePanel deletes it.
bool CDlgPanel::Create() {
  for (const TemplateControl& c : kTemplate) {
    QWidget* control = c.kind == TemplateControl::Edit ? static_cast<QWidget*>(new QLineEdit(this))
                                                       : new QPushButton(QString::fromUtf8(c.caption), this);
    control->setGeometry(c.where);
    // The id is what the later replacing steps and FindControl look for.
    vm::ui::SetControlId(control, c.id);
  }
  // 1. The knobs over their controls; software overrides switched off disable both.
  feed_ = new CFeedrateRotary(core_);
  spindle_ = new CSpindleRotary(core_);
  if (!feed_->SubclassDlgItem(kIdFeedKnob, this) || !spindle_->SubclassDlgItem(kIdSpindleKnob, this)) return false;
  // The ids go in the order edit, plus, minus. The knob must already sit in the dialog, since
  // Attach works from its parent and its position.
  feed_->Attach(1081, 1077, 1061);
  spindle_->Attach(1086, 1084, 1083);
  // Must follow Attach: before it the knobs have no step buttons or edit to pass the disabled
  // state to.
  if (core_ != nullptr && (core_->pendingWork.load() & veld::kPwOverridesOff) != 0) {
    feed_->SetEnabled(false);
    spindle_->SetEnabled(false);
  }
  // 2. The background picture. 3. The buttons with their pictures.
  SetBackground(kPanelBackground);
  for (const PanelButton& b : kButtons) {
    auto* button = new CODCheckBox;
    button->SubclassWithBitmaps(b.id, this, b.normal, b.pressed, b.checked, kCheckTransparent);
  }
  if (QWidget* dryRun = vm::ui::FindControl(this, kIdDryRun)) dryRun->hide();
  LoadBackground();
  // 4.
  UpdatePanel();
  return true;
}

// Looks the button up by id and remembers it. The QPointer turns null when the widget is
// destroyed, which leads to a new search.
CODCheckBox* CDlgPanel::Button(int id) const {
  // A button found before answers while it still carries the id (a control put in its place
  // takes the id over).
  QPointer<CODCheckBox>& known = buttons_[id];
  if (known.isNull() || vm::ui::ControlId(known.data()) != id) {
    // Gives null when the control is missing or is not a CODCheckBox; such a miss is searched for
    // again at the next call.
    known = dynamic_cast<CODCheckBox*>(vm::ui::FindControl(const_cast<CDlgPanel*>(this), id));
  }
  return known.data();
}

void CDlgPanel::UpdatePanel() {
  if (core_ == nullptr) return;
  const std::uint32_t st = veld::ctl_status(core_);
  const bool running = (st & veld::kStRunning) != 0;
  const bool paused = (st & veld::kStPaused) != 0;
  // Cycle Start is lit while a running program is paused, that is, when pressing it would
  // continue. Feed Hold also needs the pause to come from a feed hold.
  const std::pair<int, bool> lit[] = {
      {kIdCycleStart, running && paused},
      {kIdFeedHold, running && paused && (st & veld::kStFeedholdPaused) != 0},
      {kIdSingleStep, (st & 0x2) != 0},
      {kIdOptStop, (st & 0x10) != 0},
      {kIdOptSkip, (st & 0x8) != 0},
  };
  for (const auto& [id, on] : lit) {
    if (CODCheckBox* button = Button(id)) button->SetCheck(on);
  }
  // An unchanged percentage does nothing in the knob, so this regular refresh leaves a half-typed
  // number in the edit alone. A value out of range is clamped and written back: a feed override of
  // 2.5 asks for 250, becomes 200 and sets the core to 2.0.
  if (feed_ != nullptr) vm::ui::SendMessage(feed_->Handle(), RKM_SETVALUE, static_cast<std::uint16_t>(Percent(core_->feedOverride)), 0);
  if (spindle_ != nullptr) {
    vm::ui::SendMessage(spindle_->Handle(), RKM_SETVALUE, static_cast<std::uint16_t>(Percent(core_->spindleOverride)), 0);
  }
  const bool enabled = (core_->pendingWork.load() & veld::kPwOverridesOff) == 0;
  // Testing the feed knob is enough, because both knobs are switched together here and in Create.
  if (feed_ != nullptr && spindle_ != nullptr && feed_->Enabled() != enabled) {
    feed_->SetEnabled(enabled);
    spindle_->SetEnabled(enabled);
  }
}

// True means the command was handled. Unknown ids, and all ids when there is no core, go to the
// base class.
bool CDlgPanel::OnCommand(int id) {
  if (core_ == nullptr) return CScenicDialog::OnCommand(id);
  const std::uint32_t st = veld::ctl_status(core_);
  const bool running = (st & veld::kStRunning) != 0;
  switch (id) {
    case kIdStop:
      // Set before the stop, so the code is already in place when stopping begins.
      veld::ctl_set_status_code(core_, 2);
      veld::ctl_stop(core_);
      break;
    case kIdCycleStart:
      if (running) {
        veld::BarContinueIfPaused();
      } else {
        // An empty shift source counts as Shift not held.
        CommandToMainWindow(shift_ && shift_() ? 32782 : 32771);
      }
      break;
    case kIdFeedHold:
      // Without a running program the button does nothing; a verify run gets a different command
      // from a normal one.
      if (running) CommandToMainWindow((st & veld::kStVerify) != 0 ? 32775 : 32792);
      break;
    case kIdSingleStep:
    case kIdOptStop:
    case kIdOptSkip: {
      const std::uint32_t bit = id == kIdSingleStep ? 0x2 : id == kIdOptStop ? 0x10 : 0x8;
      // Asks for the opposite of the state just read. With st at 0x18, Optional Skip (0x8) is on,
      // so the call passes false. The masks must match those in UpdatePanel.
      veld::ctl_set_status_flag(core_, bit, (st & bit) == 0);
      break;
    }
    case kIdDryRun:
      break;
    default:
      return CScenicDialog::OnCommand(id);
  }
  // Shows the result at once instead of at the next idle pass.
  UpdatePanel();
  return true;
}

void CDlgPanel::OnCancel() {
  if (CMainFrame* frame = CMainFrame::Instance()) frame->setFocus();
}

int CDlgPanel::GetToolTipText(QWidget* control, std::string& text) {
  // The panel is tested first, so its own tip does not depend on the control id it carries.
  const int id = control == this ? 32864 : vm::ui::ControlId(control);
  if (id == 0) {
    text = "???";
    return 1;
  }
  const char* found = FindResString(id);
  // An id without a string gives an empty text, yet the answer is still 1.
  text = found != nullptr ? found : "";
  return 1;
}

void CDlgPanel::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(QStringLiteral("Operator"), this);
  QAction* dockable = menu.addAction(QStringLiteral("&Dockable"));
  QAction* hide = menu.addAction(QStringLiteral("&Hide"));
  // Dismissing the menu gives null, which matches neither action, so nothing is sent.
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == dockable) CommandToMainWindow(kCmdPanelDockable);
  if (chosen == hide) CommandToMainWindow(kCmdPanelHide);
}

CPanelBar::CPanelBar(CMainFrame& frame) : CDockFloat(frame) {
  RegisterPanelStrings();
  // The idle pass mirrors the core into the panel first.
  OnMessage(kMsgBarIdle, [this](vm::ui::WParam wParam, vm::ui::LParam lParam) {
    // Null until CreatePanel has succeeded; idle messages before that are passed over.
    if (panel_ != nullptr) {
      panel_->UpdatePanel();
      panel_->Dispatch({kMsgBarIdle, wParam, lParam});
    }
    return vm::ui::LResult{0};
  });
}

int CPanelBar::CreatePanel(CMainFrame& frame) {
  auto* panel = new CDlgPanel(frame.Core(), &frame);
  // The bar is tried only when the panel's controls could be made. Either failure deletes the
  // panel while panel_ is still unset, so the idle handler cannot reach it.
  if (!panel->Create() || CreateBar(panel, kPanelBarId, 0) == 0) {
    delete panel;
    return 0;
  }
  panel_ = panel;
  setWindowTitle(QString::fromUtf8(LoadResString(2173)));
  return 1;
}
