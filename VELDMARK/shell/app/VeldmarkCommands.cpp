/*
 * Connects the main frame's menus and commands to the command table, and gives the table the
 * services it needs to carry them out. Install creates the actions, binds their ids and builds the
 * menus; from then on an action goes through the frame to the table's Execute, and its enabled,
 * checked and text state comes from the table's Update. The table calls back into this object for
 * dialogs, bars, rights and the machine. Those callbacks look up the application, core, document
 * or bar on each call and return a neutral answer when it is absent, so commands can be queried
 * while the program is only partly up.
 */
#include "VeldmarkCommands.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CControl.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/rundialogs/BarMessages.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/commands/CoordDialogs.h"
#include "VELDMARK/shell/commands/ValueDialogs.h"
#include "VELDMARK/widgets/CDockFloat.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/NcDocFrame.h"
#include "VELDMARK/shell/prefs/PasswordDialogs.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/atcdlg/ui/WizardToolWindow.h"
#include "VELDMARK/tooling/jog/JogWidgets.h"
#include "VELDMARK/tooling/jog/ToolHeightProbeWindow.h"
#include "VELDMARK/tooling/tooldlg/ToolDialogWidgets.h"
#include "VELDMARK/tooling/tooldlg/ToolDialogs.h"
#include "VeldmarkDialogs.h"
#include "platform/ui/Message.h"

namespace commands_detail {

// The order is a contract: the index is a bar's offset from cmd::kBarPosition and also the number
// passed to ShowBar and its neighbours. Index 3 must stay the jog bar, because activating the jog
// shows bar 3.
constexpr FrameBar kBars[5] = {FrameBar::Position, FrameBar::MachineInfo, FrameBar::Verify, FrameBar::Jog,
                               FrameBar::Panel};

// The commands whose items carry a check mark.
bool Checkable(int id) {
  // The ranges are half open: five ids from kBarPosition and seven from kWorkCoords, matching the
  // loops in Install that put them in the menus.
  return (id >= cmd::kBarPosition && id < cmd::kBarPosition + 5) || (id >= cmd::kWorkCoords && id < cmd::kWorkCoords + 7) ||
         id == cmd::kInch || id == cmd::kMetric || id == cmd::kLight || id == cmd::kFeedhold ||
         id == cmd::kAtcDrawbar || id == cmd::kStandardBar || id == cmd::kOutputsBar || id == cmd::kInputsBar ||
         id == cmd::kAtcBar;
}

QString MenuText(const char* text) {
  const std::string full = text;
  return QString::fromStdString(full);
}

// Takes the shortcut from what follows the tab in a menu text: "Open\tCtrl+O" has its tab at
// position 4 and yields Ctrl+O. A text without a tab gives an empty sequence, meaning no shortcut.
QKeySequence MenuKey(const char* text) {
  const std::string full = text;
  const auto tab = full.find('\t');
  return tab == std::string::npos ? QKeySequence() : QKeySequence::fromString(QString::fromStdString(full.substr(tab + 1)));
}

}  // namespace commands_detail

using namespace commands_detail;

// The table is given this object as its way back to the program while the object is still being
// constructed. frame_ is initialised before it, and the core is the one the frame has at this
// moment.
VeldmarkCommands::VeldmarkCommands(CMainFrame& frame)
    : frame_(frame), runner_(&frame), table_(std::make_unique<CommandTable>(frame.Core(), *this)) {}

VeldmarkCommands::~VeldmarkCommands() = default;

// Both handlers capture this and look up the table when called, so this object must stay alive for
// as long as the frame can run or update the command.
void VeldmarkCommands::Bind(int id) {
  frame_.OnCommand(id, [this, id] { table_->Execute(id); });
  frame_.OnUpdateCommand(id, [this, id](vm::ui::CommandState& state) {
    const CommandUpdate update = table_->Update(id);
    // An untouched answer means the table has no opinion on the command, so the state the frame
    // supplied is left as it was instead of being overwritten with defaults.
    if (update.untouched) return;
    state.enabled = update.enabled;
    state.checked = update.checked;
    state.text = update.text;
  });
}

// Runs in a fixed order: the actions are created and bound first, because the menus below fetch
// them from the frame by id. A null before appends the new menus to the end of the menu bar.
void VeldmarkCommands::Install(QMenu* before, QMenu* setup) {
  for (const CommandTable::Entry& entry : CommandTable::Entries()) {
    QAction* action = frame_.AddCommand(entry.id, MenuText(entry.text), MenuKey(entry.text));
    if (Checkable(entry.id)) action->setCheckable(true);
    Bind(entry.id);
  }
  // Station commands are bound here for the whole id range, but their actions are made later, when
  // a station menu is about to open and the number of stations is known.
  for (int s = 0; s < kStationMenuSize; ++s) {
    Bind(cmd::kInsertStation + s);
    Bind(cmd::kInitStation + s);
  }
  // The input and output buttons get handlers only; no menu action is created for them here.
  for (int n = 0; n < kIoButtons; ++n) {
    Bind(cmd::kOutputButton + n);
    Bind(cmd::kInputButton + n);
  }
  auto command = [this](int id) { return frame_.Command(id); };
  QMenuBar* bar = frame_.menuBar();
  auto addMenu = [bar, before](const char* title) {
    auto* menu = new QMenu(QString::fromUtf8(title), bar);
    // Each menu goes directly in front of the same existing one, so successive calls keep their
    // order: Machine, Tools, View, then before.
    if (before != nullptr) bar->insertMenu(before->menuAction(), menu);
    else bar->addMenu(menu);
    return menu;
  };

  QMenu* machine = addMenu("&Machine");
  for (int id : {cmd::kSetPosition, cmd::kZeroPosition, cmd::kGotoPosition}) machine->addAction(command(id));
  machine->addSeparator();
  machine->addAction(command(cmd::kHome));
  QMenu* systems = machine->addMenu(QStringLiteral("&Coordinate Systems"));
  systems->addAction(command(cmd::kCoordSetup));
  systems->addSeparator();
  // Seven coordinate systems, in step with the range that Checkable accepts.
  for (int n = 0; n < 7; ++n) systems->addAction(command(cmd::kWorkCoords + n));
  machine->addAction(command(cmd::kOffsets));
  machine->addSeparator();
  for (int id : {cmd::kSpindle, cmd::kBacklash, cmd::kSoftLimits}) machine->addAction(command(id));
  machine->addSeparator();
  machine->addAction(command(cmd::kInch));
  machine->addAction(command(cmd::kMetric));
  machine->addSeparator();
  machine->addAction(command(cmd::kFeedhold));
  QMenu* feed = machine->addMenu(QStringLiteral("Feed &Override"));
  feed->addAction(command(cmd::kFeedUp));
  feed->addAction(command(cmd::kFeedDown));
  machine->addAction(command(cmd::kLight));
  machine->addSeparator();
  machine->addAction(command(cmd::kJogSettings));
  machine->addAction(command(cmd::kActivateJog));

  QMenu* tools = addMenu("&Tools");
  for (int id : {cmd::kSetupLibrary, cmd::kToolWizard, cmd::kSelectTool}) tools->addAction(command(id));
  tools->addSeparator();
  tools->addAction(command(cmd::kToolLengthProbe));
  tools->addSeparator();
  for (int id : {cmd::kOperateAtc, cmd::kConfigureAtc, cmd::kAtcDrawbar}) tools->addAction(command(id));
  QMenu* insert = tools->addMenu(QStringLiteral("Insert &Tool from"));
  // The placeholder gives the submenu an entry before it has ever been opened; FillStationMenu
  // replaces it each time the menu is about to show.
  insert->addAction(command(cmd::kNoAtc));
  // The menu is also the context object of the connection, so Qt drops the connection when the
  // menu is destroyed.
  QObject::connect(insert, &QMenu::aboutToShow, insert, [this, insert] { FillStationMenu(insert, cmd::kNoAtc, true); });
  QMenu* init = tools->addMenu(QStringLiteral("&Initialize Station Location"));
  init->addAction(command(cmd::kNotAvailable));
  QObject::connect(init, &QMenu::aboutToShow, init, [this, init] { FillStationMenu(init, cmd::kNotAvailable, false); });

  QMenu* view = addMenu("&View");
  QMenu* toolBars = view->addMenu(QStringLiteral("&Toolbars"));
  for (int id : {cmd::kStandardBar, cmd::kOutputsBar, cmd::kInputsBar, cmd::kAtcBar}) toolBars->addAction(command(id));
  view->addSeparator();
  for (int n = 0; n < 5; ++n) view->addAction(command(cmd::kBarPosition + n));

  // Without a setup menu these actions still exist and stay bound; they are just not placed in a
  // menu here.
  if (setup != nullptr) {
    setup->addAction(command(cmd::kPreferences));
    setup->addSeparator();
    setup->addAction(command(cmd::kSaveSettings));
    setup->addAction(command(cmd::kRestoreSettings));
  }
}

// Rebuilds a station submenu from the changer's current state, so a change in its stations shows
// the next time the menu opens. The insert flag selects both the list of ids and the base they are
// counted from.
void VeldmarkCommands::FillStationMenu(QMenu* menu, int placeholder, bool insert) {
  const std::vector<int> ids = insert ? table_->InsertToolMenu() : table_->InitStationMenu();
  menu->clear();
  if (ids.empty()) {
    // A changer that cannot offer its stations keeps the placeholder.
    menu->addAction(frame_.Command(placeholder));
  } else {
    for (int id : ids) {
      // Ids count from zero and labels from one: kInsertStation + 2 reads "Station 3". The
      // ampersand stands before the number, so its first digit is the access key.
      const int station = id - (insert ? cmd::kInsertStation : cmd::kInitStation) + 1;
      QAction* action = frame_.AddCommand(id, QStringLiteral("Station &%1").arg(station));
      // Only the insert menu can show a check mark.
      if (insert) action->setCheckable(true);
      menu->addAction(action);
    }
  }
  // The entries have only just been added, so their enabled and checked states are fetched now,
  // before the menu appears.
  frame_.UpdateCommandStates();
}

// ---- the application --------------------------------------------------------------------------

std::uint32_t VeldmarkCommands::StateFlags() {
  CQOVA32App* app = CQOVA32App::Instance();
  // Having no application object counts as still starting up, so the table sees the same flag as
  // during a real start.
  return app != nullptr ? app->GetStateFlags() : kAppStartingUp;
}

bool VeldmarkCommands::StandardEnabled(int id) {
  CQOVA32App* app = CQOVA32App::Instance();
  return app != nullptr && app->StandardCommandEnabled(id);
}

SecurityTable& VeldmarkCommands::Rights() {
  // The fallback is static because a reference is returned: it has to outlive the call. It is one
  // shared object, so a change made through the reference would be seen by later callers that also
  // get the fallback.
  static SecurityTable none;
  CQOVA32App* app = CQOVA32App::Instance();
  return app != nullptr ? app->Security() : none;
}

// Has three answers: -1 when no document is active, 1 when the active one allows the command and 0
// when it refuses. Callers must not treat the result as a plain boolean, since -1 is also nonzero.
int VeldmarkCommands::DocumentCommandState(int id) {
  CNCDoc* doc = ActiveNcDocument(frame_);
  return doc == nullptr ? -1 : (doc->IsCommandEnabled(id) ? 1 : 0);
}

void* VeldmarkCommands::ParentWindow() { return &frame_; }

namespace commands_detail {

// The cast yields null both for a missing bar and for a bar of another type, so callers have a
// single case to test.
veld::CDlgJog* JogPanelOf(CMainFrame& frame) {
  auto* bar = dynamic_cast<veld::CJogBar*>(frame.GetBar(FrameBar::Jog));
  return bar != nullptr ? bar->Dialog() : nullptr;
}

// Kept as a free function so that it can be passed as a plain callback to the height probe dialog
// as well as called by the tool wizard.
void SetToolWindowFlag(bool on) {
  if (CQOVA32App* app = CQOVA32App::Instance()) app->SetStateFlag(kAppToolWizardOpen, on);
}

// Handed to the tool selection as its way to configure the changer. The tests run left to right,
// so a core without a changer answers false before Configure is reached.
bool ConfigureAtc(veld::CtlCore* core) { return core != nullptr && core->atc != nullptr && core->atc->Configure(); }

}  // namespace commands_detail

// The commands whose windows the program has.
bool VeldmarkCommands::Has(int command) {
  switch (command) {
    case cmd::kToolWizard:
    case cmd::kSetupLibrary:
    case cmd::kSelectTool:
    case cmd::kToolLengthProbe:
      return frame_.Core() != nullptr;
    case cmd::kJogSettings:
    case cmd::kActivateJog:
      // The jog commands depend on the panel and not on the core: without a jog bar there is
      // nothing to activate or edit.
      return JogPanelOf(frame_) != nullptr;
    case cmd::kToolChangerButton:
      return frame_.Core() != nullptr;
    default:
      return false;
  }
}

// The meaning of the result depends on the command: most cases give 1 or 0, the jog settings pass
// on the panel's own answer, and activating the jog returns the active flag. A command without a
// case gives 0.
int VeldmarkCommands::Run(int command) {
  veld::CtlCore* core = frame_.Core();
  switch (command) {
    case cmd::kSetupLibrary: {
      // The runner is local to the case and uses the frame as its parent; it only needs to last
      // until the call returns.
      veld::ToolDialogRunner runner(&frame_);
      return veld::EditToolLibrary(core, runner) ? 1 : 0;
    }
    case cmd::kSelectTool: {
      veld::ToolDialogRunner runner(&frame_);
      return veld::SelectToolCommand(core, runner, &ConfigureAtc) ? 1 : 0;
    }
    case cmd::kToolLengthProbe:
      return veld::RunToolHeightProbeDialog(core, &frame_, &SetToolWindowFlag) ? 1 : 0;
    case cmd::kToolWizard:
      return OpenToolWizard() ? 1 : 0;
    case cmd::kJogSettings:
      if (veld::CDlgJog* panel = JogPanelOf(frame_)) return panel->EditJogSettings();
      return 0;
    case cmd::kActivateJog: {
      veld::CDlgJog* panel = JogPanelOf(frame_);
      if (panel == nullptr) return 0;
      // The bar shows first, then the panel takes the keys.
      ShowBar(3, true);
      // Activation is skipped when the jog is already active, but the state is redrawn either way.
      // The flag is read again for the result, so an activation that did not take is reported as
      // 0.
      if (panel->Panel().m_bActive == 0) panel->Panel().ActivateJog(true);
      panel->ShowState();
      return panel->Panel().m_bActive;
    }
    default:
      return 0;
  }
}

// Hands the wizard a set of callbacks instead of the frame itself. They capture this and are moved
// into the window, so this object has to outlive any later use of them. True means the core
// existed and the opening call was made.
bool VeldmarkCommands::OpenToolWizard() {
  veld::CtlCore* core = frame_.Core();
  if (core == nullptr) return false;
  veld::WizardFrame access;
  access.setMessageText = [this](const std::string& text) { frame_.SetMessageText(text.c_str()); };
  access.jogBar = [this]() -> CDockFloat* { return dynamic_cast<CDockFloat*>(frame_.GetBar(FrameBar::Jog)); };
  // The main window is activated first so that the keyboard is with it when the jog panel takes
  // the keys.
  access.activateJog = [this] {
    frame_.activateWindow();
    frame_.ExecuteCommand(cmd::kActivateJog);
  };
  access.zeroPosition = [this] { return ZeroPosition(); };
  access.closed = [] { SetToolWindowFlag(false); };
  // The flag is raised before the window opens. Raised afterwards, it would stay set if the window
  // closed during the opening call, because closed would already have cleared it.
  SetToolWindowFlag(true);
  veld::OpenToolWizard(core, std::move(access), &frame_);
  return true;
}

// The leading :: is needed: inside the class the bare name finds this method, which takes no
// profile.
int VeldmarkCommands::EnterAdminPassword() { return ::EnterAdminPassword(GetAppProfile()); }

void VeldmarkCommands::RunPreferences() {
  if (CQOVA32App* app = CQOVA32App::Instance()) ShowPreferencesSheet(*app, frame_);
}

void VeldmarkCommands::SaveSettings() {
  if (CQOVA32App* app = CQOVA32App::Instance()) OnSaveSettingsCommand(*app, frame_);
}

void VeldmarkCommands::RestoreSettings() {
  if (CQOVA32App* app = CQOVA32App::Instance()) OnRestoreSettingsCommand(*app, frame_);
}

// ---- dialogs over the core --------------------------------------------------------------------

int VeldmarkCommands::RunSetPosition() { return CDlgSetPosition::RunSetPosition(frame_.Core(), runner_); }

int VeldmarkCommands::RunGoto(const double* target) { return CDlgGoto::RunGoto(frame_.Core(), target, runner_); }

int VeldmarkCommands::RunBacklash() { return CDlgSetBacklash::RunBacklash(frame_.Core(), runner_); }

int VeldmarkCommands::RunSoftLimits() { return CDlgSoftLimits::RunSoftLimits(frame_.Core(), runner_); }

int VeldmarkCommands::RunOffsets() { return CDlgOffsets::RunOffsets(frame_.Core(), runner_); }

// The mode is copied out whatever the result, so a caller has to check the result before acting on
// it.
int VeldmarkCommands::RunRefPt(int& mode) {
  CDlgRefPt dialog(frame_.Core());
  const int result = runner_.DoModal(dialog);
  mode = dialog.m_nMode;
  return result;
}

// Edits a copy of the rows and writes rows and active back only if the dialog was not cancelled.
// Both are updated together, so the active index always belongs to the rows returned with it.
int VeldmarkCommands::RunSetupCS(std::vector<std::array<double, 4>>& rows, int& active) {
  CDlgSetupCS dialog(frame_.Core());
  // The dialog sizes its rows from the core. If the caller's table differs, say six rows against
  // seven, the dialog is not shown and the call counts as a cancel.
  if (dialog.m_rows.size() != rows.size()) return vm::ui::kIdCancel;
  dialog.m_rows = rows;
  dialog.m_nActive = active;
  const int result = runner_.DoModal(dialog);
  if (result != vm::ui::kIdCancel) {
    rows = dialog.m_rows;
    active = dialog.m_nActive;
  }
  return result;
}

bool VeldmarkCommands::AskStationTool(int station) { return veld::AssignStationTool(frame_.Core(), station, 0) != 0; }

std::string VeldmarkCommands::ToolDiameterText(int tool) {
  // Holding the shared pointer keeps the library alive while the text is built, even if the shared
  // library is replaced meanwhile.
  std::shared_ptr<veld::CToolLibrary> library = veld::GetToolLibrary();
  veld::CtlCore* core = frame_.Core();
  // Valid tools run from 0 to m_nToolCount - 1; anything else gives an empty text. The core is
  // needed as well, because its units decide how the diameter is written.
  if (library == nullptr || core == nullptr || tool < 0 || tool >= library->m_nToolCount) return {};
  return library->GetTool(tool).FormatDiameter(core->units != 0);
}

// ---- bars -------------------------------------------------------------------------------------

int VeldmarkCommands::BarVisible(int bar) {
  // The range test comes before the array access, so an index such as -1 or 5 ends as a null
  // window and the answer -1, distinct from 0 for a bar that is hidden.
  vm::ui::Window* window = bar >= 0 && bar < 5 ? frame_.GetBar(kBars[bar]) : nullptr;
  if (window == nullptr) return -1;
  // A docking bar is asked for its own state and other windows for their widget's visibility.
  // ShowBar splits the same way, so what it sets is what is read back here.
  if (auto* dock = dynamic_cast<CDockFloat*>(window)) return dock->IsBarVisible() != 0 ? 1 : 0;
  return window->Widget()->isVisible() ? 1 : 0;
}

void VeldmarkCommands::ShowBar(int bar, bool show) {
  vm::ui::Window* window = bar >= 0 && bar < 5 ? frame_.GetBar(kBars[bar]) : nullptr;
  if (window == nullptr) return;
  if (auto* dock = dynamic_cast<CDockFloat*>(window)) dock->ShowBar(show);
  else window->Widget()->setVisible(show);
}

// A bar that is absent, or that is not a docking bar, counts as not dockable, and ToggleDockable
// leaves it alone.
bool VeldmarkCommands::BarDockable(int bar) {
  auto* dock = bar >= 0 && bar < 5 ? dynamic_cast<CDockFloat*>(frame_.GetBar(kBars[bar])) : nullptr;
  return dock != nullptr && dock->IsDockable();
}

void VeldmarkCommands::ToggleDockable(int bar) {
  auto* dock = bar >= 0 && bar < 5 ? dynamic_cast<CDockFloat*>(frame_.GetBar(kBars[bar])) : nullptr;
  if (dock == nullptr) return;
  if (dock->IsDockable()) dock->MakeFree(false);
  else dock->MakeDockable(false);
}

namespace commands_detail {

// The input and output bars are kept by the frame as windows under FrameBar, while other tool bars
// are found directly by command id. This hides the difference from the two functions below; null
// means there is no such bar.
QWidget* ToolBarWidget(CMainFrame& frame, int id) {
  if (id == cmd::kOutputsBar || id == cmd::kInputsBar) {
    vm::ui::Window* window = frame.GetBar(id == cmd::kOutputsBar ? FrameBar::Outputs : FrameBar::Inputs);
    return window != nullptr ? window->Widget() : nullptr;
  }
  return frame.Bar(id);
}

}  // namespace commands_detail

int VeldmarkCommands::ToolBarVisible(int id) {
  QWidget* widget = ToolBarWidget(frame_, id);
  // As with BarVisible, -1 means there is no bar, which the caller can tell from a hidden one.
  if (widget == nullptr) return -1;
  return widget->isVisible() ? 1 : 0;
}

void VeldmarkCommands::ShowToolBar(int id, bool show) {
  if (QWidget* widget = ToolBarWidget(frame_, id)) widget->setVisible(show);
}

// ---- the rest -----------------------------------------------------------------------------------

void VeldmarkCommands::ResumePaused() { veld::BarContinueIfPaused(); }

void VeldmarkCommands::Beep() { QApplication::beep(); }

void VeldmarkCommands::StatusText(const std::string& text) {
  // The message carries a bare pointer into text, so it must be sent and not posted: in a queue it
  // could outlive the string. A receiver that wants to keep the text has to copy it.
  vm::ui::SendMessage(frame_.Handle(), kMsgStatusText, 0, reinterpret_cast<vm::ui::LParam>(text.c_str()));
}

void VeldmarkCommands::RedrawToolChanger() { vm::ui::SendMessage(frame_.Handle(), kMsgToolChangerRedraw, 0, 0); }

void VeldmarkCommands::SetUnits(bool inch) {
  CQOVA32App* app = CQOVA32App::Instance();
  // The application can exist without its control, so both are tested; the change of units is
  // dropped if either is missing.
  if (app != nullptr && app->Control() != nullptr) app->Control()->SetUnits(inch, false);
}

void VeldmarkCommands::SelectCoordSystem(int n) {
  CQOVA32App* app = CQOVA32App::Instance();
  if (app != nullptr && app->Control() != nullptr) app->Control()->SelectCoordSystem(n);
}

bool VeldmarkCommands::ZeroPosition() {
  CQOVA32App* app = CQOVA32App::Instance();
  // False covers both a missing control and a zeroing that the control itself reports as failed.
  // The tool wizard receives the same answer through its callback.
  return app != nullptr && app->Control() != nullptr && app->Control()->ZeroPosition();
}

int VeldmarkCommands::LoadSpindleTool(int tool) {
  // Without a core the result is 0 and no tool change is attempted.
  return frame_.Core() != nullptr ? veld::LoadSpindleTool(frame_.Core(), tool) : 0;
}

void VeldmarkCommands::PostCommand(int id) {
  // Posting queues the command and returns at once, so the caller finishes its own work before the
  // command runs and cannot learn the result here.
  vm::ui::PostMessage(frame_.Handle(), vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(id), 0);
}
