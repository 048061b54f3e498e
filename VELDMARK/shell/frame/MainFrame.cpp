// The core's headers come before the toolkit's: the toolkit's keyword macros would change them.
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/BarState.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/SpindleTracker.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/AccelFile.h"
#include "VELDMARK/shell/AutoSave.h"
#include "VELDMARK/shell/CCustomStatBar.h"
#include "VELDMARK/shell/FrameLayout.h"
#include "VELDMARK/shell/FrameTick.h"
#include "VELDMARK/shell/IoCommandText.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/ToolBarImages.h"

#include "VELDMARK/shell/MainFrame.h"

#include <QAction>
#include <QBitmap>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QGuiApplication>
#include <QSessionManager>
#include <QIcon>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>

#include <ctime>

#include "platform/ui/DockBar.h"
#include "platform/ui/WindowPlacement.h"

namespace frame_detail {

constexpr const char* kAppTitle = "VELDMARK";
constexpr const char* kMsgStopFirst = "You must stop running or verifying the program first.";  // 2178
constexpr const char* kMsgCloseWizard = "You must close the Wizard Dialog before exiting.";      // 2179
constexpr const char* kMsgNotHomed = "Jogging and Goto functions are disabled until the machine is Homed";
// The status panes' tool-tip strings: the status-line text, then the tip.
constexpr ResString kPaneTipStrings[] = {
    {3100, "Indicates whether the machine's reference point (Home) is valid\nMachine Homed State"},
    {3101, "Indicates whether Caps Lock is on\nCaps Lock"},
    {3102, "Indicates whether Num Lock is on\nNum Lock"},
    {3103, "The line of the caret and the number of lines of the active program\nLine and Line Count"},
    {3105, "Indicates that the active program is locked against changes\nProgram Locked"},
    {3106, "The time of day\nClock"},
    {3107, "Indicates that the active program has changes that are not saved\nProgram Modified"},
    {3108, "The number of pages the program prints on\nPage Count"},
};
// Each pane's tool-tip string (1816 is the page count of the print preview).
const std::vector<std::pair<int, int>> kPaneTips = {{1805, 3100}, {59137, 3101}, {59138, 3102}, {1801, 3103},
                                                    {1803, 3105}, {1806, 3107}, {1804, 3106}, {1816, 3108}};

// The seed strips of the input and output image lists.
constexpr int kInputImagesBitmap = 247;
constexpr int kOutputImagesBitmap = 161;

struct ToolButton {
  int command;  // 0: separator
  const char* text;
  const char* themeName;  // the standard name of its image in desktop icon themes, or null
  const char* image;      // the program's own image of it
};

// The "Standard" tool bar, position by position.
constexpr ToolButton kStandardButtons[] = {
    {57600, "New", "document-new", "new"},
    {57601, "Open", "document-open", "open"},
    {57603, "Save", "document-save", "save"},
    {0, nullptr, nullptr, nullptr},
    {57635, "Cut", "edit-cut", "cut"},
    {57634, "Copy", "edit-copy", "copy"},
    {57637, "Paste", "edit-paste", "paste"},
    {0, nullptr, nullptr, nullptr},
    {57607, "Print", "document-print", "print"},
    {57670, "Help", "help-contents", "help"},
    {57669, "Context Help", nullptr, "context-help"},
    {0, nullptr, nullptr, nullptr},
    {59403, "Jog", nullptr, "jog"},
    {59404, "Panel", nullptr, "panel"},
    {0, nullptr, nullptr, nullptr},
    {32855, "Home", "go-home", "home"},
    {0, nullptr, nullptr, nullptr},
    {32782, "Verify", "document-print-preview", "verify"},
    {0, nullptr, nullptr, nullptr},
    {32771, "Run", "media-playback-start", "run"},
    {32775, "Pause", "media-playback-pause", "pause"},
    {32776, "Stop", "media-playback-stop", "stop"},
};

// The "ATC Control" tool bar; the last position is covered by the tool-changer button.
constexpr ToolButton kToolChangerButtons[] = {
    {32943, "ATC Drawbar", nullptr, "drawbar"}, {32849, "Configure ATC", nullptr, "atc-configure"},
    {32791, "Operate ATC", nullptr, "atc-operate"}, {0, nullptr, nullptr, nullptr},
    {kCmdToolChangerButton, "Tool", nullptr, "tool"},
};

void ShowBox(const std::string& text) {
  veld::MessageBoxRequest request;
  request.text = text;
  veld::GetUiPort().MessageBox(request);
}

// The frame's placement as it is stored: maximised windows keep the restore-to-maximised flag.
::WindowPlacement CurrentPlacement(const QWidget* frame) {
  ::WindowPlacement placement = vm::ui::ToStored(vm::ui::GetWindowPlacement(frame));
  if (frame->isMaximized()) placement.flags |= kPlacementRestoreToMaximized;
  return placement;
}

}  // namespace frame_detail

// Only the handlers and the frame's identity are set up here; the bars, the panes and the timer
// follow in Create. The handlers therefore test the core and the callbacks, which may still be
// unset when a message arrives.
CMainFrame::CMainFrame() : vm::ui::MainFrame(vm::ui::MainFrame::Kind::Multiple), tick_(std::make_unique<FrameTick>()) {
  setObjectName(QStringLiteral("qrzVELDFRAME"));
  acceleratorFile_ = GetProgramFolder() + kAccelFileName;
  SetTheMainWindow(this);
  // A button or key whose command has no handler yet is shown disabled.
  SetDisableUnhandledCommands(true);

  // The text travels as a pointer inside lParam, so the sender must keep it alive until the
  // handler has returned. Null clears the pane.
  OnMessage(kMsgStatusText, [this](vm::ui::WParam, vm::ui::LParam lParam) {
    const char* text = reinterpret_cast<const char*>(lParam);
    SetPaneText(PaneIndex(kPaneMessage), text != nullptr ? text : "");
    return vm::ui::LResult{0};
  });
  OnMessage(kMsgToolChangerRedraw, [this](vm::ui::WParam, vm::ui::LParam) {
    if (core_ != nullptr && toolChangerRedraw_) toolChangerRedraw_();
    return vm::ui::LResult{0};
  });
  OnMessage(kMsgNotHomed, [](vm::ui::WParam, vm::ui::LParam) {
    frame_detail::ShowBox(frame_detail::kMsgNotHomed);
    return vm::ui::LResult{0};
  });
  OnMessage(vm::ui::kMsgTimer, [this](vm::ui::WParam id, vm::ui::LParam) {
    if (id == kFrameTimerId) OnTimerTick();
    return vm::ui::LResult{0};
  });
  // Commands posted to the frame as messages run as if chosen; a command that neither the frame
  // nor its active child handles comes back here from ExecuteCommand and goes to the fallback.
  OnMessage(vm::ui::kMsgCommand, [this](vm::ui::WParam wParam, vm::ui::LParam) {
    // The command id is in the low 16 bits; whatever the sender packed above them is dropped.
    const int id = static_cast<int>(wParam & 0xFFFF);
    // The flag tells the two passes apart. Without it, a command that nobody handles would go
    // round between this handler and ExecuteCommand without end.
    if (dispatchingCommand_) {
      if (commandFallback_) commandFallback_(id);
      return vm::ui::LResult{0};
    }
    dispatchingCommand_ = true;
    ExecuteCommand(id);
    dispatchingCommand_ = false;
    return vm::ui::LResult{0};
  });
  OnMessage(kMsgSetMessageString, [this](vm::ui::WParam wParam, vm::ui::LParam lParam) {
    if (lParam != 0) {
      // A text of its own: shown in the status bar as it is.
      const int previous = lastMessageId_;
      SetPaneText(PaneIndex(kPaneMessage), reinterpret_cast<const char*>(lParam));
      // A free text has no string id, so 0 is remembered, while the sender still gets the id that
      // was shown before.
      lastMessageId_ = 0;
      return static_cast<vm::ui::LResult>(previous);
    }
    return static_cast<vm::ui::LResult>(SetMessageString(static_cast<int>(wParam)));
  });
  OnMessage(kMsgPopMessageString, [this](vm::ui::WParam wParam, vm::ui::LParam) {
    return static_cast<vm::ui::LResult>(SetMessageString(static_cast<int>(wParam)));
  });
  // A log-off or shut-down of the session is refused while a program runs.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // The frame is the connection's context object, so Qt drops the connection when the frame is
    // destroyed and the lambda cannot run with a dead pointer.
    QObject::connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
      if (!QueryEndSession()) manager.cancel();
    });
  }
}

CMainFrame::~CMainFrame() {
  // Another frame may have registered itself in the meantime; its entry must stay.
  if (TheMainWindow() == this) SetTheMainWindow(nullptr);
}

// Null when no main window is registered or when it is of another type.
CMainFrame* CMainFrame::Instance() { return dynamic_cast<CMainFrame*>(TheMainWindow()); }

std::uint32_t CMainFrame::AppFlags() const {
  CQOVA32App* app = CQOVA32App::Instance();
  // Without an application object no flag is set, so callers see neither start-up nor shut-down
  // nor an open wizard.
  return app != nullptr ? app->GetStateFlags() : 0;
}

// Returns 0, or -1 as soon as the factory of the message bar or the machine status bar yields
// null; the later steps, the timer among them, are then left out. A bar with no factory at all is
// no failure, it is just not there.
int CMainFrame::Create() {
  setWindowTitle(QString::fromUtf8(frame_detail::kAppTitle));
  if (auto it = factories_.find(FrameBar::Message); it != factories_.end()) {
    vm::ui::Window* bar = it->second(*this);
    if (bar == nullptr) return -1;
    bars_[FrameBar::Message] = bar;
  }
  CreateToolBars();
  CreateStatusPanes();
  if (auto it = factories_.find(FrameBar::MachineStatus); it != factories_.end()) {
    vm::ui::Window* bar = it->second(*this);
    if (bar == nullptr) return -1;
    bars_[FrameBar::MachineStatus] = bar;
  }
  SetTimer(kFrameTimerId, kFrameTimerMs);
  // The first images of the input and output lists (a program without that artwork has none).
  AddImage(inputImages_, nullptr, frame_detail::kInputImagesBitmap, nullptr);
  AddImage(outputImages_, nullptr, frame_detail::kOutputImagesBitmap, nullptr);
  return 0;
}

void CMainFrame::CreateToolBars() {
  auto fill = [this](QToolBar* bar, const frame_detail::ToolButton* buttons, std::size_t count) {
    bar->setIconSize(QSize(22, 26));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (std::size_t i = 0; i < count; ++i) {
      if (buttons[i].command == 0) {
        bar->addSeparator();
        continue;
      }
      // A command registered earlier keeps its own action and text.
      QAction* action = Command(buttons[i].command);
      // One command has one action, shared by all the places that show it, so its enabled state
      // and icon agree everywhere. That is why the values below are filled in only where they are
      // missing.
      if (action == nullptr) action = AddCommand(buttons[i].command, QString::fromUtf8(buttons[i].text));
      if (action->icon().isNull()) action->setIcon(ToolBarImage(buttons[i].themeName, buttons[i].image));
      // Qt answers with the action's text when no tip was set, so a tip equal to the text counts
      // as missing.
      if (action->toolTip().isEmpty() || action->toolTip() == action->text()) action->setToolTip(QString::fromUtf8(buttons[i].text));
      // Fly-by help in the status bar: the command's prompt, else its name.
      if (action->statusTip().isEmpty()) {
        const char* prompt = FindResString(buttons[i].command);
        std::string tip = prompt != nullptr ? prompt : buttons[i].text;
        // The part before the line break is the prompt. With no break, find gives npos and substr
        // takes the whole string.
        action->setStatusTip(QString::fromStdString(tip.substr(0, tip.find('\n'))));
      }
      bar->addAction(action);
    }
  };
  QToolBar* standard = AddBar(kIdStandardBar, "Standard");
  fill(standard, frame_detail::kStandardButtons, std::size(frame_detail::kStandardButtons));
  QToolBar* changer = AddBar(kIdToolChangerBar, "ATC Control");
  fill(changer, frame_detail::kToolChangerButtons, std::size(frame_detail::kToolChangerButtons));
  // The tool-changer bar starts hidden; SerializeLayout shows it when the ShowATC setting asks for
  // it.
  changer->hide();
}

void CMainFrame::CreateStatusPanes() {
  // The initialiser of a static local runs once per process, so a second frame does not register
  // the strings again. It has to come before SetMainPanes, which looks the tips up.
  static const bool registered = (RegisterResStrings(frame_detail::kPaneTipStrings), true);
  (void)registered;
  statusBar_ = std::make_unique<CCustomStatBar>(*this);
  SetMainPanes();
  statusBar()->setObjectName(QStringLiteral("bar%1").arg(kIdStatusBar));
  OnUpdateCommand(kPaneClock, [](vm::ui::CommandState& state) {
    state.enabled = true;
    state.text = TimeFormat(std::time(nullptr), "%#I:%M %p");
  });
  OnUpdateCommand(kPaneHomed, [this](vm::ui::CommandState& state) {
    // The pane is lit only while the core reports the homed state; without a core it stays grey.
    state.enabled = core_ != nullptr && (veld::ctl_status(core_) & veld::kStHomed) != 0;
  });
}

// Also called when the print preview is left. The preview has replaced the whole pane set by then,
// so the captions and the grey states have to be written again, not only the layout.
void CMainFrame::SetMainPanes() {
  statusBar_->SetIndicatorsEx({{kPaneMessage, 0},
                               {kPaneHomed, 5},
                               {kPaneCaps, 3},
                               {kPaneNum, 3},
                               {kPaneLine, 17},
                               {kPaneLock, 4},
                               {kPaneModified, 3},
                               {kPaneClock, 8}},
                              frame_detail::kPaneTips);
  SetPaneText(PaneIndex(kPaneHomed), "Homed");
  SetPaneText(PaneIndex(kPaneCaps), "CAP");
  SetPaneText(PaneIndex(kPaneNum), "NUM");
  SetPaneText(PaneIndex(kPaneLock), "LOCK");
  SetPaneText(PaneIndex(kPaneModified), "MOD");
  // The keyboard's lock states are not known here: those panes stay greyed.
  SetPaneEnabled(PaneIndex(kPaneCaps), false);
  SetPaneEnabled(PaneIndex(kPaneLock), false);
  SetPaneEnabled(PaneIndex(kPaneModified), false);
  SetPaneEnabled(PaneIndex(kPaneNum), false);
  // Homed starts grey as well, until the update handler from CreateStatusPanes finds the homed
  // flag.
  SetPaneEnabled(PaneIndex(kPaneHomed), false);
}

// A factory has to be here before its bar is made: in Create for the message and machine status
// bars, in the first complete run of CreateDockBars for the others.
void CMainFrame::SetBarFactory(FrameBar bar, BarFactory factory) { factories_[bar] = std::move(factory); }

vm::ui::Window* CMainFrame::GetBar(FrameBar bar) const {
  auto it = bars_.find(bar);
  // A bar that was not made gives null, and the callers rely on that to skip it.
  return it == bars_.end() ? nullptr : it->second;
}

void CMainFrame::PlaceBottomBar(QWidget* widget, const QString& title) {
  // The frame is the holder's parent and so deletes it. The widget becomes a child of the holder,
  // which is how ShowBottomBar finds the holder and hides both together.
  auto* holder = new QToolBar(title, this);
  holder->setObjectName(QStringLiteral("bottom-") + title);
  holder->setMovable(false);
  // The bar takes the frame's whole width.
  widget->setSizePolicy(QSizePolicy::Expanding, widget->sizePolicy().verticalPolicy());
  holder->addWidget(widget);
  addToolBar(Qt::BottomToolBarArea, holder);
}

// Serves loading (save false) and saving (save true) alike; the first call also makes the bars.
// Returns 1, or -1 when a factory yields null, and then nothing is loaded or saved.
int CMainFrame::CreateDockBars(bool save) {
  if (!dockBarsCreated_) {
    // Each bar stops the creation when it fails; the bars made so far stay.
    for (FrameBar bar : {FrameBar::Verify, FrameBar::Jog, FrameBar::Panel, FrameBar::MachineInfo,
                         FrameBar::Outputs, FrameBar::Inputs, FrameBar::Position}) {
      auto it = factories_.find(bar);
      if (it == factories_.end()) continue;
      vm::ui::Window* window = it->second(*this);
      if (window == nullptr) return -1;
      bars_[bar] = window;
    }
    dockBarsCreated_ = true;
  }
  if (!save) {
    // The relayout is only requested here. OnIdleBars sees the flag on a later idle pass, clears
    // it and tells the bars their positions.
    if (CQOVA32App* app = CQOVA32App::Instance()) app->SetStateFlag(kAppBarsRelayout, true);
  }
  SerializeLayout("%sMain", save);
  // The frame's own layout comes first, then the child windows, then the editor. The same
  // direction goes to all of them: 1 in wParam means save, 0 means load.
  vm::ui::SendMessageToDescendants(*this, kMsgLoadSaveSettings, save ? 1 : 0, 0);
  if (editorSettings_) editorSettings_(save);
  return 1;
}

// The format gives the names of the settings sections, so one routine can serve several stored
// layouts. All paths return 1, also the one that finds nothing to load.
int CMainFrame::SerializeLayout(const char* format, bool save) {
  const auto name = [format](const char* part) { return LayoutSetName(format, part); };
  CAppProfile& profile = GetAppProfile();
  const bool summary = LayoutSummaryPresent(format);
  // The start-up load without a stored layout takes the factory window state instead.
  if (!save && firstShowPending_ && !inFactoryRestore_ && (WindowStateVersion() <= 0 || !summary)) {
    if (factoryRestore_) {
      // The restore callback may lead back into this method. With the flag set, that inner call
      // passes the test above and loads normally instead of starting another restore.
      inFactoryRestore_ = true;
      factoryRestore_(0x4002);
      inFactoryRestore_ = false;
    }
    return 1;
  }
  const std::string placementSection = name("WindowSettings");
  if (save) {
    // Saving writes the placement at once. Loading applies it only after the first show, because
    // during start-up OnFirstShow reads and sets the placement itself.
    ProfileWriteWindowPlacement(frame_detail::CurrentPlacement(this), placementSection.c_str(), "MainWindowPos");
  } else if (!firstShowPending_) {
    ::WindowPlacement placement;
    if (ProfileReadWindowPlacement(placement, placementSection.c_str(), "MainWindowPos", "") != 0) {
      vm::ui::SetWindowPlacement(this, vm::ui::FromStored(placement));
    }
  }
  // A load without a stored summary leaves the bars as they are; a save writes them in any case.
  if (save || summary) {
    const std::pair<FrameBar, const char*> floating[] = {{FrameBar::Position, "Position"},
                                                         {FrameBar::Jog, "Jog"},
                                                         {FrameBar::Verify, "Verify"},
                                                         {FrameBar::Panel, "Panel"},
                                                         {FrameBar::MachineInfo, "Info"}};
    for (const auto& [bar, part] : floating) {
      // A bar that was not made, or that does not implement FrameLayoutBar, turns into null in the
      // cast and is passed over.
      if (auto* layoutBar = dynamic_cast<FrameLayoutBar*>(GetBar(bar))) layoutBar->SerializeBarLayout(name(part), save);
    }
  }
  const std::string tb = name("TB");
  const std::string summarySection = tb + "-Summary";
  if (save) {
    const int bars = static_cast<int>(findChildren<QToolBar*>().size() + findChildren<QDockWidget*>().size());
    // At least 1 is stored, even when the frame has no bars.
    profile.WriteProfileInt(summarySection.c_str(), "Bars", bars > 0 ? bars : 1);
    profile.WriteProfileString(summarySection.c_str(), "Layout", SaveBarState().c_str());
    // While the version is 0 or less, the start-up load above takes the factory state; a save
    // stores 1.
    profile.WriteProfileInt("Defaults", "WindowStateVersion", 1);
    return 1;
  }
  if (summary) {
    ValidateBarState(tb.c_str());
    LoadBarState(profile.GetProfileString(summarySection.c_str(), "Layout", ""));
  }
  // ShowATC is a request for one time: it is set back to 0 as the bar is shown. This follows
  // LoadBarState, since a stored layout with the bar hidden would otherwise undo it.
  if (CQOVA32App* app = CQOVA32App::Instance(); app != nullptr && app->GetMachineInt("ShowATC", 0) != 0) {
    app->WriteMachineInt("ShowATC", 0);
    if (QToolBar* changer = Bar(kIdToolChangerBar)) changer->show();
  }
  return 1;
}

void CMainFrame::BroadcastSettingsMessage(bool saved) {
  vm::ui::SendMessageToDescendants(*this, kMsgSettingsChanged, saved ? 1 : 0, 0);
}

void CMainFrame::SendToBar(FrameBar bar, vm::ui::MessageId id, vm::ui::WParam wParam, vm::ui::LParam lParam) {
  // A message to a bar that does not exist is dropped without a word, so callers need not check
  // first.
  if (vm::ui::Window* window = GetBar(bar)) window->Dispatch({id, wParam, lParam});
}

void CMainFrame::OnIdleBars(long count) {
  // Only the idle pass with count 6 does the work, so the bars are not refreshed on all the
  // passes.
  if (count != 6) return;
  for (FrameBar bar : {FrameBar::Position, FrameBar::Inputs, FrameBar::Outputs, FrameBar::MachineInfo,
                       FrameBar::Message, FrameBar::Verify, FrameBar::Panel, FrameBar::Jog,
                       FrameBar::MachineStatus}) {
    SendToBar(bar, kMsgBarIdle, 0, 6);
  }
  CQOVA32App* app = CQOVA32App::Instance();
  if (app != nullptr && (app->GetStateFlags() & kAppBarsRelayout) != 0) {
    // The flag is cleared before the work, so a request made during the relayout is kept for a
    // later pass.
    app->SetStateFlag(kAppBarsRelayout, false);
    RelayoutBars();
  }
}

void CMainFrame::RelayoutBars() {
  // Every bar learns where it now sits in its dock area.
  auto tell = [](QWidget* widget) {
    auto* window = dynamic_cast<vm::ui::Window*>(widget);
    // Plain Qt bars, such as the holders from PlaceBottomBar, are no windows of the program's kind
    // and get no message.
    if (window == nullptr) return;
    const QPoint at = widget->pos();
    // y goes into the upper 16 bits and x into the lower: x 5 and y 30 give 0x001E0005. A
    // coordinate of -1 is stored as 0xFFFF, so the receiver has to read each half as a signed
    // 16-bit number.
    const auto lParam = static_cast<vm::ui::LParam>((static_cast<std::uint32_t>(at.y() & 0xFFFF) << 16) |
                                                    static_cast<std::uint32_t>(at.x() & 0xFFFF));
    window->Dispatch({kMsgBarPosition, 0, lParam});
  };
  for (QToolBar* bar : findChildren<QToolBar*>()) tell(bar);
  for (QDockWidget* bar : findChildren<QDockWidget*>()) tell(bar);
}

int CMainFrame::SetMessageText(const char* text) {
  // A route, when set, takes the place of the bar's own interface, but the bar must still exist.
  // The answer is 0 when there is no bar to show the text.
  if (messageTextRoute_) return GetBar(FrameBar::Message) != nullptr ? messageTextRoute_(text) : 0;
  auto* bar = dynamic_cast<FrameMessageBar*>(GetBar(FrameBar::Message));
  return bar != nullptr ? bar->SetMessageText(text) : 0;
}

int CMainFrame::AutoSaveDocuments(bool ask) {
  (void)ask;  // autosave copies never ask
  // With no source of documents there is nothing to save, which counts as success.
  if (!autoSaveSource_) return 1;
  AutoSaveSinks sinks;
  sinks.status = [this](const std::string& text) { SetPaneText(PaneIndex(kPaneMessage), text); };
  sinks.error = [](const std::string& text) { frame_detail::ShowBox(text); };
  return AutoSaveAll(autoSaveSource_(), sinks);
}

// Returns 0 when the image was added, 1 when the list already had it and -1 when it could not be
// loaded. On 0 and 1 the index of its first image is stored if asked for; on -1 the caller's
// variable keeps its value.
int CMainFrame::AddImage(ImageList& list, const char* name, int resourceId, int* index) {
  // A resource gets a key made from its number, so 247 becomes "Res247"; a file is known by its
  // name.
  const std::string key = name != nullptr ? std::string(name) : "Res" + std::to_string(resourceId);
  if (auto it = list.index.find(key); it != list.index.end()) {
    if (index != nullptr) *index = it->second;
    return 1;
  }
  QPixmap pixmap;
  if (name != nullptr) {
    pixmap.load(QString::fromStdString(name));
  } else {
    std::vector<std::uint8_t> data;
    if (FindResource(resourceId, "BITMAP", data)) {
      pixmap.loadFromData(data.data(), static_cast<unsigned>(data.size()));
    }
  }
  if (pixmap.isNull()) return -1;
  // Silver is the lists' mask colour: those pixels stay transparent.
  pixmap.setMask(pixmap.createMaskFromColor(QColor(0xC0, 0xC0, 0xC0)));
  // Each image of the list is 22 pixels wide; a wider bitmap adds several.
  const int added = std::max(1, pixmap.width() / 22);
  // The new images start where the list ended. With 3 images present, a bitmap 44 pixels wide gets
  // first index 3 and raises the count to 5.
  const int first = list.count;
  list.images.push_back(pixmap);
  list.count += added;
  list.index[key] = first;
  if (index != nullptr) *index = first;
  return 0;
}

int CMainFrame::AddInputImage(const char* name, int resourceId, int* index) {
  return AddImage(inputImages_, name, resourceId, index);
}

int CMainFrame::AddOutputImage(const char* name, int resourceId, int* index) {
  return AddImage(outputImages_, name, resourceId, index);
}

int CMainFrame::ImageCount(bool output) const { return output ? outputImages_.count : inputImages_.count; }

QPixmap CMainFrame::Image(bool output, int index) const {
  // An index below 0 or past the last image gives an empty pixmap.
  const ImageList& list = output ? outputImages_ : inputImages_;
  if (index < 0) return {};
  // The bitmaps follow each other in the list; each holds width / 22 images.
  int first = 0;
  for (const QPixmap& pixmap : list.images) {
    // This must be the same count that AddImage uses, or the indexes it gave out would point to
    // other images. With bitmaps 66 and 22 pixels wide, index 3 passes over the first (3 images)
    // and is cut from x 0 of the second.
    const int count = std::max(1, pixmap.width() / 22);
    if (index < first + count) return pixmap.copy((index - first) * 22, 0, 22, pixmap.height());
    first += count;
  }
  return {};
}

void CMainFrame::OnTimerTick() {
  // Nothing is sampled during start-up or shut-down or without a core; the lines below use the
  // core without testing it again.
  if ((AppFlags() & (kAppStartingUp | kAppShuttingDown)) != 0 || core_ == nullptr) return;
  FrameTickState state;
  // These are pointers into the core and not copies, so the tick sees the sets as they are at that
  // moment.
  state.inputs = &core_->inputStates;
  state.outputs = &core_->outputStates;
  state.outputMap = &core_->outputMap;
  state.coreRunning = (veld::ctl_status(core_) & veld::kStRunning) != 0;
  state.frameEnabled = isEnabled();
  state.frameForeground = isActiveWindow();
  const FrameTickActions actions = tick_->Tick(state);
  // A quick run is carried out at once, inside the tick. The other commands are posted, so they
  // come through the kMsgCommand handler after the tick has returned.
  if (actions.quickRun) ExecuteCommand(kCmdQuickRun);
  for (int command : actions.commands) vm::ui::PostMessage(Handle(), vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(command));
  veld::ctl_poll_spindle_tracker(core_);
}

void CMainFrame::showEvent(QShowEvent* event) {
  vm::ui::MainFrame::showEvent(event);
  if (!firstShowPending_) return;
  // Cleared before the work, because setting the placement can show the window again, and that
  // event must not start a second first show.
  firstShowPending_ = false;
  OnFirstShow();
}

void CMainFrame::OnFirstShow() {
  ::WindowPlacement stored;
  const bool read = ReadFirstShowPlacement(stored);
  vm::ui::WindowPlacement placement = read ? vm::ui::FromStored(stored) : vm::ui::GetWindowPlacement(this);
  // The show command is chosen in either case, with or without a stored placement; read tells
  // FirstShowCommand whether stored holds anything.
  placement.showCmd = FirstShowCommand(read, stored, appShowCommand_);
  vm::ui::SetWindowPlacement(this, placement);
  LoadAccelerators();
}

void CMainFrame::LoadAccelerators() {
  fileAccelerators_ = 0;
  for (const AccelEntry& entry : ReadAccelFile(acceleratorFile_)) {
    // Only the entries that AddAccelerator takes are counted, so the number can be smaller than
    // that of the lines read.
    if (AddAccelerator(entry.command, entry.flags, entry.key)) ++fileAccelerators_;
  }
}

namespace {
// The local files among what is being dragged.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    // Other links are left out: dragging one local file together with a web address yields just
    // the file.
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}
}  // namespace

void CMainFrame::DragAcceptFiles(std::function<void(const std::vector<std::string>& paths)> open) {
  dropOpen_ = std::move(open);
  // An empty function switches dropping off again.
  setAcceptDrops(dropOpen_ != nullptr);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // The drag is accepted only when there is a receiver and at least one local file; anything else
  // gets the base class's treatment.
  if (dropOpen_ != nullptr && !DroppedFiles(event->mimeData()).empty()) {
    event->acceptProposedAction();
  } else {
    vm::ui::MainFrame::dragEnterEvent(event);
  }
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = DroppedFiles(event->mimeData());
  if (dropOpen_ == nullptr || paths.empty()) {
    vm::ui::MainFrame::dropEvent(event);
    return;
  }
  event->acceptProposedAction();
  // The drag usually began in another program's window, so the frame asks for the focus before it
  // opens the files.
  activateWindow();
  dropOpen_(paths);
}

// A running program is tested first, then an open wizard, and either one keeps the frame open with
// a message. After that the base class decides, and it may refuse too.
void CMainFrame::closeEvent(QCloseEvent* event) {
  if (core_ != nullptr && (veld::ctl_status(core_) & veld::kStRunning) != 0) {
    frame_detail::ShowBox(frame_detail::kMsgStopFirst);
    event->ignore();
    return;
  }
  if ((AppFlags() & kAppToolWizardOpen) != 0) {
    frame_detail::ShowBox(frame_detail::kMsgCloseWizard);
    event->ignore();
    return;
  }
  vm::ui::MainFrame::closeEvent(event);
  // The tear-down waits for the final yes: it stops the timer and the position display, which a
  // frame that stays open still needs.
  if (event->isAccepted()) DestroyWindow();
}

void CMainFrame::DestroyWindow() {
  // A second call does nothing, so the settings are not written twice.
  if (destroyed_) return;
  destroyed_ = true;
  // The timer goes first, so no tick starts commands while the layout is being saved.
  KillTimer(kFrameTimerId);
  // During start-up the stored layout may not have been applied yet, and saving now would replace
  // it with an unfinished one.
  if ((AppFlags() & kAppStartingUp) == 0) {
    ProfileWriteWindowPlacement(frame_detail::CurrentPlacement(this), "WindowSettings", "MainWindowPos");
    CreateDockBars(true);
  }
  // The position display reads the core from its own thread: it stops before the frame goes.
  if (positionStop_) positionStop_(5000);
}

bool CMainFrame::QueryEndSession() const {
  // With no core nothing can be running, so the session may end.
  return core_ == nullptr || (veld::ctl_status(core_) & veld::kStRunning) == 0;
}

// Shows the text that belongs to an id and returns the id shown before, which lets a caller put
// the earlier text back. Input and output commands write to the message bar, the others to the
// message pane of the status bar.
int CMainFrame::SetMessageString(int id) {
  const int previous = lastMessageId_;
  lastMessageId_ = id;
  if (IsIoCommand(id)) {
    // Their text is made from the core's present state, so without a core the message bar is
    // emptied.
    const std::optional<std::string> text = core_ != nullptr ? IoCommandText(*core_, id) : std::nullopt;
    SetMessageText(text ? text->c_str() : "");
    return previous;
  }
  // A command's prompt is the first line of its string; the idle text is "Ready".
  std::string text = id == kIdIdleMessage ? "Ready" : "";
  // A registered string takes precedence, even over "Ready". An id without one clears the pane, so
  // no prompt of an earlier command is left standing.
  if (const char* prompt = FindResString(id)) text = prompt;
  SetPaneText(PaneIndex(kPaneMessage), text.substr(0, text.find('\n')));
  return previous;
}
