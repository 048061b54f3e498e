/*
 * Puts a property sheet model on screen as a tabbed dialog, or as a wizard with its tabs hidden.
 * User actions go to the model, and SyncFromModel, which is also its change listener, brings the
 * current tab, the buttons and the closing of the dialog into line with it. While syncing_ is set,
 * tab changes made by the code are not passed to the model as user choices. The model and its
 * pages must outlive the sheet, because the destructor still calls them.
 */
#include "platform/ui/PropertySheet.h"

#include "platform/ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vm::ui {

PropertySheet::PropertySheet(PropertySheetModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(QString::fromStdString(model_.Caption()));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  // Every page's tab shows its whole title: the sheet is at least as wide as all of them.
  tabs_->setElideMode(Qt::ElideNone);
  tabs_->setUsesScrollButtons(false);
  layout->addWidget(tabs_);
  auto* box = new QDialogButtonBox(this);
  if (model_.IsWizard()) {
    // Without a tab bar the user can change pages only through the buttons, which ask the model.
    tabs_->tabBar()->hide();
    back_ = box->addButton(QStringLiteral("< &Back"), QDialogButtonBox::ActionRole);
    next_ = box->addButton(QStringLiteral("&Next >"), QDialogButtonBox::ActionRole);
    finish_ = box->addButton(QStringLiteral("Finish"), QDialogButtonBox::ActionRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    next_->setDefault(true);
    QObject::connect(back_, &QPushButton::clicked, this, [this] { model_.WizardBack(); });
    QObject::connect(next_, &QPushButton::clicked, this, [this] { model_.WizardNext(); });
    QObject::connect(finish_, &QPushButton::clicked, this, [this] { model_.WizardFinish(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  } else {
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    apply_ = box->addButton(QStringLiteral("&Apply"), QDialogButtonBox::ApplyRole);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
    apply_->setEnabled(false);
  }
  layout->addWidget(box);
  QObject::disconnect(box, nullptr, this, nullptr);
  QObject::connect(tabs_, &QTabWidget::currentChanged, this, [this](int) { SyncTab(); });
  presenter_ = [this](const std::string& text) {
    ShowMessageBox(this, text, windowTitle().toStdString(), MessageButtons::Ok, MessageIcon::Warning);
  };
  // Registered last because SyncFromModel uses the tabs and buttons created above.
  model_.SetChangeListener([this] { SyncFromModel(); });
}

// The model and pages hold callbacks that capture this sheet and pointers to control stores it
// owns, so all are cleared before those go away.
PropertySheet::~PropertySheet() {
  model_.SetChangeListener(nullptr);
  for (int i = 0; i < model_.PageCount(); ++i) {
    model_.Page(i)->SetMessageSink(nullptr);
    model_.Page(i)->AttachControls(nullptr);
  }
}

// Tabs must be added in the model's page order, since SyncTab uses a tab index directly as a page
// index. The returned reference stays valid as further pages are added, because each store has its
// own heap allocation.
WidgetControls& PropertySheet::AddPage(PropertyPageModel& page, QWidget* pageWidget) {
  stores_.push_back(std::make_unique<WidgetControls>());
  WidgetControls& store = *stores_.back();
  page.AttachControls(&store);
  page.SetMessageSink([this](const std::string& text) {
    // Reading presenter_ at call time lets a later SetMessagePresenter affect pages already added.
    if (presenter_) presenter_(text);
  });
  if (model_.IndexOf(&page) < 0) model_.AddPage(&page);
  // QTabWidget makes its first tab current and signals it; the flag keeps that from activating a
  // page before the model is opened.
  syncing_ = true;
  tabs_->addTab(pageWidget, QString::fromStdString(page.Title()));
  syncing_ = false;
  return store;
}

// The tab has already changed when this runs, so a refusal by the model means switching it back.
void PropertySheet::SyncTab() {
  if (syncing_) return;
  int wanted = tabs_->currentIndex();
  if (!model_.SetActivePage(wanted)) {
    // The active page refused to give up the focus: stay on it.
    syncing_ = true;
    tabs_->setCurrentIndex(model_.ActiveIndex());
    syncing_ = false;
  }
  RefreshApplyButton();
}

// Follows the model: the active page, the buttons, and the end of the sheet.
void PropertySheet::SyncFromModel() {
  syncing_ = true;
  if (model_.ActiveIndex() >= 0) tabs_->setCurrentIndex(model_.ActiveIndex());
  syncing_ = false;
  RefreshApplyButton();
  // A sheet that is not visible is left to DoModal, which checks for the end itself. QDialog::done
  // hides the sheet, so another sync after the same end does not finish it twice.
  if (model_.Ended() && isVisible()) QDialog::done(model_.Result());
}

int PropertySheet::DoModal(int startPage) {
  model_.Open(startPage);
  // The model sends no notice if the start page was already active, so the widgets are brought up
  // to date explicitly.
  SyncFromModel();
  if (model_.Ended()) return model_.Result();
  // Not shown before: a window already visible when the loop starts is not made modal.
  return exec();
}

void PropertySheet::OpenModeless(int startPage) {
  model_.Open(startPage);
  SyncFromModel();
  show();
}

bool PropertySheet::Apply() {
  bool ok = model_.Apply();
  // Needed after a refusal as well: the model may have switched to the refusing page without
  // notifying.
  SyncFromModel();
  return ok;
}

void PropertySheet::RefreshApplyButton() {
  // Only the non-wizard layout creates this button.
  if (apply_ != nullptr) apply_->setEnabled(model_.ApplyEnabled());
  if (model_.IsWizard()) {
    int flags = model_.WizardButtons();
    back_->setEnabled((flags & kWizardBack) != 0);
    next_->setEnabled((flags & kWizardNext) != 0);
    // Finish takes the place of Next.
    next_->setVisible((flags & kWizardFinish) == 0);
    finish_->setVisible((flags & kWizardFinish) != 0);
  }
}

void PropertySheet::SetMessagePresenter(std::function<void(const std::string&)> presenter) { presenter_ = std::move(presenter); }

void PropertySheet::accept() {
  if (model_.IsWizard()) {
    // Return presses the default: Next, or Finish when it has taken Next's place.
    if ((model_.WizardButtons() & kWizardFinish) != 0) model_.WizardFinish();
    else model_.WizardNext();
    return;
  }
  // QDialog::accept is deliberately not called: if a page refuses, the model has not ended and the
  // sheet stays open.
  model_.OnOK();
  SyncFromModel();
}

// Escape reaches this too, through QDialog, so it cancels the model just as the button does.
void PropertySheet::reject() {
  model_.OnCancel();
  SyncFromModel();
}

}  // namespace vm::ui
