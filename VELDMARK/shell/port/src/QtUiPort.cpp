/*
 * Carries requests for boxes, prompts, choosers and messages from whatever thread makes them to
 * the UI thread. The modal calls share one pattern: set a refusing or default answer, run a lambda
 * through OnUiThread that shows the dialog and overwrites the answer, then return it. If the
 * lambda cannot run, the first answer stands. Progress boxes wait only while being made and
 * destroyed; their updates are posted. The main window is kept as a handle and looked up again
 * when an owner is needed, so SetMainWindow has to come first for boxes to have an owner.
 */
#include "VELDMARK/shell/port/QtUiPort.h"

#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ProgressBox.h"
#include "platform/ui/ValuePrompt.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>

namespace veld {

using namespace vm::ui;

namespace {

// Runs fn on the UI thread (at once when already there); false when it could not run.
bool OnUiThread(const std::function<void()>& fn) {
  Application* app = Application::Instance();
  if (app == nullptr) return false;
  // Send returns after fn has run, which is why callers may capture their locals by reference.
  return app->Send(fn);
}

MessageButtons ToButtons(veld::MbButtons b) {
  switch (b) {
    case veld::MbButtons::Ok: return MessageButtons::Ok;
    case veld::MbButtons::OkCancel: return MessageButtons::OkCancel;
    case veld::MbButtons::YesNo: return MessageButtons::YesNo;
    case veld::MbButtons::YesNoCancel: return MessageButtons::YesNoCancel;
    case veld::MbButtons::RetryCancel: return MessageButtons::RetryCancel;
    case veld::MbButtons::AbortRetryIgnore: return MessageButtons::AbortRetryIgnore;
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can still
  // warn when a new enumerator lacks its line.
  return MessageButtons::Ok;
}

MessageIcon ToIcon(veld::MbIcon i) {
  switch (i) {
    case veld::MbIcon::None: return MessageIcon::None;
    case veld::MbIcon::Information: return MessageIcon::Information;
    case veld::MbIcon::Warning: return MessageIcon::Warning;
    case veld::MbIcon::Error: return MessageIcon::Error;
    case veld::MbIcon::Question: return MessageIcon::Question;
  }
  return MessageIcon::None;
}

// A shown progress box; usable from any thread. The widget lives on the UI thread.
class QtProgressBox : public veld::ProgressBox {
 public:
  // Waits until the widget is shown. If the UI thread cannot run the lambda, box_ and owner_ stay
  // null and the later calls find nothing to act on.
  QtProgressBox(QWidget* owner, const std::string& message, bool cancelVisible) {
    OnUiThread([&] {
      box_ = new vm::ui::ProgressBox(owner);
      // The widget deletes itself when closed, so box_ is a QPointer that then turns null.
      box_->setAttribute(Qt::WA_DeleteOnClose);
      // The operator keeps typing where he was: the box never takes the focus.
      box_->setAttribute(Qt::WA_ShowWithoutActivating);
      box_->setWindowTitle(QStringLiteral("Status..."));
      box_->CancelButton()->setText(QStringLiteral("&Stop"));
      box_->SetText(message);
      box_->SetCancelVisible(cancelVisible);
      // The listener holds its own share of the flag, not this object, so a click stays valid
      // whichever of the two goes first.
      box_->SetCancelListener([stop = stop_] { stop->store(true); });
      if (owner != nullptr) owner->setEnabled(false);
      owner_ = owner;
      // Disabling the owner disables its children too, this box among them. It has to be enabled
      // again afterwards, or Stop could not be clicked.
      box_->setEnabled(true);
      // The size must be final before centring: a 200 x 100 box has its middle at (99, 49), which
      // is subtracted from the middle of the owner's frame.
      box_->adjustSize();
      if (owner != nullptr) {
        const QRect frame = owner->window()->frameGeometry();
        box_->move(frame.center() - box_->rect().center());
      }
      box_->show();
    });
  }
  ~QtProgressBox() override {
    OnUiThread([this] {
      // Either pointer is null if its widget was destroyed in the meantime.
      if (owner_ != nullptr) owner_->setEnabled(true);
      if (box_ != nullptr) box_->close();
    });
  }
  void SetPercent(int percent) override {
    if (auto* app = Application::Instance()) {
      // The posted routine may run after this object is gone, so it captures a guarded pointer
      // instead of this and tests it on the UI thread.
      QPointer<vm::ui::ProgressBox> box = box_;
      app->Post([box, percent] {
        if (box != nullptr) box->SetPercent(percent);
      });
    }
  }
  void SetCancelVisible(bool visible) override {
    if (auto* app = Application::Instance()) {
      QPointer<vm::ui::ProgressBox> box = box_;
      app->Post([box, visible] {
        if (box != nullptr) box->SetCancelVisible(visible);
      });
    }
  }
  // Reads the shared flag without a trip to the UI thread, so a work loop can poll it. Nothing
  // clears the flag: once pressed, it stays pressed.
  bool StopPressed() override { return stop_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  QPointer<vm::ui::ProgressBox> box_;
  QPointer<QWidget> owner_;
};

}  // namespace

void QtUiPort::SetMainWindow(vm::ui::Window* window) { main_ = window != nullptr ? window->Handle() : kNoWindow; }

// Null when no main window is set or its handle no longer finds one; the boxes then open without
// an owner.
QWidget* QtUiPort::Owner() const {
  Window* w = FindWindow(main_);
  return w != nullptr ? w->Widget() : nullptr;
}

int QtUiPort::MessageBox(const veld::MessageBoxRequest& request) {
  // Stands when the box cannot be shown. With Yes, No and Cancel and default button 2, that is
  // Cancel.
  int result = veld::DefaultResult(request);
  OnUiThread([&] {
    result = ShowMessageBox(Owner(), request.text, request.caption, ToButtons(request.buttons), ToIcon(request.icon),
                            veld::DefaultResult(request));
  });
  return result;
}

bool QtUiPort::InputValue(const veld::ValuePromptRequest& request, double& value) {
  bool ok = false;
  OnUiThread([&] {
    // Declared before the dialog so that it outlives it; the bound fields show its prompt and
    // value, and after OK it holds the number entered.
    ValuePromptModel model;
    model.prompt = request.prompt;
    model.minimum = request.minimum;
    model.maximum = request.maximum;
    model.value = request.value;
    Dialog dialog(model, Owner());
    if (!request.caption.empty()) dialog.setWindowTitle(QString::fromStdString(request.caption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(&dialog);
    label->setWordWrap(true);
    auto* edit = new QLineEdit(&dialog);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(dialog.MakeOkCancelButtons());
    dialog.Bind(ValuePromptModel::kPromptId, label);
    dialog.Bind(ValuePromptModel::kValueId, edit);
    // The caller's value is written only here, so Cancel leaves it as it was.
    if (dialog.DoModal() == kIdOk) {
      value = model.value;
      ok = true;
    }
  });
  return ok;
}

bool QtUiPort::ChooseFile(const veld::FileChooserRequest& request, std::string& path) {
  bool ok = false;
  OnUiThread([&] {
    QFileDialog dialog(Owner(), QString::fromStdString(request.title), QString::fromStdString(request.initialPath),
                       QString::fromStdString(ToToolkitFilter(request.filter)));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!request.defaultExtension.empty()) {
      std::string ext = request.defaultExtension;
      // Both "nc" and ".nc" thus give the suffix "nc".
      if (ext.front() == '.') ext.erase(0, 1);
      dialog.setDefaultSuffix(QString::fromStdString(ext));
    }
    // Accepting with nothing selected counts as Cancel, and path stays untouched.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      path = dialog.selectedFiles().front().toStdString();
      // Adds the extension only to a name that has none: "part" becomes "part.nc", while
      // "part.tap" is kept.
      if (request.save) path = WithDefaultExtension(path, request.defaultExtension);
      ok = true;
    }
  });
  return ok;
}

namespace {

// The folder chooser whose accept button follows the caller's check: it is enabled only while
// the selected folder passes, and accepting a folder that does not pass does nothing.
class CheckedFolderDialog : public QFileDialog {
 public:
  CheckedFolderDialog(QWidget* owner, const QString& title, const QString& start,
                      const veld::UiPort::FolderCheck& check)
      : QFileDialog(owner, title, start), check_(check) {
    // The toolkit's own widgets (made now) carry the selection the check follows.
    setOption(QFileDialog::DontUseNativeDialog, true);
    // Without a check no signal is connected, and the class behaves like a plain QFileDialog.
    if (!check_) return;
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { Follow(path); });
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& path) { Follow(path); });
    // A folder typed into the name field is a selection too.
    if (auto* name = findChild<QLineEdit*>("fileNameEdit")) {
      connect(name, &QLineEdit::textChanged, this, [this] {
        // selectedFiles() turns the typed text into a full path, which is what the check expects.
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty()) Follow(chosen.front());
      });
    }
  }

  void accept() override {
    const QStringList chosen = selectedFiles();
    // Checked again here because the button's state lags behind the selection by one event loop
    // turn, and accept() can be called without the button.
    if (check_ && (chosen.isEmpty() || !check_(chosen.front().toStdString()))) return;
    QFileDialog::accept();
  }

  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    // No signal need have fired yet when the dialog opens, so the button gets its first state
    // here, from the current directory if nothing is selected.
    if (check_) Follow(selectedFiles().isEmpty() ? directory().absolutePath() : selectedFiles().front());
  }

 private:
  // After the dialog's own update of the button, which follows the same selection.
  void Follow(const QString& path) {
    const bool enabled = check_(path.toStdString());
    // The check itself runs at once; only the button waits for the next event loop turn. Passing
    // this as context drops the call if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this, enabled] {
      if (QPushButton* button = AcceptButton()) button->setEnabled(enabled);
    });
  }
  QPushButton* AcceptButton() const {
    auto* box = findChild<QDialogButtonBox*>();
    if (box == nullptr) return nullptr;
    for (QAbstractButton* button : box->buttons()) {
      // Found by role, since the button's text changes with the dialog's mode and language.
      if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
  }
  veld::UiPort::FolderCheck check_;
};

}  // namespace

bool QtUiPort::ChooseFolder(const std::string& title, const std::string& initialFolder, std::string& folder,
                            const FolderCheck& check) {
  bool ok = false;
  OnUiThread([&] {
    // The check is run by this dialog and therefore on the UI thread, even when a worker asked for
    // the folder.
    CheckedFolderDialog dialog(Owner(), QString::fromStdString(title), QString::fromStdString(initialFolder), check);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      folder = dialog.selectedFiles().front().toStdString();
      ok = true;
    }
  });
  return ok;
}

std::unique_ptr<veld::ProgressBox> QtUiPort::CreateProgressBox(const std::string& message, bool cancelVisible) {
  // Never null: when the widget could not be made, the caller still gets an object, whose Stop is
  // never pressed.
  return std::make_unique<QtProgressBox>(Owner(), message, cancelVisible);
}

void QtUiPort::PumpMessages() {
  // Does nothing on other threads. On the UI thread, handlers run inside this call, so the
  // caller's state may have changed when it returns.
  if (IsUiThread()) QCoreApplication::processEvents();
}

bool QtUiPort::Post(std::function<void()> routine) {
  Application* app = Application::Instance();
  return app != nullptr && app->Post(std::move(routine));
}

bool QtUiPort::IsUiThread() const {
  Application* app = Application::Instance();
  return app != nullptr && app->IsUiThread();
}

veld::ScreenBox QtUiPort::GetScreenBox() const {
  // The base class's answer remains if there is no UI thread or no usable screen.
  veld::ScreenBox box = UiPort::GetScreenBox();
  OnUiThread([&] {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // Spans all screens of the virtual desktop, so left and top can be negative.
      QRect r = screen->virtualGeometry();
      if (r.width() > 0 && r.height() > 0) box = {r.left(), r.top(), r.width(), r.height()};
    }
  });
  return box;
}

veld::WindowHandle QtUiPort::MainWindow() const { return main_ == kNoWindow ? nullptr : ToPortHandle(main_); }

bool QtUiPort::PostWindowMessage(veld::WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                 std::intptr_t lparam) {
  // Returns without waiting for the handler; false when the handle belongs to no window.
  return vm::ui::PostMessage(FromPortHandle(window), message, wparam, lparam);
}

std::intptr_t QtUiPort::SendWindowMessage(veld::WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                          std::intptr_t lparam) {
  // An undelivered message answers 0, which the caller cannot tell from a handler that returned 0.
  return vm::ui::SendMessage(FromPortHandle(window), message, wparam, lparam).value_or(0);
}

veld::WindowHandle QtUiPort::ToPortHandle(vm::ui::WindowHandle handle) {
  // The pointer only carries the handle's number and must never be dereferenced; FromPortHandle
  // reverses the cast.
  return reinterpret_cast<veld::WindowHandle>(static_cast<std::uintptr_t>(handle));
}

vm::ui::WindowHandle QtUiPort::FromPortHandle(veld::WindowHandle handle) {
  return static_cast<vm::ui::WindowHandle>(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace veld
