// The core's headers come before the toolkit's: the toolkit's keyword macros would change them.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/widgets/InfoManager.h"
#include "VELDMARK/shell/MainFrame.h"

#include "VELDMARK/shell/displays/CDlgMachineStatus.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "VELDMARK/widgets/CDockFloatWnd.h"
#include "platform/sys/Clock.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Drawing.h"

namespace {

// Shows the machine status model as a strip of labels, gauges and an error indicator. A model
// change sets bits in a shared atomic word and posts one message, whose handler copies the whole
// model state into the controls on the UI thread. Pressing the indicator opens a popup with the
// report, and hiding that popup posts a message that raises the indicator again. Create builds the
// controls and registers the model with the manager; until then ShowPending has nothing to fill.
constexpr vm::ui::MessageId kMsgStatusParts = vm::ui::kMsgUser + 0x3F2;
constexpr std::uint32_t kIndicatorStyle = 0x1224;
constexpr std::uint32_t kValueStyle = 0x222;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Colour references keep red in the low byte (0x00BBGGRR), so 0x0000FF is red, not blue.
constexpr std::uint32_t kRed = 0x0000FF;

// The controls of template 275 that have a prompt, for the tool tips.
constexpr int kPromptIds[] = {kIdErrorIndicator, kIdFeedLabel, kIdSpeedLabel, kIdLoadGauge, kIdAirGauge, kIdQueueGauge};

// Text with tabs expanded to the next multiple of eight characters.
QString ExpandTabs(const std::string& text) {
  QString out;
  int column = 0;
  for (const QChar c : QString::fromStdString(text)) {
    if (c == '\t') {
      // A tab adds at least one blank: after "ab" (column 2) it adds six and the text goes on at
      // column 8, while a tab already at column 8 adds eight.
      do {
        out += ' ';
      } while (++column % 8 != 0);
    } else {
      out += c;
      column = c == '\n' ? 0 : column + 1;
    }
  }
  return out;
}

}  // namespace

CErrorWnd::CErrorWnd(vm::ui::WindowHandle owner, const std::string& text)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), owner_(owner), text_(text) {
  setObjectName(QStringLiteral("ErrorInfo"));
  setWindowTitle(QStringLiteral("ErrorInfo"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  // Set before Show, which measures the text with the font that paintEvent later draws with.
  if (CMainFrame* frame = CMainFrame::Instance()) setFont(frame->font());
}

void CErrorWnd::Show(int x, int y, bool below) {
  const QRect measured = QFontMetrics(font()).boundingRect(QRect(0, 0, 256, 0), Qt::TextWordWrap, ExpandTabs(text_));
  // The margins match paintEvent: three one-pixel frames plus 3 pixels beside and 2 above and
  // below the text, so 6 + 6 across and 5 + 5 down. Text of 100 x 30 gives a window of 112 x 40,
  // and with below false its top lies at y - 40.
  const QSize size(measured.width() + 12, measured.height() + 10);
  resize(size);
  move(x - 2, below ? y : y - size.height());
  show();
  // Escape and the closing on loss of focus work only once the popup holds the focus.
  setFocus();
}

void CErrorWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const vm::ui::DrawColors colours = vm::ui::SystemDrawColors(palette());
  QRect r = rect();
  vm::ui::Draw3dRect(painter, r, colours.buttonHighlight, colours.buttonShadow);
  r.adjust(1, 1, -1, -1);
  vm::ui::Draw3dRect(painter, r, colours.buttonFace, colours.buttonFace);
  r.adjust(1, 1, -1, -1);
  vm::ui::Draw3dRect(painter, r, colours.buttonShadow, colours.buttonHighlight);
  r.adjust(1, 1, -1, -1);
  painter.fillRect(r, palette().color(QPalette::ToolTipBase));
  painter.setPen(palette().color(QPalette::ToolTipText));
  // The wrap flag and the tab expansion must stay the same as in Show, or the lines would break
  // differently from the measured size.
  painter.drawText(r.adjusted(3, 2, -3, -2), Qt::TextWordWrap, ExpandTabs(text_));
}

void CErrorWnd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CErrorWnd::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  close();
}

void CErrorWnd::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // One popup posts at most one message, however often it is hidden.
  if (closed_) return;
  closed_ = true;
  // The indicator shows itself raised again.
  vm::ui::PostMessage(owner_, kMsgErrorWndClosed);
}

CErrorIndicator::CErrorIndicator(CDlgMachineStatus& strip) : strip_(strip) {
  SetStyle(kIndicatorStyle);
  setText(QStringLiteral("Errors"));
  OnMessage(kMsgErrorWndClosed, [this](vm::ui::WParam, vm::ui::LParam) {
    SetStyle((Style() & ~kLabelSunken) | kLabelRaised);
    return vm::ui::LResult{0};
  });
}

void CErrorIndicator::ShowState(const ErrorIndicatorModel& state) {
  setText(QString::fromStdString(state.CurrentText()));
  switch (state.CurrentLook()) {
    case ErrorIndicatorModel::Look::Default: SetColors(kNoColour, kNoColour); break;
    // SetColors takes the background first, then the text colour.
    case ErrorIndicatorModel::Look::RedOnWhite: SetColors(kWhite, kRed); break;
    case ErrorIndicatorModel::Look::WhiteOnRed: SetColors(kRed, kWhite); break;
  }
}

void CErrorIndicator::Press() {
  // This also restarts the blink, so the state is read for display only afterwards.
  const std::string report = strip_.Model().Press(vm::sys::TickCount());
  ShowState(strip_.Model().Indicator());
  SetStyle((Style() | kLabelSunken) & ~kLabelRaised);
  if (report_ != nullptr) report_->close();
  report_ = new CErrorWnd(Handle(), report);
  const QPoint corner = mapToGlobal(QPoint(0, 0));
  // The popup stands above the indicator, its bottom edge at the indicator's top.
  report_->Show(corner.x(), corner.y(), false);
}

void CErrorIndicator::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Press();
}

// Qt delivers the second press of a quick pair as a double click; without this handler it would be
// lost.
void CErrorIndicator::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Press();
}

CDlgMachineStatus::CDlgMachineStatus(veld::CtlCore* core, QWidget* parent)
    : CBarDialog(dialogModel, parent), core_(core), pending_(std::make_shared<std::atomic<std::uint32_t>>(0)) {
  RegisterMachineStatusStrings();
  const vm::ui::WindowHandle self = Handle();
  // The callback holds the window handle and its own share of the word, not the strip itself. If
  // feed (1) and then gauges (4) change, the first fetch_or returns 0 and posts, the second
  // returns 1 and does not, and the word holds 5 until ShowPending clears it.
  model_.SetRedraw([self, pending = pending_](std::uint32_t parts) {
    // The strip is told once for all the parts that wait.
    if (pending->fetch_or(parts) == 0) vm::ui::PostMessage(self, kMsgStatusParts);
  });
  OnMessage(kMsgStatusParts, [this](vm::ui::WParam, vm::ui::LParam) {
    ShowPending();
    return vm::ui::LResult{0};
  });
  // The main frame's idle pass: the prompt of a control goes once the pointer left the strip's
  // controls. Each control's mark of the pointer over it comes from its enter and leave events: the
  // pass asks the display server nothing.
  OnMessage(kMsgBarIdle, [this](vm::ui::WParam, vm::ui::LParam) {
    if (m_bPromptShown && !PointerOverControl()) {
      m_bPromptShown = false;
      vm::ui::SendMessage(MainWindowHandle(), kMsgPopMessageString, kIdIdleMessage, 0);
    }
    return vm::ui::LResult{0};
  });
}

CDlgMachineStatus::~CDlgMachineStatus() {
  // The manager holds a pointer to model_, a member of this strip, so it must be removed before
  // the members go. manager_ is set only by Create.
  if (manager_ != nullptr) manager_->RemoveDisplay(&model_);
  model_.SetSignals(nullptr);
}

int CDlgMachineStatus::Create(CInfoManager& manager) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(4);
  const auto caption = [this, layout](const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    layout->addWidget(label);
    return label;
  };
  indicator_ = new CErrorIndicator(*this);
  indicator_->setParent(this);
  indicator_->setMinimumWidth(140);
  layout->addWidget(indicator_);
  const auto value = [this, layout](int id) {
    auto* label = new CCustomLabel(this);
    label->SetStyle(kValueStyle);
    label->setMinimumWidth(64);
    vm::ui::SetControlId(label, id);
    layout->addWidget(label);
    return label;
  };
  const auto gauge = [this, layout](int id) {
    auto* g = new CQRZGauge(this);
    g->setMinimumWidth(64);
    vm::ui::SetControlId(g, id);
    layout->addWidget(g);
    return g;
  };
  vm::ui::SetControlId(indicator_, kIdErrorIndicator);
  caption("FR");
  feed_ = value(kIdFeedLabel);
  caption("SS");
  speed_ = value(kIdSpeedLabel);
  caption("SL");
  load_ = gauge(kIdLoadGauge);
  caption("AP");
  air_ = gauge(kIdAirGauge);
  caption("QS");
  queue_ = gauge(kIdQueueGauge);
  // The captured probe position is not shown.
  QLabel* probeCaption = caption("ZL");
  vm::ui::SetControlId(probeCaption, 1312);
  probeCaption->hide();
  CCustomLabel* probe = value(kIdProbeZ);
  probe->hide();
  layout->addStretch(1);
  // FindControl goes by control id, so this loop must come after the ids are set.
  for (int id : kPromptIds) {
    if (QWidget* control = vm::ui::FindControl(this, id)) control->installEventFilter(this);
  }
  setFixedHeight(22);
  manager_ = &manager;
  // The poller's thread may call the model from here on.
  manager.AddDisplay(core_, &model_);
  ShowPending();
  return 1;
}

void CDlgMachineStatus::SetSignals(std::unique_ptr<ControllerSignals> source) {
  // The model switches to the new source before the assignment below destroys the old one; the
  // other order would leave it a dangling pointer for a moment.
  model_.SetSignals(source.get());
  signals_ = std::move(source);
}

bool CDlgMachineStatus::PointerOverControl() {
  for (int id : kPromptIds) {
    const QWidget* control = vm::ui::FindControl(this, id);
    if (control != nullptr && control->isVisible() && control->underMouse()) return true;
  }
  return false;
}

CQRZGauge* CDlgMachineStatus::Gauge(int id) const {
  return id == kIdLoadGauge ? load_ : id == kIdAirGauge ? air_ : id == kIdQueueGauge ? queue_ : nullptr;
}

void CDlgMachineStatus::showEvent(QShowEvent* event) {
  model_.SetVisible(true);
  CBarDialog::showEvent(event);
}

void CDlgMachineStatus::hideEvent(QHideEvent* event) {
  model_.SetVisible(false);
  CBarDialog::hideEvent(event);
}

void CDlgMachineStatus::ShowPending() {
  // Cleared before the model is read: a change that comes during the copying finds 0 and posts
  // again, whereas clearing afterwards could lose it. The bits are not looked at, since every part
  // is copied.
  pending_->store(0);
  // Nothing is lost by returning here, as Create ends with a call of its own.
  if (feed_ == nullptr) return;
  feed_->setText(QString::fromStdString(model_.FeedText()));
  speed_->setText(QString::fromStdString(model_.SpeedText()));
  const std::pair<CQRZGauge*, MachineStatusModel::Gauge> gauges[] = {
      {load_, model_.LoadGauge()}, {air_, model_.AirGauge()}, {queue_, model_.QueueGauge()}};
  for (const auto& [g, state] : gauges) {
    g->SetPos(state.value);
    // Colour 0 means none has been set, and the gauge keeps the one it has.
    if (state.colour != 0) g->SetBarColor(state.colour);
  }
  indicator_->ShowState(model_.Indicator());
}

bool CDlgMachineStatus::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* control = static_cast<QWidget*>(watched);
    const int id = vm::ui::ControlId(control);
    const char* prompt = FindResString(id);
    if (prompt != nullptr) {
      const std::string text = prompt;
      const std::size_t cut = text.find('\n');
      // The tool tip is what follows the first line break: "Long text\nTip" gives "Tip". Without a
      // break the tip is empty, but the main frame still gets the prompt's id.
      std::string tip = cut == std::string::npos ? std::string() : text.substr(cut + 1);
      if (tip.size() > 80) tip.resize(80);
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), QString::fromStdString(tip), control);
      vm::ui::SendMessage(MainWindowHandle(), kMsgSetMessageString, static_cast<vm::ui::WParam>(id), 0);
      // Lets the idle pass take the prompt back once the pointer has left the controls.
      m_bPromptShown = true;
      return true;
    }
  }
  return CBarDialog::eventFilter(watched, event);
}
