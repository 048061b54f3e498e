// The core's headers come before the toolkit's: the toolkit's keyword macros would change them.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/PosPublisher.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/WorkerThreads.h"
#include "VELDMARK/shell/displays/PollWatch.h"
#include "VELDMARK/shell/displays/PosViewClient.h"

#include "VELDMARK/shell/displays/CWndPosView.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "platform/sys/Clock.h"
#include "platform/ui/Application.h"

namespace {

// The poll thread tells the window that cells wait to be redrawn.
constexpr vm::ui::MessageId kMsgPosCells = vm::ui::kMsgUser + 0x3F0;
// Line height that the first window size and font are made for, before any resize event.
constexpr int kDefaultLineHeight = 24;

constexpr ResString kPosStrings[] = {
    {kIdsPosition, "Position"},
    {kPosTipId, "Position Window.  Hold Ctrl key to reposition window.\nPosition"},
};

// The static makes the registration happen once, however many views and bars call this. The comma
// expression just gives it a value to hold.
void RegisterPosStrings() {
  static const bool registered = (RegisterResStrings(kPosStrings), true);
  (void)registered;
}

// A bar that doesn't exist gives kNoWindow, which the refreshBars hook passes over.
vm::ui::WindowHandle BarHandle(CMainFrame& frame, FrameBar bar) {
  vm::ui::Window* window = frame.GetBar(bar);
  return window != nullptr ? window->Handle() : vm::ui::kNoWindow;
}

void CommandToMainWindow(int id) {
  vm::ui::SendMessage(MainWindowHandle(), vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(id), 0);
}

}  // namespace

// One row per axis, at most kPosRowCount, and none without a core. The row texts are shared with
// the client that fills them; rows_ is a plain pointer to the same object.
CWndPosView::CWndPosView(veld::CtlCore* core, int width, QWidget* parent)
    : CWndListView(core != nullptr ? (core->axisCount < kPosRowCount ? core->axisCount : kPosRowCount) : 0,
                   LVW_AUTODELETE | LVW_ROWFRAMES, parent),
      core_(core),
      posRows_(std::make_shared<PosRows>(width)),
      rows_(posRows_.get()),
      visible_(std::make_shared<std::atomic<bool>>(false)) {
  RegisterPosStrings();
  // Runs on the window's own thread, where update() may be called; other threads just post the
  // message.
  OnMessage(kMsgPosCells, [this](vm::ui::WParam, vm::ui::LParam) {
    RedrawInvalidCells();
    return vm::ui::LResult{0};
  });
}

CWndPosView::~CWndPosView() {
  // The idle handler goes first, because it captures this view and uses poller_.
  if (vm::ui::Application* application = vm::ui::Application::Instance(); application != nullptr && idleHandler_ != 0) {
    application->RemoveIdleHandler(idleHandler_);
  }
  // The poll thread uses the client: it ends before the client is let go.
  if (poller_ != nullptr) {
    poller_->RequestStop();
    poller_->Join(vm::sys::kInfinite);
    poller_.reset();
  }
  if (link_ != nullptr) {
    // The publisher owns the client, so it is asked to remove itself and isn't deleted here. The
    // pointer is tested and used under one hold of the lock, so it can't change in between.
    std::lock_guard<std::mutex> hold(link_->lock);
    if (link_->client != nullptr) link_->client->RequestRemove();
  }
}

// The handles are atomic because the poller's hook reads them while this may store new ones.
void CWndPosView::SetBarWindows(vm::ui::WindowHandle inputs, vm::ui::WindowHandle outputs) {
  inputsBar_.store(inputs);
  outputsBar_.store(outputs);
}

// Brings the view up in a fixed order: font, window, client, bar handles, poller. Returns 0 if
// there is no core or publisher, or if a step fails; the caller then deletes the view.
int CWndPosView::CreatePosView() {
  if (core_ == nullptr || core_->publisher == nullptr) return 0;
  // 1.
  MakeFont(kDefaultLineHeight - 4);
  const int rows = Rows().RowCount();
  // Chosen so that ListRows gets the default line height back. Three rows give 3 * 26 + 2 = 80
  // pixels, and (80 - 6) / 3 is 24. The width needs charWidth_, which is why the font is made
  // first.
  const QRect where(0, 0, rows_->Width() * charWidth_ + 8, rows * (kDefaultLineHeight + 2) + 2);
  if (Create(QString(), where) == 0) return 0;
  // 2-4. The rotary axis shows degrees: its scale is the core's degrees per unit.
  const double degreesPerUnit = core_->rotaryFactor != 0 ? core_->rotaryFactor : 50.0;
  const vm::ui::WindowHandle self = Handle();
  // The callback captures the window handle and not the view, and posts, so the thread that
  // changes a cell doesn't wait for the redraw.
  auto* client = new PosViewClient(posRows_, degreesPerUnit, [self] { vm::ui::PostMessage(self, kMsgPosCells); });
  link_ = std::make_shared<PosClientLink>();
  client->SetLink(link_);
  if (!client->Register(*core_->publisher, core_->axisCount, core_->axisLetters)) {
    // Registration failed, so the client still belongs to this method.
    delete client;
    return 0;
  }
  // The publisher owns the client from here on.
  client_ = client;
  SetAutoDelete(false);
  core_->publisher->Broadcast();
  // 5.
  if (CMainFrame* frame = CMainFrame::Instance()) {
    SetBarWindows(BarHandle(*frame, FrameBar::Inputs), BarHandle(*frame, FrameBar::Outputs));
  }
  // 6.
  StatusPoller::Hooks hooks;
  hooks.started = [] {
    if (CQOVA32App* app = CQOVA32App::Instance()) app->RegisterThread(veld::CurrentThreadWorkerHandle());
  };
  // Reads the position just while the window is visible. The flag is atomic: showEvent and
  // hideEvent set it, and the poller's hook reads it.
  hooks.update = [this, visible = visible_] {
    if (visible->load()) client_->Update();
  };
  // Doesn't depend on this window being visible, since the info displays are separate from it.
  hooks.compare = [core = core_] {
    if (CQOVA32App* app = CQOVA32App::Instance()) app->InfoManager().Refresh(core);
  };
  // The watch remembers what it last saw, so it must last from one call to the next; the shared
  // pointer also lets copies of the hook use the same one.
  hooks.refreshBars = [this, io = std::make_shared<IoStatesWatch>()] {
    // Buttons that show the inputs and outputs as they are need no refresh: the UI thread is left
    // alone until one changed. Each bar refreshes only while it is visible (its handler checks).
    if (!io->Changed(*core_)) return;
    for (vm::ui::WindowHandle bar : {inputsBar_.load(), outputsBar_.load()}) {
      if (bar != vm::ui::kNoWindow) vm::ui::PostMessage(bar, vm::ui::kMsgIdleUpdateCmdUi);
    }
  };
  hooks.atRest = [core = core_, rest = std::make_shared<RestWatch>()] { return rest->AtRest(*core); };
  poller_ = std::make_unique<StatusPoller>(core_, std::move(hooks));
  // Whatever the operator, a posted message or another program's call did may have changed the
  // machine: the poller resting meanwhile looks again at once.
  if (vm::ui::Application* application = vm::ui::Application::Instance()) {
    // Starts from the present count, so that the first idle pass doesn't wake the poller for
    // activity that is already past.
    seenActivity_ = application->ActivityCount();
    idleHandler_ = application->AddIdleHandler([this, application](long count) {
      // Acts on count 0 and only if something happened: with 41 seen and 42 now, the poller is
      // woken once and 42 is remembered.
      if (count == 0 && application->ActivityCount() != seenActivity_) {
        seenActivity_ = application->ActivityCount();
        if (poller_ != nullptr) poller_->Wake();
      }
      return false;
    });
  }
  // Last of all, because the hooks use the client, the bar handles and the core from the moment
  // the thread runs.
  poller_->Start();
  return 1;
}

// Returns 1 if the poller has ended or there was none, and 0 if it was still running after
// timeoutMs. The poller object stays until the destructor.
int CWndPosView::StopPolling(unsigned timeoutMs) {
  if (poller_ == nullptr) return 1;
  poller_->RequestStop();
  const auto ended = [this] { return poller_->Stopped() || poller_->EndCode() != 0; };
  vm::ui::Application* application = vm::ui::Application::Instance();
  // The UI thread goes on handling messages while it waits. Any other thread sleeps in steps of 10
  // ms until the poller ends or the deadline passes.
  if (application != nullptr && application->IsUiThread()) {
    // A quit request met while waiting stays in force for the main loop.
    application->WaitPumping(ended, static_cast<int>(timeoutMs), 10);
  } else {
    const std::uint64_t deadline = vm::sys::NowMs() + timeoutMs;
    while (!ended() && vm::sys::NowMs() < deadline) vm::sys::SleepMs(10);
  }
  if (!ended()) return 0;
  // Reached only once the thread has reported its end, so the unlimited join doesn't defeat the
  // timeout.
  poller_->Join(vm::sys::kInfinite);
  return 1;
}

// Does nothing if the height is the same as last time, so a change of width alone costs no font
// search. With a height of zero or less there is no font, and charWidth_ keeps its earlier value.
void CWndPosView::MakeFont(int height) {
  if (height == fontHeight_) return;
  fontHeight_ = height;
  hasFont_ = false;
  if (height <= 0) return;
  QFont font(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setWeight(QFont::Bold);
  font_ = FontForCellHeight(font, height);
  hasFont_ = true;
  // The average of three letters, rounded down: an advance of 35 gives cells 11 pixels wide. At
  // least 1, so that cells don't collapse.
  charWidth_ = QFontMetrics(font_).horizontalAdvance(QStringLiteral("ABC")) / 3;
  if (charWidth_ <= 0) charWidth_ = 1;
}

void CWndPosView::resizeEvent(QResizeEvent* event) {
  CWndListView::resizeEvent(event);
  // A row frame takes two pixels above and two below, which the text can't use.
  const int h = Rows().LineHeight() - (Rows().RowFrames() ? 4 : 0);
  MakeFont(h);
  update();
}

void CWndPosView::showEvent(QShowEvent* event) {
  visible_->store(true);
  CWndListView::showEvent(event);
}

void CWndPosView::hideEvent(QHideEvent* event) {
  visible_->store(false);
  CWndListView::hideEvent(event);
}

// Must agree with where DrawRow puts its characters. With frames, a line height of 24 and
// characters 14 wide, row 1, column 2 starts at x = 3 + 28 = 31 and y = 3 + 26 = 29, the same top
// that RowRect gives. This holds for rows one line high.
QRect CWndPosView::CellRect(int row, int column) const {
  const int origin = Rows().RowFrames() ? 3 : 1;
  return QRect(origin + column * charWidth_, origin + row * (Rows().LineHeight() + 2), charWidth_,
               fontHeight_ > 0 ? fontHeight_ : Rows().LineHeight());
}

// Takes the changed cells from the shared rows and marks just their rectangles for painting. They
// are also noted for TakeRedrawnCells.
void CWndPosView::RedrawInvalidCells() {
  for (const PosCell& cell : rows_->TakeInvalid()) {
    update(CellRect(cell.row, cell.column));
    redrawn_.push_back(cell);
  }
}

// Hands over the cells noted since the last call and leaves the list empty.
std::vector<PosCell> CWndPosView::TakeRedrawnCells() {
  std::vector<PosCell> cells;
  cells.swap(redrawn_);
  return cells;
}

void CWndPosView::BeginPaintRows(QPainter& painter) {
  painter.save();
  if (hasFont_) painter.setFont(font_);
  textColour_ = palette().color(QPalette::ButtonText);
}

void CWndPosView::DrawRow(QPainter& painter, const QRect& rect, int row) {
  // Opaque, so that one cell can be drawn alone; the row's copy is taken under its lock.
  const QString text = QString::fromLatin1(rows_->Row(row).c_str());
  // The text starts at the left of the row and is as wide as the display's characters, not as the
  // window.
  const QRect textRect(rect.topLeft(), QSize(rows_->Width() * charWidth_, rect.height()));
  painter.save();
  painter.setClipRect(rect);
  painter.fillRect(rect, palette().color(QPalette::Button));
  painter.setPen(textColour_);
  // Each character is placed on its own column. Drawing the string whole could drift from the
  // columns CellRect assumes, as charWidth_ is rounded.
  for (int c = 0; c < text.size(); ++c) {
    const QRect cell(textRect.left() + c * charWidth_, textRect.top(), charWidth_, rect.height());
    painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop, text.mid(c, 1));
  }
  painter.restore();
}

void CWndPosView::EndPaintRows(QPainter& painter) { painter.restore(); }

// A left double click opens the goto command, or set position with Shift held. Other buttons go to
// the base.
void CWndPosView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return CWndListView::mouseDoubleClickEvent(event);
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  CommandToMainWindow(shift ? kCmdSetPosition : kCmdGotoPosition);
}

void CWndPosView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(QStringLiteral("Position Popup"), this);
  // Keeps the command id in the action itself, so one line after the menu closes can serve all
  // entries.
  const auto add = [](QMenu* into, const char* text, int id) {
    QAction* action = into->addAction(QString::fromUtf8(text));
    action->setData(id);
  };
  add(&menu, "&Inch", 32866);
  add(&menu, "&Metric", 32867);
  QMenu* systems = menu.addMenu(QStringLiteral("&Coordinate Systems"));
  add(systems, "&Setup...", 32790);
  add(systems, "Work &Coordinates", 32809);
  const char* users[] = {"G54 - User CS &1", "G55 - User CS &2", "G56 - User CS &3",
                         "G57 - User CS &4", "G58 - User CS &5", "G59 - User CS &6"};
  // The ids follow the order of the names: i = 2 is G56 and sends 32812.
  for (int i = 0; i < 6; ++i) add(systems, users[i], 32810 + i);
  menu.addSeparator();
  add(&menu, "Set Position...", kCmdSetPosition);
  add(&menu, "&Zero Position", 32785);
  add(&menu, "&Goto...", kCmdGotoPosition);
  menu.addSeparator();
  add(&menu, "&Dockable", 32881);
  add(&menu, "&Hide", 32868);
  // A dismissed menu gives null and sends nothing.
  if (QAction* chosen = menu.exec(event->globalPos())) CommandToMainWindow(chosen->data().toInt());
}

bool CWndPosView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), QString::fromStdString(ToolTipOf(kPosTipId)), this);
    vm::ui::SendMessage(MainWindowHandle(), kMsgSetMessageString, static_cast<vm::ui::WParam>(kPosTipId), 0);
    return true;
  }
  return CWndListView::event(event);
}

CWndPos::CWndPos(CMainFrame& frame) : CDockFloat(frame), frame_(frame) { RegisterPosStrings(); }

// Creates the view and its bar, and returns 0 if either fails. By then the poller may be running;
// deleting the view stops and joins it.
int CWndPos::CreateView() {
  CQOVA32App* app = CQOVA32App::Instance();
  // Twelve characters unless the machine's settings say otherwise, and also when there is no
  // application object.
  const int width = PosDisplayWidth(app != nullptr ? app->GetMachineInt("PosDispWidth", 12) : 12);
  auto* view = new CWndPosView(frame_.Core(), width, &frame_);
  if (view->CreatePosView() == 0 || CreateBar(view, kPosBarId, DockFloatState::kResizable) == 0) {
    delete view;
    return 0;
  }
  setWindowTitle(QString::fromUtf8(LoadResString(kIdsPosition)));
  view_ = view;
  // The frame may keep this callback longer than the view lives. The QPointer turns null when the
  // view is destroyed, and the call then does nothing.
  frame_.SetPositionDisplayStop([view = QPointer<CWndPosView>(view)](unsigned timeoutMs) {
    if (view != nullptr) view->StopPolling(timeoutMs);
  });
  return 1;
}
