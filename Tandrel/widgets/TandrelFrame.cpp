/*
 * Builds the main window around one document and two views, and carries its placement and split
 * from one run to the next. Create drives the set-up: the document, then the commands and menus,
 * then the splitter with its views, then the tool bar and the stored layout. The command ids tie
 * the parts together, since menus, key shortcuts, the tool bar and the handlers all refer to an
 * action by its id. At close the placement and split go back to the profile, before the close
 * handler is told. The frame also serves as the import's host, which disables it and waits for a
 * program through it.
 */
#include "TandrelFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "DlgDeleteMachineWidget.h"
#include "LeftView.h"
#include "TandrelArtwork.h"
#include "TandrelView.h"
#include "Tandrel/FrameLayout.h"
#include "Tandrel/TandrelIds.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "platform/sys/Process.h"
#include "platform/ui/Application.h"
#include "platform/ui/Document.h"
#include "platform/ui/WindowPlacement.h"

namespace tandrel {

namespace {

// Bar() finds the tool bar by this id, so the View command and its check mark depend on OnCreate
// adding it under the same one.
constexpr int kToolBarId = 128;
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 560;

struct MenuEntry {
  int id;  // 0: a separator
  const char* text;
};

// Menu 128.
constexpr MenuEntry kMachineMenu[] = {{ID_MACHINE_IMPORT, "I&mport..."}, {0, nullptr}, {ID_APP_EXIT, "E&xit"}};
constexpr MenuEntry kEditMenu[] = {{ID_EDIT_DETAILS, "&Details"}, {ID_EDIT_DUPLICATE, "D&uplicate"},
                                   {ID_EDIT_DELETE, "D&elete"}};
constexpr MenuEntry kViewMenu[] = {{ID_VIEW_TOOLBAR, "&Toolbar"}, {ID_VIEW_STATUS_BAR, "&Status Bar"}};
constexpr MenuEntry kHelpMenu[] = {{ID_APP_ABOUT, "&About Tandrel..."}};

// The commands' status-bar prompts and tool tips (strings 32771 to 32777).
struct Prompt {
  int id;
  // The status-bar prompt, a newline, then the tool tip.
  const char* text;
};
constexpr Prompt kPrompts[] = {
    {ID_MACHINE_IMPORT, "Import a new Machine Configuration\nImport Machine"},
    {ID_EDIT_DUPLICATE, "Duplicate the selected Machine Configuration\nDuplicate Machine"},
    {ID_EDIT_DELETE, "Delete the selected Machine Configuration\nDelete Machine"},
    {ID_EDIT_DETAILS, "Show the details of the selected Machine Configuration\nMachine Details"},
    {ID_MAKE_ACTIVE, "Make the selecterd Machine Configuration Active\nMake Machine Active"},
    {ID_TREE_EXPAND, "Expand the selected branch\nExpand"},
    {ID_TREE_COLLAPSE, "Collapse the selected branch\nCollapse"},
    {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
    {ID_APP_EXIT, "Quit the application\nExit"},
};

// N is deduced from the table, so a new entry needs no count changed elsewhere.
template <std::size_t N>
void AddMenu(vm::ui::MainFrame& frame, const char* title, const MenuEntry (&entries)[N]) {
  QMenu* menu = frame.menuBar()->addMenu(QString::fromUtf8(title));
  for (const MenuEntry& entry : entries) {
    if (entry.id == 0) {
      menu->addSeparator();
    } else {
      // The action placed in the menu is the one registered under the id, so a handler or state
      // set for the id later applies to this menu item too.
      menu->addAction(frame.AddCommand(entry.id, QString::fromUtf8(entry.text)));
    }
  }
}

}  // namespace

CMainFrame::CMainFrame() : vm::ui::MainFrame(vm::ui::MainFrame::Kind::Single) {
  setObjectName(QStringLiteral("tandrelFrame"));
  setWindowTitle(QStringLiteral("Untitled - ") + QString::fromUtf8(kAppTitle));
  setWindowIcon(QIcon(TandrelIconImage()));
  // The framework's default placement on the first start.
  resize(kDefaultWidth, kDefaultHeight);
}

CMainFrame::~CMainFrame() {
  // The views go before the widgets they show.
  left_.reset();
  right_.reset();
}

// The order matters: the handlers use document_, OnCreateClient attaches the left view to a frame
// that already has its commands, and OnCreate needs both the About action and the splitter. The
// initial updates come last, when both views belong to the document.
bool CMainFrame::Create(vm::ui::DocTemplate& docTemplate) {
  // The cast gives null both when no document was made and when it is of another class.
  document_ = dynamic_cast<CTandrelDoc*>(docTemplate.CreateDocument({}));
  if (document_ == nullptr) return false;
  AddMenus();
  if (!OnCreateClient(docTemplate)) return false;
  if (!OnCreate()) return false;
  left_->OnInitialUpdate();
  right_->OnInitialUpdate();
  return true;
}

int CMainFrame::ClientWidth() {
  // A frame not shown yet has its client laid out on demand.
  if (layout() != nullptr) {
    layout()->invalidate();
    layout()->activate();
  }
  // Until a central widget is set, the whole frame's width stands in for the client's.
  return centralWidget() != nullptr ? centralWidget()->width() : width();
}

void CMainFrame::AddMenus() {
  AddMenu(*this, "&Machine", kMachineMenu);
  AddMenu(*this, "&Edit", kEditMenu);
  AddMenu(*this, "&View", kViewMenu);
  AddMenu(*this, "&Help", kHelpMenu);
  // Commands of the tree's context menus, and the pane keys.
  AddCommand(ID_MAKE_ACTIVE, QStringLiteral("Make &Active"));
  AddCommand(ID_TREE_EXPAND, QStringLiteral("&Expand"));
  AddCommand(ID_TREE_COLLAPSE, QStringLiteral("&Collapse"));
  AddCommand(ID_NEXT_PANE, QStringLiteral("Next Pane"), QKeySequence(Qt::Key_F6));
  AddCommand(ID_PREV_PANE, QStringLiteral("Previous Pane"), QKeySequence(Qt::SHIFT | Qt::Key_F6));
  for (const Prompt& prompt : kPrompts) {
    const QString text = QString::fromUtf8(prompt.text);
    // The action is used without a null check, so an id in kPrompts must have been added above, by
    // a menu or directly.
    QAction* action = Command(prompt.id);
    // For "Quit the application\nExit", section 0 is the status tip and section 1, "Exit", the
    // tool tip.
    action->setStatusTip(text.section(QLatin1Char('\n'), 0, 0));
    action->setToolTip(text.section(QLatin1Char('\n'), 1, 1));
  }
  // "&Details", "D&uplicate", "&Expand" and "&Collapse" have no handler and show disabled.
  SetDisableUnhandledCommands(true);
  OnCommand(ID_MACHINE_IMPORT, [this] { document_->OnImport(*this); });
  OnCommand(ID_APP_EXIT, [this] { close(); });
  OnCommand(ID_APP_ABOUT, [this] { RunAboutBox(this); });
  // Two panes: the next and the previous one are the other one.
  OnCommand(ID_NEXT_PANE, [this] { OtherPane(); });
  OnCommand(ID_PREV_PANE, [this] { OtherPane(); });
  OnCommand(ID_VIEW_TOOLBAR, [this] {
    if (QToolBar* bar = Bar(kToolBarId)) bar->setVisible(bar->isHidden());
  });
  OnUpdateCommand(ID_VIEW_TOOLBAR, [this](vm::ui::CommandState& state) {
    // isHidden reports only an explicit hide. isVisible would also be false while the frame itself
    // is not shown, and the check mark would then be wrong.
    state.checked = Bar(kToolBarId) != nullptr && !Bar(kToolBarId)->isHidden();
  });
  OnCommand(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); });
  OnUpdateCommand(ID_VIEW_STATUS_BAR, [this](vm::ui::CommandState& state) { state.checked = !statusBar()->isHidden(); });
}

bool CMainFrame::OnCreateClient(vm::ui::DocTemplate& docTemplate) {
  auto* splitter = new vm::ui::StaticSplitter(2, this);
  splitter->setObjectName(QStringLiteral("splitter"));
  std::unique_ptr<vm::ui::View> view = docTemplate.CreateView(*document_, splitter);
  // The template's pointer keeps ownership until the cast has succeeded; a view of another class
  // is destroyed with it on return.
  left_.reset(dynamic_cast<CLeftView*>(view.get()));
  if (left_ != nullptr) view.release();
  right_ = std::make_unique<CTandrelView>(splitter);
  if (left_ == nullptr || !splitter->SetPane(0, left_->Widget()) || !splitter->SetPane(1, right_->Widget())) {
    // The views go before the splitter that parents their widgets. Neither has been added to the
    // document yet, so nothing needs to be taken back there.
    left_.reset();
    right_.reset();
    delete splitter;
    return false;
  }
  document_->AddView(left_.get());
  document_->AddView(right_.get());
  left_->AttachFrame(*this);
  // Must come before ClientWidth, which measures the central widget.
  setCentralWidget(splitter);
  splitter_ = splitter;
  // Both panes half the client width until the stored split says otherwise.
  const int half = ClientWidth() / 2;
  splitter->SetColumnInfo(0, half, 0);
  splitter->SetColumnInfo(1, half, 0);
  splitter->RecalcLayout();
  return true;
}

bool CMainFrame::OnCreate() {
  QToolBar* bar = AddBar(kToolBarId, "Standard");
  if (bar == nullptr) return false;
  bar->setAllowedAreas(Qt::AllToolBarAreas);
  bar->setMovable(true);
  QAction* about = Command(ID_APP_ABOUT);
  about->setIcon(QIcon(AboutButtonImage()));
  bar->addAction(about);
  SetIndicators({{0, 0}});
  SetPaneText(0, "Ready");

  WindowPlacement stored;
  // With no stored placement the stored split is not read either: the panes keep their equal
  // halves and split_ stays 0.5.
  if (ProfileReadWindowPlacement(stored, kSettings, kWindowPosKey, "") == 0) return true;
  // Placed hidden: the show command applies when the program shows the frame.
  vm::ui::SetWindowPlacement(this, vm::ui::FromStored(stored));
  // Read after the placement is applied, because the fraction is turned into widths of the
  // restored client area.
  split_ = SplitFractionFromText(GetAppProfile().GetProfileString(kSettings, kSplitKey, kSplitDefault));
  const auto [left, right] = SplitWidths(ClientWidth(), split_);
  splitter_->SetColumnInfo(0, left, kMinPaneWidth);
  splitter_->SetColumnInfo(1, right, kMinPaneWidth);
  splitter_->RecalcLayout();
  return true;
}

void CMainFrame::SavePlacement() {
  WindowPlacement placement = vm::ui::ToStored(vm::ui::GetWindowPlacement(this));
  placement.flags = 0;
  ProfileWriteWindowPlacement(placement, kSettings, kWindowPosKey);
  const int width = ClientWidth();
  // A left column of 200 in a client of 800 gives 0.25. Without a splitter or a width, the last
  // known fraction is written again.
  if (splitter_ != nullptr && width > 0) split_ = static_cast<double>(splitter_->ColumnWidth(0)) / width;
  GetAppProfile().WriteProfileString(kSettings, kSplitKey, SplitFractionText(split_).c_str());
}

void CMainFrame::OtherPane() {
  if (splitter_ == nullptr) return;
  QWidget* left = splitter_->Pane(0);
  QWidget* right = splitter_->Pane(1);
  QWidget* focused = QApplication::focusWidget();
  // Focus may sit on a child deep inside the pane, hence the ancestor test. When it is in neither
  // pane, or nowhere, the left pane gets it.
  const bool inLeft = focused != nullptr && (focused == left || left->isAncestorOf(focused));
  (inLeft ? right : left)->setFocus(Qt::OtherFocusReason);
}

// The base class decides first; a refused close neither saves anything nor calls the handler.
void CMainFrame::closeEvent(QCloseEvent* event) {
  vm::ui::MainFrame::closeEvent(event);
  if (!event->isAccepted()) return;
  // Written as the frame is hidden at close, while it still has its place and its panes.
  if (isVisible()) SavePlacement();
  if (closed_) closed_();
}

void CMainFrame::EnableMainWindow(bool enable) { setEnabled(enable); }

void CMainFrame::WaitPumping(vm::sys::Process& program) {
  vm::ui::Application* application = vm::ui::Application::Instance();
  // Polls without blocking: TryWait holds a value once the program has ended.
  const auto ended = [&program] { return program.TryWait().has_value(); };
  if (application != nullptr &&
      application->WaitPumping(ended) != vm::ui::Application::WaitResult::Quit) {
    return;
  }
  // The program is ending (or there is no message loop): the import program is waited for
  // without handling messages, and the quit request stays in force for the main loop.
  program.Wait();
}

}  // namespace tandrel
