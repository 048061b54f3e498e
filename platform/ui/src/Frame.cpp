#include "platform/ui/Frame.h"

#include "platform/ui/Application.h"
#include "platform/ui/DockBar.h"
#include "platform/ui/KeyCodes.h"

#include <QAction>
#include <QActionEvent>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace vm::ui {

std::string EncodeLayout(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

bool DecodeLayout(const std::string& text, QByteArray& bytes) {
  if (text.size() % 2 != 0) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  bytes = QByteArray::fromHex(QByteArray::fromStdString(text));
  return true;
}

// Takes the commands' states anew before the toolkit matches a key of the frame against the
// commands' keys: a key runs its command exactly when the command can run now, not when it could
// at the last idle moment (a document opened or a run ended since then). A menu that gets one of
// the frame's commands refreshes its commands each time it is about to open, as the idle pass
// refreshes only the commands on show.
class CommandStateFilter : public QObject {
 public:
  explicit CommandStateFilter(MainFrame& frame) : frame_(frame) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ActionAdded: {
        auto* menu = qobject_cast<QMenu*>(watched);
        const QAction* action = static_cast<QActionEvent*>(event)->action();
        if (menu != nullptr && action != nullptr && action->parent() == &frame_) {
          // Once per menu, however many commands it gets.
          QObject::connect(menu, &QMenu::aboutToShow, &frame_, &MainFrame::OnMenuAboutToShow, Qt::UniqueConnection);
        }
        NoteShownChange(watched);
        return false;
      }
      case QEvent::ActionRemoved:
      case QEvent::Show:
      case QEvent::Hide:
        NoteShownChange(watched);
        return false;
      case QEvent::ShortcutOverride:
        break;
      default:
        return false;
    }
    // Any widget of the frame, floating bars and the frame's own dialogs too.
    auto* widget = qobject_cast<QWidget*>(watched);
    while (widget != nullptr && widget != &frame_) widget = widget->parentWidget();
    if (widget == nullptr) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const int combined = key->keyCombination().toCombined() & ~static_cast<int>(Qt::KeypadModifier);
    if (frame_.IsCommandKey(QKeySequence(combined))) frame_.UpdateCommandStates();
    return false;
  }

 private:
  // A place that shows actions appeared, went or changed what it holds: the commands on show
  // are taken anew at the next idle pass.
  void NoteShownChange(QObject* watched) {
    if (qobject_cast<QToolBar*>(watched) != nullptr || qobject_cast<QMenu*>(watched) != nullptr ||
        qobject_cast<QMenuBar*>(watched) != nullptr || qobject_cast<QToolButton*>(watched) != nullptr) {
      frame_.shownTargetsStale_ = true;
    }
  }
  MainFrame& frame_;
};

MainFrame::MainFrame(Kind kind, QWidget* parent) : QMainWindow(parent), kind_(kind) {
  if (kind_ == Kind::Multiple) {
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(mdiArea_);
  }
  if (auto* app = Application::Instance()) {
    // The states on show follow the program's state whenever it falls idle.
    idleHandler_ = app->AddIdleHandler([this](long count) {
      if (count == 0) UpdateShownCommandStates();
      return false;
    });
  }
  // Keys reach the frame's focus widget first, so only the application sees them all.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    keyFilter_ = std::make_unique<CommandStateFilter>(*this);
    app->installEventFilter(keyFilter_.get());
  }
}

MainFrame::~MainFrame() {
  keyFilter_.reset();
  if (auto* app = Application::Instance(); app != nullptr && idleHandler_ != 0) app->RemoveIdleHandler(idleHandler_);
  // Child frames go first, while the frame's members still exist.
  if (mdiArea_ != nullptr) {
    for (QMdiSubWindow* w : mdiArea_->subWindowList()) delete w;
  }
  if (singleView_) {
    Document* doc = singleView_->GetDocument();
    singleView_.reset();
    if (doc != nullptr && singleTemplate_ != nullptr && doc->Views().empty()) singleTemplate_->CloseDocument(doc);
  }
}

MdiChildFrame* MainFrame::OpenDocument(DocTemplate& docTemplate, const std::string& path) {
  Document* doc = docTemplate.CreateDocument(path);
  if (doc == nullptr) return nullptr;
  if (kind_ == Kind::Single) {
    if (singleView_) {
      Document* old = singleView_->GetDocument();
      singleView_.reset();
      if (old != nullptr && singleTemplate_ != nullptr && old->Views().empty()) singleTemplate_->CloseDocument(old);
    }
    singleView_ = docTemplate.CreateView(*doc, this);
    doc->AddView(singleView_.get());
    singleTemplate_ = &docTemplate;
    setCentralWidget(singleView_->Widget());
    singleView_->OnInitialUpdate();
    return nullptr;
  }
  auto view = docTemplate.CreateView(*doc, nullptr);
  if (!view) {
    docTemplate.CloseDocument(doc);
    return nullptr;
  }
  auto* child = new MdiChildFrame(docTemplate, *doc, std::move(view));
  mdiArea_->addSubWindow(child);
  child->GetView()->OnInitialUpdate();
  child->show();
  mdiArea_->setActiveSubWindow(child);
  return child;
}

MdiChildFrame* MainFrame::ActiveChild() const {
  if (mdiArea_ == nullptr) return nullptr;
  QMdiSubWindow* w = mdiArea_->activeSubWindow();
  if (w == nullptr) w = mdiArea_->currentSubWindow();
  return dynamic_cast<MdiChildFrame*>(w);
}

std::vector<MdiChildFrame*> MainFrame::Children() const {
  std::vector<MdiChildFrame*> out;
  if (mdiArea_ == nullptr) return out;
  for (QMdiSubWindow* w : mdiArea_->subWindowList())
    if (auto* c = dynamic_cast<MdiChildFrame*>(w)) out.push_back(c);
  return out;
}

QAction* MainFrame::AddCommand(int id, const QString& text, const QKeySequence& shortcut) {
  QAction*& action = commands_[id];
  if (action == nullptr) {
    updateTargetsStale_ = true;
    action = new QAction(text, this);
    QObject::connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
    addAction(action);  // shortcuts work without a menu
  }
  action->setText(text);
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  return action;
}

QAction* MainFrame::Command(int id) const {
  auto it = commands_.find(id);
  return it == commands_.end() ? nullptr : it->second;
}

std::vector<int> MainFrame::CommandIds() const {
  std::vector<int> ids;
  for (const auto& [id, action] : commands_) ids.push_back(id);
  return ids;
}

bool MainFrame::AddAccelerator(int id, int flags, int key) {
  int combined = AcceleratorToToolkitKeys(flags, key);
  if (combined == 0) return false;
  QAction* action = Command(id);
  if (action == nullptr) action = AddCommand(id, QString::number(id));
  QList<QKeySequence> keys = action->shortcuts();
  keys.append(QKeySequence(combined));
  action->setShortcuts(keys);
  return true;
}

void MainFrame::OnCommand(int id, std::function<void()> handler) { commandHandlers_[id] = std::move(handler); }

void MainFrame::OnUpdateCommand(int id, std::function<void(CommandState&)> handler) {
  // A handler replaced in place keeps its slot; only a new id changes the list.
  auto [it, added] = updateHandlers_.try_emplace(id);
  it->second = std::move(handler);
  if (added) updateTargetsStale_ = true;
}

bool MainFrame::ExecuteCommand(int id) {
  if (QAction* a = Command(id); a != nullptr) {
    // Its update handler decides by the state as it is now; the rule for commands without one
    // is left to the passes.
    if (updateHandlers_.count(id) != 0) UpdateCommandStates(id, id);
    if (!a->isEnabled()) return false;
  }
  if (MdiChildFrame* child = ActiveChild(); child != nullptr && child->ExecuteCommand(id)) return true;
  auto it = commandHandlers_.find(id);
  if (it != commandHandlers_.end()) {
    auto handler = it->second;
    handler();
    return true;
  }
  // Left to the frame's message map.
  Dispatch({kMsgCommand, static_cast<WParam>(id), 0});
  return false;
}

bool MainFrame::IsCommandKey(const QKeySequence& key) const {
  for (const auto& [id, action] : commands_)
    if (action->shortcuts().contains(key)) return true;
  return false;
}

bool MainFrame::HasCommandHandler(int id) const {
  if (commandHandlers_.count(id) != 0) return true;
  const MdiChildFrame* child = ActiveChild();
  return child != nullptr && child->HasCommandHandler(id);
}

const std::vector<MainFrame::UpdateTarget>& MainFrame::UpdateTargets() {
  if (!updateTargetsStale_) return updateTargets_;
  shownTargetsStale_ = true;
  updateTargets_.clear();
  targetOfAction_.clear();
  // The maps are ordered by id: one merge walk gives every command and handler once, in id order.
  auto command = commands_.begin();
  auto handler = updateHandlers_.begin();
  while (command != commands_.end() || handler != updateHandlers_.end()) {
    const bool takeCommand = handler == updateHandlers_.end() ||
                             (command != commands_.end() && command->first <= handler->first);
    const bool takeHandler = command == commands_.end() ||
                             (handler != updateHandlers_.end() && handler->first <= command->first);
    UpdateTarget target{takeCommand ? command->first : handler->first, nullptr, nullptr, -1};
    if (takeCommand) target.action = (command++)->second;
    if (takeHandler) target.handler = &(handler++)->second;
    if (target.action == nullptr) target.pane = PaneIndex(target.id);
    else targetOfAction_[target.action] = updateTargets_.size();
    updateTargets_.push_back(target);
  }
  updateTargetsStale_ = false;
  return updateTargets_;
}

void MainFrame::RunUpdate(const UpdateTarget& target, const MdiChildFrame* child) {
  if (target.handler == nullptr) {
    if (disableUnhandled_ && target.action != nullptr) {
      const bool handled =
          commandHandlers_.count(target.id) != 0 || (child != nullptr && child->HasCommandHandler(target.id));
      target.action->setEnabled(handled);
    }
    return;
  }
  if (target.action == nullptr) {
    if (target.pane < 0) return;
    CommandState state;
    state.enabled = PaneEnabled(target.pane);
    (*target.handler)(state);
    if (!state.text.empty()) SetPaneText(target.pane, state.text);
    SetPaneEnabled(target.pane, state.enabled);
    return;
  }
  QAction* action = target.action;
  CommandState state;
  state.enabled = action->isEnabled();
  state.checked = action->isChecked();
  (*target.handler)(state);
  action->setEnabled(state.enabled);
  if (state.checked != action->isChecked()) {
    action->setCheckable(true);
    action->setChecked(state.checked);
  }
  if (!state.text.empty()) action->setText(QString::fromStdString(state.text));
}

void MainFrame::UpdateCommandStates() {
  // A handler may add commands or handlers: those join at the next pass, so the walk goes by
  // index over the list as it was when the pass began.
  const std::vector<UpdateTarget> targets = UpdateTargets();
  const MdiChildFrame* child = ActiveChild();
  for (const UpdateTarget& target : targets) RunUpdate(target, child);
}

void MainFrame::UpdateCommandStates(int firstId, int lastId) {
  const std::vector<UpdateTarget>& all = UpdateTargets();
  auto begin = std::lower_bound(all.begin(), all.end(), firstId,
                                [](const UpdateTarget& t, int id) { return t.id < id; });
  auto end = std::upper_bound(begin, all.end(), lastId, [](int id, const UpdateTarget& t) { return id < t.id; });
  const std::vector<UpdateTarget> targets(begin, end);
  const MdiChildFrame* child = ActiveChild();
  for (const UpdateTarget& target : targets) RunUpdate(target, child);
}

namespace {
// Whether a place that shows an action (a tool bar, a menu, a menu bar, a tool button) is on the
// screen now; a window that holds the action for its key only shows nothing.
bool ShownIn(const QAction& action) {
  for (QObject* place : action.associatedObjects()) {
    auto* widget = qobject_cast<QWidget*>(place);
    if (widget == nullptr || !widget->isVisible()) continue;
    if (qobject_cast<QToolBar*>(widget) != nullptr || qobject_cast<QMenu*>(widget) != nullptr ||
        qobject_cast<QMenuBar*>(widget) != nullptr || qobject_cast<QToolButton*>(widget) != nullptr) {
      return true;
    }
  }
  return false;
}
}  // namespace

void MainFrame::UpdateShownCommandStates() {
  const std::vector<UpdateTarget>& all = UpdateTargets();
  if (shownTargetsStale_) {
    shownTargets_.clear();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const UpdateTarget& target = all[i];
      if (target.action != nullptr ? ShownIn(*target.action) : target.pane >= 0) shownTargets_.push_back(i);
    }
    shownTargetsStale_ = false;
  }
  // As UpdateCommandStates: the list as it was when the pass began.
  std::vector<UpdateTarget> targets;
  targets.reserve(shownTargets_.size());
  for (std::size_t i : shownTargets_) targets.push_back(all[i]);
  const MdiChildFrame* child = ActiveChild();
  for (const UpdateTarget& target : targets) RunUpdate(target, child);
}

void MainFrame::UpdateMenuCommandStates(const QMenu* menu) {
  if (menu == nullptr) return;
  UpdateTargets();
  std::vector<UpdateTarget> targets;
  for (const QAction* action : menu->actions()) {
    const auto it = targetOfAction_.find(action);
    if (it != targetOfAction_.end()) targets.push_back(updateTargets_[it->second]);
  }
  const MdiChildFrame* child = ActiveChild();
  for (const UpdateTarget& target : targets) RunUpdate(target, child);
}

void MainFrame::OnMenuAboutToShow() { UpdateMenuCommandStates(qobject_cast<const QMenu*>(sender())); }

// Hands double clicks on status panes to the frame.
class PaneClickFilter : public QObject {
 public:
  std::function<void(QObject*)> onDoubleClick;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick && onDoubleClick) onDoubleClick(watched);
    return QObject::eventFilter(watched, event);
  }
};

void MainFrame::SetIndicators(const std::vector<PaneLayout>& panes) {
  for (Pane& pane : panes_) delete pane.label;
  panes_.clear();
  auto* filter = new PaneClickFilter;
  paneFilter_.reset(filter);
  filter->onDoubleClick = [this](QObject* label) {
    for (std::size_t i = 0; i < panes_.size(); ++i)
      if (panes_[i].label == label && paneDoubleClick_) paneDoubleClick_(static_cast<int>(i));
  };
  updateTargetsStale_ = true;
  QStatusBar* bar = statusBar();
  QFontMetrics metrics(bar->font());
  bool first = true;
  for (const PaneLayout& pane : panes) {
    auto* label = new QLabel(bar);
    label->setObjectName(QStringLiteral("pane%1").arg(pane.id));
    label->installEventFilter(filter);
    if (first) {
      bar->addWidget(label, 1);
    } else {
      label->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * pane.widthChars + 6);
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      bar->addPermanentWidget(label);
    }
    first = false;
    panes_.push_back({pane.id, label, QString(), true});
  }
}

void MainFrame::SetPaneText(int index, const std::string& text) {
  if (index < 0 || index >= PaneCount()) return;
  Pane& pane = panes_[static_cast<std::size_t>(index)];
  pane.text = QString::fromStdString(text);
  pane.label->setText(pane.text);
}

std::string MainFrame::PaneText(int index) const {
  if (index < 0 || index >= PaneCount()) return {};
  const Pane& pane = panes_[static_cast<std::size_t>(index)];
  return pane.enabled ? pane.label->text().toStdString() : std::string();
}

int MainFrame::PaneIndex(int id) const {
  for (std::size_t i = 0; i < panes_.size(); ++i)
    if (panes_[i].id == id) return static_cast<int>(i);
  return -1;
}

void MainFrame::SetPaneEnabled(int index, bool enabled) {
  if (index < 0 || index >= PaneCount()) return;
  Pane& pane = panes_[static_cast<std::size_t>(index)];
  pane.enabled = enabled;
  pane.label->setEnabled(enabled);
}

bool MainFrame::PaneEnabled(int index) const {
  return index >= 0 && index < PaneCount() && panes_[static_cast<std::size_t>(index)].enabled;
}

void MainFrame::SetPaneTip(int index, const std::string& tip) {
  if (index < 0 || index >= PaneCount()) return;
  panes_[static_cast<std::size_t>(index)].label->setToolTip(QString::fromStdString(tip));
}

int MainFrame::HitTestPane(int x, int y) const {
  QStatusBar* bar = const_cast<MainFrame*>(this)->statusBar();
  for (const Pane& pane : panes_) {
    QRect r(pane.label->mapTo(bar, QPoint(0, 0)), pane.label->size());
    if (pane.label->isVisible() && r.contains(x, y)) return pane.id;
  }
  return -1;
}

QToolBar* MainFrame::AddBar(int id, const std::string& title, Qt::ToolBarArea area) {
  auto* bar = new QToolBar(QString::fromStdString(title), this);
  bar->setObjectName(QStringLiteral("bar%1").arg(id));
  addToolBar(area, bar);
  bars_[id] = bar;
  return bar;
}

QToolBar* MainFrame::Bar(int id) const {
  auto it = bars_.find(id);
  return it == bars_.end() ? nullptr : it->second;
}

void MainFrame::AddDockBar(DockBar* bar, Qt::DockWidgetArea area) { addDockWidget(area, bar); }

std::string MainFrame::SaveBarState() const { return EncodeLayout(saveState()); }

bool MainFrame::LoadBarState(const std::string& state) {
  QByteArray bytes;
  if (!DecodeLayout(state, bytes) || bytes.isEmpty()) return false;
  return restoreState(bytes);
}

void MainFrame::closeEvent(QCloseEvent* event) {
  // Each open document may refuse to close (its changes not saved).
  for (MdiChildFrame* child : Children()) {
    if (!child->close()) {
      event->ignore();
      return;
    }
  }
  if (singleView_ && singleView_->GetDocument() != nullptr && !singleView_->GetDocument()->SaveModified()) {
    event->ignore();
    return;
  }
  event->accept();
}

MdiChildFrame::MdiChildFrame(DocTemplate& docTemplate, Document& document, std::unique_ptr<View> view)
    : template_(docTemplate), document_(&document), view_(std::move(view)) {
  setAttribute(Qt::WA_DeleteOnClose);
  document.AddView(view_.get());
  setWidget(view_->Widget());
  setWindowTitle(QString::fromStdString(document.Title()));
}

MdiChildFrame::~MdiChildFrame() {
  // The view's widget lives in this frame's widget tree; it goes first, then the view, then
  // the document when this was its last view. A view may itself be its widget.
  if (!view_) return;
  QWidget* w = view_->Widget();
  Document* doc = view_->GetDocument();
  if (doc != nullptr) doc->RemoveView(view_.get());
  bool viewIsWidget = w != nullptr && dynamic_cast<QWidget*>(view_.get()) == w;
  if (viewIsWidget) (void)view_.release();
  delete w;
  view_.reset();
  if (doc != nullptr && doc->Views().empty()) template_.CloseDocument(doc);
}

bool MdiChildFrame::ExecuteCommand(int id) {
  auto it = handlers_.find(id);
  if (it == handlers_.end()) return false;
  auto handler = it->second;
  handler();
  return true;
}

void MdiChildFrame::closeEvent(QCloseEvent* event) {
  Document* doc = document_;
  // The last view of a modified document asks before the document goes.
  if (doc != nullptr && doc->Views().size() == 1 && !doc->SaveModified()) {
    event->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(event);
}

}  // namespace vm::ui
