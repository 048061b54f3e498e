#include "platform/ui/PropertySheet.h"

#include "platform/ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vm::ui {

PropertySheet::PropertySheet(PropertySheetModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(QString::fromStdString(model_.Caption()));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);
  auto* box = new QDialogButtonBox(this);
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  apply_ = box->addButton(QStringLiteral("&Apply"), QDialogButtonBox::ApplyRole);
  ok->setDefault(true);
  layout->addWidget(box);
  QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  QObject::connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
  QObject::connect(tabs_, &QTabWidget::currentChanged, this, [this](int) { SyncTab(); });
  presenter_ = [this](const std::string& text) {
    ShowMessageBox(this, text, windowTitle().toStdString(), MessageButtons::Ok, MessageIcon::Warning);
  };
  apply_->setEnabled(false);
}

PropertySheet::~PropertySheet() {
  for (int i = 0; i < model_.PageCount(); ++i) {
    model_.Page(i)->SetMessageSink(nullptr);
    model_.Page(i)->AttachControls(nullptr);
  }
}

WidgetControls& PropertySheet::AddPage(PropertyPageModel& page, QWidget* pageWidget) {
  stores_.push_back(std::make_unique<WidgetControls>());
  WidgetControls& store = *stores_.back();
  page.AttachControls(&store);
  page.SetMessageSink([this](const std::string& text) {
    if (presenter_) presenter_(text);
  });
  model_.AddPage(&page);
  syncing_ = true;
  tabs_->addTab(pageWidget, QString::fromStdString(page.Title()));
  syncing_ = false;
  return store;
}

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

int PropertySheet::DoModal() {
  OpenModeless();
  return exec();
}

void PropertySheet::OpenModeless() {
  model_.Open(0);
  syncing_ = true;
  tabs_->setCurrentIndex(model_.ActiveIndex());
  syncing_ = false;
  RefreshApplyButton();
  show();
}

bool PropertySheet::Apply() {
  bool ok = model_.Apply();
  syncing_ = true;
  tabs_->setCurrentIndex(model_.ActiveIndex());
  syncing_ = false;
  RefreshApplyButton();
  return ok;
}

void PropertySheet::RefreshApplyButton() { apply_->setEnabled(model_.ApplyEnabled()); }

void PropertySheet::SetMessagePresenter(std::function<void(const std::string&)> presenter) { presenter_ = std::move(presenter); }

void PropertySheet::accept() {
  bool ok = model_.OnOK();
  syncing_ = true;
  tabs_->setCurrentIndex(model_.ActiveIndex());
  syncing_ = false;
  if (ok) QDialog::done(kIdOk);
}

void PropertySheet::reject() {
  model_.OnCancel();
  QDialog::done(kIdCancel);
}

}  // namespace vm::ui
