// "Tool Height Sensor Setup": the modeless window, its NC lines and waits on the core.
// The core's headers come before the toolkit's: the toolkit's keyword macros would change them.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/jog/ToolHeightProbeDialog.h"

#include "VELDMARK/tooling/jog/ToolHeightProbeWindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "VELDMARK/tooling/jog/JogWidgets.h"
#include "VELDMARK/tooling/jog/TvxProbeLatch.h"
#include "VELDMARK/tooling/tooldlg/ToolDialogWidgets.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"

namespace veld {
namespace {

constexpr unsigned kProbeWindowTimer = 1122;

class ProbeWindow;
// The one probe window while it is open.
ProbeWindow* g_open = nullptr;

// The model comes first, so that the dialog base is built over a finished model; with the real
// controller it reads the sensor and the probe latch through the controller manager.
struct ProbeModelHolder {
  ProbeModelHolder(CtlCore* core, ToolProbeHost& host)
      : latch_(MakeControllerProbeLatch(core)), probe_(core, host, latch_.get()) {}
  // Members are built in the order of declaration, and the model takes a pointer to the latch, so
  // the latch has to stay first. Destruction runs backwards, so the model also goes before the
  // latch.
  std::unique_ptr<ProbeLatch> latch_;
  CDlgToolHeightProbe probe_;
};

// Joins the model, its window and the host that the model calls for NC runs, tool loads and
// prompts. The holder must remain the first base, because the dialog base takes the model. The
// host reference is handed over before the host base is built, so the model's constructor may keep
// it but must not call it.
class ProbeWindow : private ProbeModelHolder, public vm::ui::Dialog, public ToolProbeHost {
 public:
  ProbeWindow(CtlCore* core, QWidget* parent, void (*flag)(bool))
      : ProbeModelHolder(core, *this), vm::ui::Dialog(probe_, parent), core_(core), flag_(flag) {
    // Closing the window deletes it, so it must be created with new, and the clean-up belongs in
    // the destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tool Height Sensor Setup"));
    auto* layout = new QHBoxLayout(this);
    list_ = new CListTools(this);
    list_->SetItemHeight(60);
    list_->setFixedWidth(100);
    Bind(kIdcProbeToolList, list_);
    auto* left = new QVBoxLayout;
    auto* listLabel = new QLabel(QStringLiteral("Tool &Library"), this);
    listLabel->setBuddy(list_);
    left->addWidget(listLabel);
    left->addWidget(list_);
    layout->addLayout(left);
    auto* right = new QVBoxLayout;
    auto* sensorBox = new QGridLayout;
    sensor_ = new QLabel(this);
    sensor_->setMinimumWidth(60);
    sensorBox->addWidget(sensor_, 0, 0, 2, 1);
    sensorBox->addWidget(new QLabel(QStringLiteral("X:"), this), 0, 1);
    sensorBox->addWidget(Field(kIdcSensorX), 0, 2);
    sensorBox->addWidget(new QLabel(QStringLiteral("Y:"), this), 1, 1);
    sensorBox->addWidget(Field(kIdcSensorY), 1, 2);
    right->addLayout(sensorBox);
    right->addWidget(Button(kIdcTeachSensor, "Teach &Sensor Position"));
    right->addWidget(Button(kIdcGotoSensor, "&Goto Sensor Position..."));
    right->addWidget(Button(kIdcInsertTool, "Insert Tool %d"));
    auto* offsets = new QGridLayout;
    auto* captions = new QLabel(QStringLiteral("X:\nY:\nSpindle:"), this);
    Bind(kIdcOffsetLabels, captions);
    offsets->addWidget(captions, 0, 0, 3, 1);
    offsets->addWidget(Field(kIdcOffsetX), 0, 1);
    offsets->addWidget(Field(kIdcOffsetY), 1, 1);
    offsets->addWidget(Field(kIdcOffsetAngle), 2, 1);
    // Shares its grid cell with the angle field; Refresh shows or hides each of them as the model
    // says.
    auto* na = new QLabel(QStringLiteral("n/a"), this);
    Bind(kIdcNotApplicable, na);
    offsets->addWidget(na, 2, 1);
    auto* undefined = new QLabel(QStringLiteral("Sensor Offsets Not Defined"), this);
    Bind(kIdcOffsetsUndefined, undefined);
    offsets->addWidget(undefined, 3, 0, 1, 2);
    right->addLayout(offsets);
    right->addWidget(Button(kIdcSensorOffsets, "&Tool %d Sensor Offset..."));
    right->addWidget(Button(kIdcProbeTool, "&Probe Tool %d"));
    right->addWidget(Button(kIdcProbeAll, "Probe &All Tools"));
    right->addWidget(Button(vm::ui::kIdOk, "&Done"));
    layout->addLayout(right);
    if (std::shared_ptr<CToolLibrary> library = GetToolLibrary()) list_->m_dReferenceLength = library->m_dReferenceLength;
    // A row of -1 means that no tool is current. Changes made while the list is being filled come
    // from the program, not the user, and must not reach the model as a choice.
    QObject::connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
      if (row >= 0 && !filling_) probe_.OnCommand(kIdcProbeToolList);
    });
    OnMessage(vm::ui::kMsgTimer, [this](vm::ui::WParam, vm::ui::LParam) {
      probe_.OnTimer();
      return vm::ui::LResult{0};
    });
  }
  // The timer stops before the model is destroyed, so no tick reaches it afterwards. g_open is
  // compared first because a window that was never registered can also be destroyed, and it must
  // not clear another one's entry.
  ~ProbeWindow() override {
    vm::ui::Window::KillTimer(kProbeWindowTimer);
    probe_.Destroy();
    if (g_open == this) g_open = nullptr;
    if (flag_ != nullptr) flag_(false);
  }

  // The modeless dialog is opened before the list is filled, since the fill asks the model which
  // tools it has listed. The timer starts only after the tool has been selected.
  bool Open() {
    OpenModeless();
    // The list holds the tools the model listed, in its order.
    filling_ = true;
    if (std::shared_ptr<CToolLibrary> library = GetToolLibrary()) {
      const std::vector<int>& listed = probe_.ListedTools();
      // The filter keeps a tool only if its number is among those the model listed.
      list_->Fill(*library, 3, [&listed](const CTool&, int n) {
        return std::find(listed.begin(), listed.end(), n) != listed.end();
      });
      // The items are about 60 pixels high.
      const int rows = std::max(1, list_->viewport()->height() / 60 + (list_->viewport()->height() % 60 > 40 ? 1 : 0));
      // Stretches the items to fill the view. At a height of 290, four items of 60 leave 50, which
      // is over 40, so a fifth is added and each becomes 58 high; at 270 the 30 left over are
      // shared out and four items get 67. The lower limits of 1 prevent a division by zero and an
      // empty item.
      list_->SetItemHeight(std::max(1, list_->viewport()->height() / rows));
    }
    // Still under the filling flag, so the selection made here is not sent back to the model as a
    // command.
    probe_.SelectTool(probe_.m_nTool);
    filling_ = false;
    SetTimer(kProbeWindowTimer, 100);
    Refresh();
    return true;
  }
  CDlgToolHeightProbe& Model() { return probe_; }

  // False means that the core did not accept the lines, and there is then nothing to wait for.
  // True means that they were accepted and the wait is over; it does not tell how the run ended.
  bool RunLines(const std::vector<std::string>& lines) override {
    std::vector<const char*> texts;
    // The pointers refer to the caller's strings, which stay unchanged and alive for the length of
    // this call.
    for (const std::string& line : lines) texts.push_back(line.c_str());
    if (ctl_run_text_lines(core_, texts.data(), static_cast<int>(texts.size()), false) == 0) return false;
    Wait();
    return true;
  }
  void LoadTool(int tool) override {
    LoadSpindleTool(core_, tool);
    Wait();
  }
  int RunJogToSensor(CDlgJogToolProbe& dialog) override { return RunJogModalDialog(dialog, this); }
  // The result is the id of the button that closed the prompt, so the model can tell the three
  // ways of defining the offsets apart from a cancel.
  int RunTeachPrompt(CDlgTeachOffsetPrompt& prompt) override {
    vm::ui::Dialog dialog(prompt, this);
    dialog.setWindowTitle(QStringLiteral("Define Tool Sensor Offsets"));
    auto* layout = new QGridLayout(&dialog);
    const struct {
      int id;
      const char* button;
      const char* text;
    } rows[] = {
        {kIdUseOffsets, "Use &Offsets", "Use the offsets currently defined for this tool."},
        {kIdUseCenterline, "Use &Centerline", "Use the center of the tool to contact the\nsensor, without regard for spindle orientation."},
        {kIdManual, "&Manual", "Manually define the offsets to use to contact the sensor, optionally including spindle orientation."},
    };
    for (int r = 0; r < 3; ++r) {
      auto* button = new QPushButton(QString::fromUtf8(rows[r].button), &dialog);
      dialog.Bind(rows[r].id, button);
      auto* text = new QLabel(QString::fromUtf8(rows[r].text), &dialog);
      text->setWordWrap(true);
      layout->addWidget(button, r, 0);
      layout->addWidget(text, r, 1);
    }
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    dialog.Bind(vm::ui::kIdCancel, cancel);
    layout->addWidget(cancel, 3, 0);
    return dialog.DoModal();
  }
  bool CapsLockOn() override { return JogCapsLockState(); }
  void ShowSensor(bool on) override {
    sensor_->setText(on ? QStringLiteral("Sensor\nON") : QStringLiteral("Sensor\nOFF"));
    sensor_->setStyleSheet(on ? QStringLiteral("background:#e04040;color:white") : QStringLiteral("background:#40a040;color:white"));
  }
  // The model decides which offset controls apply, and this only carries that over to the widgets,
  // so call it after a change in the model that affects them.
  void Refresh() override {
    for (int id : {kIdcOffsetLabels, kIdcOffsetX, kIdcOffsetY, kIdcOffsetAngle, kIdcNotApplicable, kIdcOffsetsUndefined}) {
      if (QWidget* w = Control(id)) w->setVisible(probe_.Shown(id));
    }
    ShowSensor(probe_.m_bSensorOn != 0);
  }

 private:
  QLineEdit* Field(int id) {
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignRight);
    Bind(id, edit);
    return edit;
  }
  QPushButton* Button(int id, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    Bind(id, button);
    return button;
  }
  // Keeps messages flowing until the core's running bit clears, so the window stays alive during a
  // run. Timer ticks and user commands can therefore arrive before RunLines or LoadTool returns.
  // Without an application object it returns at once.
  void Wait() {
    if (auto* app = vm::ui::Application::Instance()) {
      app->WaitPumping([this] { return (ctl_status(core_) & kStRunning) == 0; }, -1, 5);
    }
  }

  CtlCore* core_;
  // May be null. It is told true once the window is open and false from the destructor.
  void (*flag_)(bool);
  CListTools* list_ = nullptr;
  QLabel* sensor_ = nullptr;
  bool filling_ = false;
};

}  // namespace

// True means that the window is open, not that probing is done, since it is modeless. While one is
// open a further call only raises it and ignores the new arguments.
bool RunToolHeightProbeDialog(CtlCore* core, QWidget* parent, void (*setToolWindowFlag)(bool on)) {
  if (g_open != nullptr) {
    g_open->raise();
    return true;
  }
  auto* window = new ProbeWindow(core, parent, setToolWindowFlag);
  if (!window->Open()) {
    delete window;
    return false;
  }
  // Registered only after Open has succeeded, so OpenToolHeightProbe gives null until the window
  // is ready.
  g_open = window;
  if (setToolWindowFlag != nullptr) setToolWindowFlag(true);
  return true;
}

// The model lives inside the window and is deleted with it on closing, so ask for the pointer each
// time instead of keeping it.
CDlgToolHeightProbe* OpenToolHeightProbe() { return g_open != nullptr ? &g_open->Model() : nullptr; }

}  // namespace veld
