/*
 * Draws the bar and its buttons, and turns clicks, keys, timer ticks and window messages into
 * calls on pause_, which holds the pause state and the text. Clicks and continue keys are
 * dispatched as command messages, so both reach OnContinue or OnStop through the handler
 * registered in Build. In the other direction pause_ works through the view methods: repainting,
 * showing buttons, running the timer and waiting. The message button keeps only a reference to the
 * text inside pause_. The default text is composed when the first-layout message arrives, not at
 * construction.
 */
#include "VELDMARK/rundialogs/DlgMsg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include <atomic>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/rundialogs/MsgBarHost.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"
#include "platform/ui/Application.h"

namespace veld {

namespace dlgmsg_detail {

// Atomic because BarWindow is read from other threads while the UI thread creates or destroys the
// bar.
std::atomic<vm::ui::WindowHandle> g_barWindow{vm::ui::kNoWindow};

constexpr int kBarHeight = 40;
constexpr int kSmallScreenHeight = 480;

// Red is in the lowest byte: 0x00FFFF gives red 255, green 255, blue 0, which is yellow.
QColor FromColorRef(std::uint32_t value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

// A tip string holds the status bar text before the line break and the tool tip after it. A string
// without a break is all status text.
std::string BeforeNewline(const char* text) {
  const std::string s = text;
  const auto pos = s.find('\n');
  return pos == std::string::npos ? s : s.substr(0, pos);
}

std::string AfterNewline(const char* text, std::size_t limit) {
  const std::string s = text;
  const auto pos = s.find('\n');
  std::string tip = pos == std::string::npos ? std::string() : s.substr(pos + 1);
  // The limit counts bytes, not characters; a string without a line break leaves an empty tip.
  if (tip.size() > limit) tip.resize(limit);
  return tip;
}

}  // namespace dlgmsg_detail

using namespace dlgmsg_detail;

// ---- CBtnMessage ------------------------------------------------------------------------------

CBtnMessage::CBtnMessage(MessageText& text, QWidget* parent) : QAbstractButton(parent), text_(text) {
  // Clicking the message must not take the keyboard focus from the window being worked in.
  setFocusPolicy(Qt::NoFocus);
}

void CBtnMessage::SetText(const std::string& text, int colourIndex) {
  if (text_.SetText(text, colourIndex)) update();
}

void CBtnMessage::RestoreText(bool force) {
  if (text_.RestoreText(force)) update();
}

void CBtnMessage::SetDefaultText(const char* text) {
  text_.SetDefaultText(text != nullptr ? std::string(text) : windowText_);
  update();
}

QFont CBtnMessage::CurrentFont() const {
  QFont font(QStringLiteral("Arial"));
  const int height = contentsRect().height();
  // With a height of 40, one line gives 12 x 16 = 192 tenths, or 19.2 points; two lines give 12 x
  // 12 = 144, or 14.4 points.
  font.setPointSizeF(MessageText::FontTenths(height, text_.TwoLines()) / 10.0);
  return font;
}

QRect CBtnMessage::TextRect() const { return rect().adjusted(2, 2, -2, -2); }

// Shrinks in half-point steps while the size is above 6 and the text does not fit. Starting at
// 19.2 points, the last size tested is 6.2, so the result can be 5.7 and is then used whether it
// fits or not.
QFont CBtnMessage::PaintFont() const {
  // The size from the button's height, made smaller where this screen's fonts would not fit
  // the lines into the button, in height or in width: a narrow window shows the whole text.
  QFont font = CurrentFont();
  const QRect inner = TextRect();
  const QStringList lineTexts = QString::fromStdString(text_.Text()).split(QLatin1Char('\n'));
  const int lines = text_.TwoLines() ? 2 : 1;
  auto fits = [&](const QFont& f) {
    const QFontMetrics metrics(f);
    // Height is checked for the line count the text state reports, width for each line separately,
    // so the longest line decides.
    if (metrics.lineSpacing() * lines > inner.height()) return false;
    for (const QString& line : lineTexts)
      if (metrics.horizontalAdvance(line) > inner.width()) return false;
    return true;
  };
  while (font.pointSizeF() > 6 && !fits(font)) font.setPointSizeF(font.pointSizeF() - 0.5);
  return font;
}

void CBtnMessage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect();
  const QColor shadow = palette().color(QPalette::Dark);
  const QColor light = palette().color(QPalette::Light);
  painter.setPen(light);
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(shadow);
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomRight());
  const QRect inner = TextRect();
  painter.fillRect(inner, FromColorRef(text_.Background()));
  painter.setPen(FromColorRef(text_.Foreground()));
  const QFont font = PaintFont();
  const QString text = QString::fromStdString(text_.Text());
  painter.setFont(font);
  const int flags = text_.TwoLines() ? (Qt::AlignHCenter | Qt::AlignTop) : Qt::AlignCenter;
  painter.drawText(inner, flags, text);
}

// ---- CBarBmpBtn -------------------------------------------------------------------------------

CBarBmpBtn::CBarBmpBtn(int id, QWidget* parent) : QAbstractButton(parent), id_(id) {
  setFocusPolicy(Qt::StrongFocus);
  resize(sizeHint());
  // An id other than Continue gets the Stop tip, and likewise the red face and square mark in
  // paintEvent.
  const char* tip = id == kIdcBarContinue ? kTextContinueTip : kTextStopTip;
  setToolTip(QString::fromStdString(AfterNewline(tip, 80)));
  setAccessibleName(QString::fromStdString(AfterNewline(tip, 80)));
}

void CBarBmpBtn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect r = rect().adjusted(1, 1, -1, -1);
  const bool down = isDown();
  const QColor face = id_ == kIdcBarContinue ? QColor(0, 160, 0) : QColor(200, 0, 0);
  painter.fillRect(r, down ? face.darker(150) : face);
  painter.setPen(down ? Qt::black : Qt::white);
  painter.drawRect(r);
  painter.setBrush(Qt::white);
  painter.setPen(Qt::NoPen);
  // At the hinted 28 x 28 the face is 26 x 26 and the mark 10 x 10; while pressed, the mark moves
  // one pixel right and down.
  const QRect mark = r.adjusted(8, 8, -8, -8).translated(down ? 1 : 0, down ? 1 : 0);
  if (id_ == kIdcBarContinue) {
    const QPoint points[3] = {mark.topLeft(), mark.bottomLeft(),
                              QPoint(mark.right(), mark.center().y())};
    painter.drawPolygon(points, 3);
  } else {
    painter.drawRect(mark);
  }
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::yellow, 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(3, 3, -4, -4));
  }
}

// Both buttons share this, so Enter on Stop continues the run and does not stop it; Space is the
// key that presses the focused button. Accepting the other keys keeps them from travelling on to
// the parent widget.
void CBarBmpBtn::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F5) {
    if (continueKey_) continueKey_();
    event->accept();
    return;
  }
  if (key == Qt::Key_Space) {
    QAbstractButton::keyPressEvent(event);  // the button's own press
    return;
  }
  event->accept();  // characters are swallowed
}

void CBarBmpBtn::enterEvent(QEnterEvent* event) {
  if (hover_) hover_(id_);
  QAbstractButton::enterEvent(event);
}

// ---- CDlgMsg ----------------------------------------------------------------------------------

CDlgMsg::CDlgMsg(MsgBarHost& host, QWidget* parent) : CDlgMsg(host, LoadMsgColourSets(), parent) {}

CDlgMsg::CDlgMsg(MsgBarHost& host, MsgColourSets colours, QWidget* parent)
    : QWidget(parent), host_(host), pause_(*this, host, colours) {
  Build();
  // The handle is published last, so a thread that reads it finds a bar whose buttons and handlers
  // exist. With a second bar, the newer handle replaces the older.
  g_barWindow.store(Handle());
}

CDlgMsg::~CDlgMsg() {
  // Closing the bar while a pause is shown stops the run.
  pause_.OnDestroy();
  vm::ui::WindowHandle mine = Handle();
  // Clears the handle only if it is still this bar's; a newer bar that has replaced it stays
  // registered.
  g_barWindow.compare_exchange_strong(mine, vm::ui::kNoWindow);
}

vm::ui::WindowHandle CDlgMsg::BarWindow() { return g_barWindow.load(); }

void CDlgMsg::Build() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    smallScreen_ = screen->geometry().height() == kSmallScreenHeight;
  }
  // The message button is created first so that the other two lie above it: Layout stretches it
  // under them across the bar.
  message_ = new CBtnMessage(pause_.Button(), this);
  message_->setObjectName(QStringLiteral("message"));
  continue_ = new CBarBmpBtn(kIdcBarContinue, this);
  continue_->setObjectName(QStringLiteral("continue"));
  stop_ = new CBarBmpBtn(kIdcBarStop, this);
  stop_->setObjectName(QStringLiteral("stop"));
  continue_->hide();
  stop_->hide();
  for (CBarBmpBtn* button : {continue_, stop_}) {
    QObject::connect(button, &QAbstractButton::clicked, this, [this, button] {
      Dispatch({vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(button->Id()), 0});
    });
    // Both buttons send the Continue command for a key, whichever has the focus.
    button->SetKeyListener([this] { Dispatch({vm::ui::kMsgCommand, kIdcBarContinue, 0}); });
    button->SetHoverListener([this](int id) { HoverButton(id); });
  }
  setMinimumHeight(smallScreen_ ? kBarHeight - 7 : kBarHeight);

  OnMessage(vm::ui::kMsgCommand, [this](vm::ui::WParam w, vm::ui::LParam) -> vm::ui::LResult {
    // Only the low 16 bits name the control: 0x00010488 still reads as 1160, Continue. An id that
    // is neither button answers 0.
    const int id = static_cast<int>(w & 0xFFFF);
    if (id == kIdcBarContinue) {
      pause_.OnContinue();
    } else if (id == kIdcBarStop) {
      pause_.OnStop();
    } else {
      return 0;
    }
    return 1;
  });
  OnMessage(vm::ui::kMsgTimer, [this](vm::ui::WParam w, vm::ui::LParam) -> vm::ui::LResult {
    // A timer message may still be waiting when the timer is killed; the flag keeps it from
    // checking a pause that has ended.
    if (w == kPauseTimerId && pauseTimerOn_) pause_.CheckPause();
    return 0;
  });
  OnMessage(kMsgFirstLayout, [this](vm::ui::WParam, vm::ui::LParam) -> vm::ui::LResult {
    OnFirstLayout();
    return 0;
  });
  OnMessage(kMsgIdleBroadcast, [this](vm::ui::WParam, vm::ui::LParam) -> vm::ui::LResult {
    OnIdle();
    return 0;
  });
  // The run thread's pauses: the pause prompt (0) and, sent by the core's run start, the start
  // pause of every run (1), which the bar may leave at once. The text is the sender's.
  OnMessage(kMsgBarPause, [this](vm::ui::WParam w, vm::ui::LParam l) -> vm::ui::LResult {
    const char* text = reinterpret_cast<const char*>(l);
    // A null address reads as an empty text, and any w other than 1 counts as an ordinary pause.
    ShowPauseMessage(text != nullptr ? text : "", true, w == 1);
    return 1;
  });
  OnMessage(kMsgBarRunEnd, [this](vm::ui::WParam, vm::ui::LParam) -> vm::ui::LResult {
    // The core held by the pause comes first; the host is asked only when the pause has none.
    CtlCore* core = pause_.Core() != nullptr ? pause_.Core() : host_.Core();
    host_.OnRunEnd(Handle(), core);
    return 0;
  });
  OnMessage(kMsgBarIdentify, [](vm::ui::WParam, vm::ui::LParam) -> vm::ui::LResult {
    return kBarIdentifyAnswer;
  });
}

QSize CDlgMsg::sizeHint() const { return QSize(400, smallScreen_ ? kBarHeight - 7 : kBarHeight); }

void CDlgMsg::OnFirstLayout() {
  // The default text is composed once, so a repeated message does not replace it. Without a core
  // the template stands alone.
  if (!firstLayoutPending_) return;
  firstLayoutPending_ = false;
  CtlCore* core = host_.Core();
  std::string text = core != nullptr ? core->description : std::string();
  text += kMessageButtonTemplate;
  message_->SetWindowText(text);
  message_->SetDefaultText(text.c_str());
}

void CDlgMsg::HoverButton(int id) {
  const char* tip = id == kIdcBarContinue ? kTextContinueTip : kTextStopTip;
  host_.ShowStatusText(BeforeNewline(tip));
  toolTipStatusShown_ = true;
}

void CDlgMsg::OnIdle() {
  // The flag limits the reset to once after a hover; otherwise each idle message would overwrite
  // whatever the status bar shows.
  if (!toolTipStatusShown_) return;
  if (continue_->underMouse() || stop_->underMouse()) return;
  toolTipStatusShown_ = false;
  host_.ShowIdleStatusText();
}

void CDlgMsg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

// For a bar of 400 x 40, top is 20 - 1 - 14 = 5, Stop starts at 394 - 28 = 366 and Continue at 394
// - 56 - 4 = 334, leaving 4 pixels between them. On a small screen 33 high, top is 16 + 2 - 14 =
// 4.
void CDlgMsg::Layout() {
  const int w = width();
  const int h = height();
  message_->setGeometry(0, 0, w > 1 ? w - 1 : w, h);
  const QSize size = continue_->sizeHint();
  const int top = smallScreen_ ? h / 2 + 2 - size.height() / 2 : h / 2 - 1 - size.height() / 2;
  const int right = w - 6;
  stop_->setGeometry(right - size.width(), top, size.width(), size.height());
  continue_->setGeometry(right - 2 * size.width() - 4, top, size.width(), size.height());
}

int CDlgMsg::OnChain(const std::string& fileName) {
  CtlCore* core = host_.Core();
  // The run may have ended between the request being posted and handled, so its status is tested
  // here, on the UI thread.
  if (core != nullptr && (ctl_status(core) & kStRunning)) {
    return host_.SwitchRunDocument(fileName) ? 1 : 2;
  }
  // PostBarChain stores the result only after this method returns, so a run thread still polling
  // sees 0 until ShowMessage is done.
  host_.ShowMessage(kTextChainCancelled);
  // The waiting run thread is told as well, so that it never waits for an answer.
  return 2;
}

void CDlgMsg::TextChanged() { message_->update(); }

// A button that goes while it has the focus would pass the focus on along the window's chain, and
// with it the activation to whichever program window comes next: the focus goes back first.
void CDlgMsg::ShowContinue(bool shown) {
  if (!shown && continue_->hasFocus()) host_.FocusMainWindow();
  continue_->setVisible(shown);
}

void CDlgMsg::ShowStop(bool shown) {
  if (!shown && stop_->hasFocus()) host_.FocusMainWindow();
  stop_->setVisible(shown);
}

void CDlgMsg::FocusContinue() {
  if (stop_->hasFocus()) continue_->setFocus();
}

void CDlgMsg::StartPauseTimer() {
  SetTimer(kPauseTimerId, kPauseTimerMs);
  pauseTimerOn_ = true;
}

void CDlgMsg::KillPauseTimer() {
  KillTimer(kPauseTimerId);
  pauseTimerOn_ = false;
}

bool CDlgMsg::PauseTimerRunning() const { return pauseTimerOn_; }

// True means only that no quit was requested: it is also the answer after a timeout, so a caller
// that needs the work finished must test its condition again.
bool CDlgMsg::WaitWhile(const std::function<bool()>& busy, int timeoutMs) {
  if (!busy()) return true;
  if (vm::ui::Application* app = vm::ui::Application::Instance()) {
    using R = vm::ui::Application::WaitResult;
    // WaitPumping takes the condition to wait for, hence the negated busy.
    return app->WaitPumping([&busy] { return !busy(); }, timeoutMs) != R::Quit;
  }
  QElapsedTimer timer;
  timer.start();
  // Without an Application, Qt's events are handled in slices of at most 10 ms. A timeout of 0
  // skips the loop, a negative one lasts until busy() turns false, and a quit is not reported on
  // this path.
  while (busy() && (timeoutMs < 0 || timer.elapsed() < timeoutMs)) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace veld
