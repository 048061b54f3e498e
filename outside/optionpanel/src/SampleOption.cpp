// A stand-in option library: its settings panel shows a line of text in the page's rectangle and
// records every call the page makes. The function name chooses the panel's behaviour:
//   "None"       CreateOptionDialog answers no panel
//   "FailCreate" Create answers -1
//   "Changed..." Commit reports a change (other panels report none)
// Tests read the record through SampleOptionCalls and clear it with SampleOptionReset.
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <string>

#include "VMKCfgCtl/Interfaces.h"
#include "VeldSetup/OptionDialog.h"
#include "platform/com/Bstr.h"

namespace {

std::mutex g_mutex;
std::string g_calls;

void Record(const std::string& name, const std::string& call) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_calls += name + ": " + call + "\n";
}

class SamplePanel final : public IOptionDialog {
 public:
  explicit SamplePanel(std::string name) : name_(std::move(name)) {}

  std::int32_t Create(IVMKOptionObj* option, IVMKOptionHost* host, void* parentWindow, std::int32_t left,
                      std::int32_t top, std::int32_t right, std::int32_t bottom) override {
    Record(name_, "Create " + std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) +
                      " " + std::to_string(bottom));
    if (name_ == "FailCreate") return -1;
    std::string friendly;
    if (option != nullptr) {
      vm::com::Bstr text;
      if (option->get_FriendlyName(text.ReleaseAndGetAddressOf()) >= 0) friendly = text.Str();
    }
    if (host != nullptr) {
      IOptionMgr* manager = nullptr;
      host->GetOptionMgr(&manager);
      Record(name_, manager != nullptr ? "manager" : "no manager");
      if (manager != nullptr) manager->Release();
    }
    if (auto* parent = static_cast<QWidget*>(parentWindow)) {
      label_ = new QLabel(QStringLiteral("Settings of %1").arg(QString::fromStdString(friendly)), parent);
      label_->setObjectName(QString::fromStdString("panel:" + name_));
      label_->setGeometry(left, top, right - left, bottom - top);
      label_->setAlignment(Qt::AlignCenter);
      label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      label_->hide();
    }
    return 0;
  }
  std::uint32_t AddRef() override {
    Record(name_, "AddRef");
    return ++refs_;
  }
  std::uint32_t Release() override {
    Record(name_, "Release");
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  void EnableChanged(std::int32_t enabled) override {
    Record(name_, "EnableChanged " + std::to_string(enabled));
    if (label_) label_->setEnabled(enabled != 0);
  }
  void Show(std::int32_t show, std::int32_t enabled) override {
    Record(name_, "Show " + std::to_string(show) + " " + std::to_string(enabled));
    if (!label_) return;
    label_->setVisible(show != 0);
    label_->setEnabled(enabled != 0);
  }
  void SetDefaults() override { Record(name_, "SetDefaults"); }
  void Commit(std::int32_t enabled, std::int32_t installed, std::int32_t editable, std::int32_t* changed) override {
    Record(name_, "Commit " + std::to_string(enabled) + " " + std::to_string(installed) + " " +
                      std::to_string(editable) + " " + std::to_string(changed != nullptr ? *changed : -1));
    if (changed != nullptr && name_.rfind("Changed", 0) != 0) *changed = 0;
  }

 private:
  ~SamplePanel() {
    // The label belongs to the page, which may be gone already.
    Record(name_, "deleted");
  }
  std::string name_;
  std::atomic<std::uint32_t> refs_{1};
  QPointer<QLabel> label_;  // the page owns it and may be gone
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IOptionDialog* CreateOptionDialog(const char* functionName) {
  const std::string name = functionName != nullptr ? functionName : "";
  Record(name, "CreateOptionDialog");
  if (name == "None") return nullptr;
  return new SamplePanel(name);
}

extern "C" __attribute__((visibility("default"))) const char* SampleOptionCalls() {
  static std::string copy;
  std::lock_guard<std::mutex> hold(g_mutex);
  copy = g_calls;
  return copy.c_str();
}

extern "C" __attribute__((visibility("default"))) void SampleOptionReset() {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_calls.clear();
}
