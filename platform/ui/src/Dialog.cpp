/*
 * Joins a Qt dialog window to a DialogModel that deals in identifiers, not widgets. The
 * constructor lends the model the window's control store, a message sink and an end listener, and
 * the destructor takes them back. Bound push buttons, command messages, Return and Escape arrive
 * at the model's OnCommand, and the model closes the window through the end listener.
 * WidgetControls maps identifiers to widgets and picks the accessor by the widget's runtime type.
 * Widgets should be bound before the first DoModal or OpenModeless, which fills them once.
 */
#include "platform/ui/Dialog.h"

#include "platform/ui/ControlId.h"

#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>

namespace vm::ui {

QWidget* WidgetControls::Control(int id) const {
  auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : it->second;
}

std::string WidgetControls::GetText(int id) const {
  QWidget* w = Control(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText().toStdString();
  if (auto* e = qobject_cast<QTextEdit*>(w)) return e->toPlainText().toStdString();
  if (auto* e = qobject_cast<QLabel*>(w)) return e->text().toStdString();
  if (auto* e = qobject_cast<QComboBox*>(w)) return e->currentText().toStdString();
  // The base class covers integer and decimal spin boxes; the text includes a prefix or suffix if
  // one is set.
  if (auto* e = qobject_cast<QAbstractSpinBox*>(w)) return e->text().toStdString();
  if (auto* e = qobject_cast<QAbstractButton*>(w)) return e->text().toStdString();
  // Other widgets carry their text in the window title, where SetText and ReplaceControl put it.
  if (w != nullptr) return w->windowTitle().toStdString();
  return {};
}

void WidgetControls::SetText(int id, std::string_view text) {
  QWidget* w = Control(id);
  // UTF-8 matches the toStdString calls in GetText; the size is passed because a string_view need
  // not end in a zero.
  QString t = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
  else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) e->setPlainText(t);
  else if (auto* e = qobject_cast<QTextEdit*>(w)) e->setPlainText(t);
  else if (auto* e = qobject_cast<QLabel*>(w)) e->setText(t);
  else if (auto* e = qobject_cast<QComboBox*>(w)) e->setCurrentText(t);
  else if (auto* e = qobject_cast<QSpinBox*>(w)) e->setValue(t.toInt());
  else if (auto* e = qobject_cast<QDoubleSpinBox*>(w)) e->setValue(t.toDouble());
  else if (auto* e = qobject_cast<QAbstractButton*>(w)) e->setText(t);
  else if (w != nullptr) w->setWindowTitle(t);
}

int WidgetControls::GetCheck(int id) const {
  QWidget* w = Control(id);
  // A QCheckBox is also a QAbstractButton, whose isChecked knows two states, so it is tested first
  // to tell 2, partially checked, from 1.
  if (auto* c = qobject_cast<QCheckBox*>(w)) return c->checkState() == Qt::Checked ? 1 : c->checkState() == Qt::PartiallyChecked ? 2 : 0;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isChecked() ? 1 : 0;
  return 0;
}

void WidgetControls::SetCheck(int id, int state) {
  QWidget* w = Control(id);
  if (auto* c = qobject_cast<QCheckBox*>(w)) {
    if (state == 2) c->setTristate(true);
    c->setCheckState(state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setChecked(state != 0);
  }
}

int WidgetControls::GetSelection(int id) const {
  QWidget* w = Control(id);
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentIndex();
  if (auto* l = qobject_cast<QListWidget*>(w)) return l->currentRow();
  return -1;
}

void WidgetControls::SetSelection(int id, int index) {
  QWidget* w = Control(id);
  if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentIndex(index);
  else if (auto* l = qobject_cast<QListWidget*>(w)) l->setCurrentRow(index);
}

void WidgetControls::SetFocus(int id) {
  if (QWidget* w = Control(id)) {
    w->setFocus(Qt::OtherFocusReason);
    // Selecting the text lets the user type straight over an entry that DataExchange rejected.
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  }
}

void WidgetControls::Enable(int id, bool enabled) {
  if (QWidget* w = Control(id)) w->setEnabled(enabled);
}

Dialog::Dialog(DialogModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  model_.AttachControls(&controls_);
  presenter_ = [this](const std::string& text) {
    ShowMessageBox(this, text, windowTitle().toStdString(), MessageButtons::Ok, MessageIcon::Warning);
  };
  model_.SetMessageSink([this](const std::string& text) {
    if (presenter_) presenter_(text);
  });
  // Calls the base class's done directly, since accept and reject lead back to the model and would
  // not close the window.
  model_.SetEndListener([this](int result) { QDialog::done(result); });
  // A command sent by a control (its id in the low word) goes to the model.
  OnMessage(kMsgCommand, [this](WParam wParam, LParam) {
    // The mask drops the high word: 0x00020001 runs command 1. The result is 1 when the model
    // handled it, otherwise 0.
    return static_cast<LResult>(model_.OnCommand(static_cast<int>(wParam & 0xFFFF)) ? 1 : 0);
  });
}

// The model is held by reference and may outlive the window, so it must drop the callbacks that
// capture this object and return to its own controls.
Dialog::~Dialog() {
  model_.SetEndListener(nullptr);
  model_.SetMessageSink(nullptr);
  model_.AttachControls(nullptr);
}

// Each call adds a click connection, so a push button should be bound once; a second binding would
// run a command twice per click.
void Dialog::Bind(int id, QWidget* widget) {
  controls_.Bind(id, widget);
  SetControlId(widget, id);
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    QObject::connect(button, &QPushButton::clicked, this, [this, id] { model_.OnCommand(id); });
  }
}

QWidget* Dialog::MakeOkCancelButtons(const QString& okText, const QString& cancelText) {
  auto* box = new QDialogButtonBox(this);
  QPushButton* ok = box->addButton(okText.isEmpty() ? QStringLiteral("OK") : okText, QDialogButtonBox::AcceptRole);
  QPushButton* cancel = box->addButton(cancelText.isEmpty() ? QStringLiteral("Cancel") : cancelText, QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  // The box's roles would call accept/reject; route the clicks by identifier instead.
  ok->setAutoDefault(true);
  QObject::disconnect(box, nullptr, this, nullptr);
  controls_.Bind(kIdOk, ok);
  controls_.Bind(kIdCancel, cancel);
  QObject::connect(ok, &QPushButton::clicked, this, [this] { model_.OnCommand(kIdOk); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { model_.OnCommand(kIdCancel); });
  return box;
}

void Dialog::Initialise() {
  // OnInitDialog runs on the first opening and not again, so reopening the window keeps what the
  // controls hold.
  if (initialised_) return;
  initialised_ = true;
  model_.OnInitDialog();
}

int Dialog::DoModal() {
  Initialise();
  // OnInitDialog may already have ended the dialog; exec would open the window regardless, so the
  // stored result is returned instead.
  if (model_.Ended()) return model_.Result();
  return exec();
}

void Dialog::OpenModeless() {
  Initialise();
  show();
}

void Dialog::SetMessagePresenter(std::function<void(const std::string&)> presenter) { presenter_ = std::move(presenter); }

// Return and Escape reach the model like the buttons do.
void Dialog::accept() { model_.OnCommand(kIdOk); }
void Dialog::reject() { model_.OnCommand(kIdCancel); }

}  // namespace vm::ui
