/*
 * Shows the filled worksheet in an HTML view inside a floating frame and turns the operator's
 * clicks into commands for the view model. A refresh request only sets a due time; when a timer
 * tick finds it reached, the model writes the page, the browser loads or reloads it and the entry
 * fields are rebuilt from the same HTML. Action links travel the other way: the navigation hook
 * parses them, queues the command, and the model reads the entry fields before the page is
 * redrawn. The frame's own timer keeps polling the run state and saves the window's placement once
 * it has settled.
 */
#include "VELDMARK/tooling/odrisk/ui/ResultsWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/tooling/odrisk/FormFields.h"
#include "platform/sys/Clock.h"
#include "platform/ui/HtmlView.h"
#include "platform/ui/WindowPlacement.h"

namespace veld {

namespace results_window_detail {

constexpr int kRefreshTickMs = 50;
constexpr int kFrameTickMs = 100;
// Used when a refresh is already pending, so a burst of requests ends in one redraw.
constexpr std::uint32_t kRefreshSoonMs = 200;
constexpr std::uint32_t kRefreshLaterMs = 400;
constexpr std::uint32_t kPlacementDelayMs = 1000;
// The built-in pages: an empty one before the first fill, and the one shown when the page cannot
// be written.
constexpr const char* kEmptyPage = "<html><body></body></html>";
constexpr const char* kWriteErrorPage = "<html><body><h2>Error saving HTML to file...</h2></body></html>";

// A due time of 0 means nothing is scheduled and is never due.
bool IsDue(std::uint32_t due) { return due != 0 && TickIsAfter(vm::sys::TickCount(), due); }

// The sum wraps at 32 bits: 100 ms after tick 4294967196 gives 0, which would read as "nothing
// scheduled", so it becomes 1, a millisecond later.
std::uint32_t DueIn(std::uint32_t ms) {
  const std::uint32_t due = vm::sys::TickCount() + ms;
  return due != 0 ? due : 1;  // 0 means "none"
}

}  // namespace results_window_detail

using namespace results_window_detail;

// The refresh timer is only prepared here and starts with the first ScheduleRefresh. The sample
// set and the core are not owned and must outlive the view; the child widgets are deleted by Qt
// with their parent.
CResultsView::CResultsView(ProbeSampleSet& samples, CtlCore* core, WorksheetEnvironment environment, QWidget* parent)
    : QWidget(parent), model_(samples, core), environment_(std::move(environment)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  browser_ = new vm::ui::HtmlView(this);
  browser_->SetBeforeNavigate([this](const std::string& address) { return OnBeforeNavigate(address); });
  layout->addWidget(browser_, 1);
  formPanel_ = new QWidget(this);
  formLayout_ = new QFormLayout(formPanel_);
  formPanel_->hide();
  layout->addWidget(formPanel_);
  refreshTimer_ = new QTimer(this);
  refreshTimer_->setInterval(kRefreshTickMs);
  QObject::connect(refreshTimer_, &QTimer::timeout, this, [this] { OnTimer(); });
}

CResultsView::~CResultsView() = default;

long CResultsView::LoadTemplate(const std::string& name) { return model_.LoadTemplate(name); }

void CResultsView::ScheduleRefresh() {
  // A first request at 0 ms is due at 400; a second one at 100 ms moves that to 300, and one at
  // 250 ms to 450. Steady requests closer together than 200 ms keep putting the redraw off.
  refreshDue_ = DueIn(refreshTimer_->isActive() ? kRefreshSoonMs : kRefreshLaterMs);
  if (refreshTimer_->isActive()) return;
  if (browser_->CurrentAddress().empty() && browser_->toPlainText().isEmpty()) browser_->LoadHtml(kEmptyPage);
  refreshTimer_->start();
}

void CResultsView::OnTimer() {
  // Runs before the due check, because a change of run state may schedule a refresh and so move
  // the due time tested next.
  CheckRunState();
  if (!IsDue(refreshDue_)) return;
  // Timer and due time are cleared before the redraw, so a request made during it starts a new
  // delay and is not wiped out.
  refreshTimer_->stop();
  refreshDue_ = 0;
  Refresh();
}

void CResultsView::Refresh() {
  const std::string page = model_.WriteTempPage();
  if (page.empty()) {
    // Forgetting the path makes the next successful write navigate to the page; a plain reload
    // would apply to the error page now on display.
    lastShown_.clear();
    browser_->LoadHtml(kWriteErrorPage);
  } else if (page != lastShown_) {
    lastShown_ = page;
    browser_->Navigate(page);
  } else {
    browser_->Refresh();
  }
  BuildForm();
}

// Rebuilds the fields from scratch on each refresh, so they return to the values given in the
// page. Whatever the operator entered has to be read before Refresh is called, as
// OnWorksheetCommand does.
void CResultsView::BuildForm() {
  while (QLayoutItem* item = formLayout_->takeAt(0)) {
    // Taking an item from the layout hands over the item but does not delete its widget, so both
    // are deleted here.
    delete item->widget();
    delete item;
  }
  formWidgets_.clear();
  if (!model_.ConfirmShowing()) {
    formPanel_->hide();
    return;
  }
  // The page's fields, read from its HTML; the page runs nothing.
  for (const veld::FormField& field : ParseFormFields(model_.FillForScreen())) {
    QWidget* widget = nullptr;
    if (field.list) {
      auto* box = new QComboBox(formPanel_);
      for (const std::string& option : field.options) box->addItem(QString::fromStdString(option));
      box->setCurrentIndex(field.selected);
      widget = box;
    } else {
      widget = new QLineEdit(QString::fromStdString(field.value), formPanel_);
    }
    widget->setObjectName(QString::fromStdString(field.id));
    formLayout_->addRow(QString::fromStdString(field.id), widget);
    formWidgets_[field.id] = widget;
  }
  formPanel_->setVisible(!formWidgets_.empty());
}

// Gives null for an unknown id and also for a widget already deleted, since the map holds
// QPointers.
QWidget* CResultsView::FormField(const std::string& id) const {
  const auto it = formWidgets_.find(id);
  return it != formWidgets_.end() ? it->second.data() : nullptr;
}

void CResultsView::ShowConfirmPage(const std::string& name) {
  if (model_.ShowConfirmPage(name)) Refresh();
}

void CResultsView::ClearConfirmPage() {
  model_.ClearConfirmPage();
  Refresh();
}

bool CResultsView::SaveResults() { return model_.SaveResults(); }

// Called from both timers. The model compares with its previous look, so a change reported to one
// caller is not reported again to the other. Without a runMode function the program counts as idle
// (0).
void CResultsView::CheckRunState() {
  const RunStateChange change = model_.CheckRunState(environment_.runMode ? environment_.runMode() : 0);
  // A dropped confirm page is redrawn at once, so its fields do not linger through the refresh
  // delay.
  if (change.clearConfirm) {
    Refresh();
  } else if (change.refresh) {
    ScheduleRefresh();
  }
}

bool CResultsView::OnBeforeNavigate(const std::string& address) {
  WorksheetCommand command = WorksheetCommand::Unknown;
  if (ParseActionAddress(address, &command)) {
    if (command == WorksheetCommand::RunContinue) {
      if (environment_.runContinue) environment_.runContinue();
    } else if (static_cast<int>(command) >= 0) {
      // Message 1068: handled after the click, as a posted message is.
      const int number = static_cast<int>(command);
      // The zero delay lets the browser finish handling the click before a command reloads its
      // page. With this view as context, the call is dropped if the view is destroyed first.
      QTimer::singleShot(0, this, [this, number] { OnWorksheetCommand(number); });
    }
    return true;
  }
  // Relative addresses come back resolved; only the worksheet's own pages may be shown.
  if (address.empty() || address[0] != '/') return false;
  // The meaning flips here: true tells the browser not to go there, so a permitted page must give
  // false.
  return !model_.MayNavigate(address);
}

void CResultsView::OnWorksheetCommand(int command) {
  const FormValueReader form = [this](const std::string& id, const std::string& attribute) -> std::optional<long> {
    QWidget* widget = FormField(id);
    if (widget == nullptr) return std::nullopt;
    if (auto* box = qobject_cast<QComboBox*>(widget)) {
      if (attribute != "SelectedIndex") return std::nullopt;
      return box->currentIndex() >= 0 ? std::optional<long>(box->currentIndex()) : std::nullopt;
    }
    auto* edit = qobject_cast<QLineEdit*>(widget);
    if (edit == nullptr || attribute != "value") return std::nullopt;
    bool ok = false;
    // Only whole numbers count: " 12 " gives 12, while "12.5" or an empty field gives no value and
    // the model skips it.
    const long value = edit->text().trimmed().toLong(&ok);
    return ok ? std::optional<long>(value) : std::nullopt;
  };
  if (model_.OnCommand(command, form)) Refresh();
}

COdriskResultsWnd::COdriskResultsWnd(ProbeSampleSet& samples, CtlCore* core, WorksheetEnvironment environment,
                                     QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::WindowMaximizeButtonHint),
      environment_(environment) {
  setWindowTitle(QString::fromUtf8(kResultsWndTitle));
  setGeometry(0, 0, 300, 300);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new CResultsView(samples, core, std::move(environment), this);
  layout->addWidget(view_);
  RestorePlacement();
  view_->ScheduleRefresh();
  timer_ = new QTimer(this);
  timer_->setInterval(kFrameTickMs);
  QObject::connect(timer_, &QTimer::timeout, this, [this] { OnTimer(); });
  // Runs for the window's whole life, even while hidden, so run state changes are noticed when no
  // refresh is pending.
  timer_->start();
}

COdriskResultsWnd::~COdriskResultsWnd() = default;

void COdriskResultsWnd::Show(bool show) {
  if (show) {
    QWidget::show();
  } else {
    QWidget::hide();
  }
}

void COdriskResultsWnd::BringToTop() {
  raise();
  activateWindow();
}

// The close is refused in every case and the window at most hidden, so the view and its loaded
// template survive until the next Show.
void COdriskResultsWnd::closeEvent(QCloseEvent* event) {
  event->ignore();
  // The worksheet may be waiting for the operator: it stays while a program runs.
  if (environment_.coreRunning && environment_.coreRunning()) {
    if (environment_.beep) environment_.beep();
    return;
  }
  hide();
}

void COdriskResultsWnd::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  SchedulePlacementSave();
}

void COdriskResultsWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  SchedulePlacementSave();
}

void COdriskResultsWnd::SchedulePlacementSave() {
  // Each move or resize restarts the one-second delay, so a drag is saved once, after it ends.
  // Changes while hidden, such as those made by the constructor, are not saved.
  if (isVisible()) placementDue_ = DueIn(kPlacementDelayMs);
}

void COdriskResultsWnd::OnTimer() {
  view_->CheckRunState();
  if (!IsDue(placementDue_)) return;
  placementDue_ = 0;
  vm::ui::WindowPlacement placement = vm::ui::GetWindowPlacement(this);
  // Flag 2 records the maximized state; RestorePlacement turns it back into a maximized window.
  if (isMaximized()) placement.flags |= 2;
  ProfileWriteWindowPlacement(vm::ui::ToStored(placement), kResultsPlacementSection, kResultsPlacementKey);
}

void COdriskResultsWnd::RestorePlacement() {
  ::WindowPlacement stored;
  // With nothing stored, the geometry set in the constructor stays.
  if (ProfileReadWindowPlacement(stored, kResultsPlacementSection, kResultsPlacementKey, "") == 0) return;
  vm::ui::WindowPlacement placement = vm::ui::FromStored(stored);
  if (placement.showCmd == 0) return;
  if (placement.flags & 2) placement.showCmd = vm::ui::WindowPlacement::kShowMaximized;
  else if (isMaximized()) placement.showCmd = vm::ui::WindowPlacement::kShowNormal;
  // The window is shown when the collector asks for it, not by its placement.
  const bool wasHidden = isHidden();
  vm::ui::SetWindowPlacement(this, placement);
  if (wasHidden && placement.showCmd != vm::ui::WindowPlacement::kShowMaximized) hide();
}

}  // namespace veld
