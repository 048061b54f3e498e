/*
 * Shows the verify playback in a dockable window and links Qt to the model that does the work.
 * Commands from messages, the context menu and a double click meet in OnCommand, which calls the
 * model. The model's playback thread calls back into the view, so repaint requests are queued to
 * the view's own thread and the client size is kept in atomics. In paintEvent the player draws
 * through a borrowed painter, and the progress strip goes on top. A parent window and a dock frame
 * wrap the view, and each deletes what it made if creation fails.
 */
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/WorkerThreads.h"

#include "VELDMARK/shell/verify/VerifySetupSheet.h"
#include "VELDMARK/shell/verify/VerifyView.h"
#include "VerifyImageCanvas.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <iterator>

#include "VELDMARK/shell/MainFrame.h"
#include "platform/ui/Message.h"

namespace {

using veld::VerifyCanvas;
using veld::VerifyPen;
using veld::VerifyRect;

// The view constructed last, or null when there is none.
std::atomic<CVerifyView*> g_view{nullptr};

}  // namespace

// ---- CVerifyView -------------------------------------------------------------------------------

CVerifyView::CVerifyView(veld::CtlCore* core, QWidget* parent) : CDockFloatWnd(parent) {
  RegisterVerifyResources();
  // Qt no longer clears the background before painting, so paintEvent has to cover the whole area
  // on every path.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setToolTip(QString::fromStdString(ToolTipOf(kVerifyTipId)));
  // The folder is empty if it could not be made. The path then stays empty too, as a bare
  // VERIFY.NCP would point into the current directory.
  const std::filesystem::path folder = veld::VerifyRecordingFolder();
  model_ = std::make_unique<veld::VerifyViewModel>(
      core, *this, folder.empty() ? std::filesystem::path() : folder / "VERIFY.NCP");
  g_view.store(this);
  OnMessage(veld::kMsgRestartPlayback, [this](vm::ui::WParam, vm::ui::LParam) {
    // Cleared before the restart is carried out, so that a request made during it posts a new
    // message and is not swallowed.
    restartPosted_.store(false);
    model_->OnRestartPlayback();
    return vm::ui::LResult{0};
  });
  OnMessage(vm::ui::kMsgCommand, [this](vm::ui::WParam wParam, vm::ui::LParam) {
    // The id is the low 16 bits: 0x00010005 gives command 5. The answer is 1 if the id is one of
    // this view's.
    return static_cast<vm::ui::LResult>(OnCommand(static_cast<int>(wParam & 0xFFFF)) ? 1 : 0);
  });
  // Settings restored (0) or being saved (1), by the frame's broadcasts.
  const auto settings = [this](vm::ui::WParam wParam, vm::ui::LParam) {
    if (wParam != 0) {
      model_->SaveSettings();
      return vm::ui::LResult{0};
    }
    const int type = model_->m_Settings.PlayerType;
    model_->LoadSettings();
    const int wanted = model_->m_Settings.PlayerType;
    // LoadSettings has just overwritten the type, and SetPlayerType returns early when asked for
    // the type already in the settings. Putting the running type back lets it see the change and
    // build the other player.
    model_->m_Settings.PlayerType = type;
    if (wanted != type) {
      model_->SetPlayerType(wanted);
    } else {
      // SetPlayerType restarts by itself; with the type unchanged, the other loaded settings still
      // need a restart to reach the player.
      model_->Restart();
    }
    return vm::ui::LResult{0};
  };
  OnMessage(kMsgSettingsChanged, settings);
  OnMessage(kMsgLoadSaveSettings, settings);
}

CVerifyView::~CVerifyView() {
  // Joins the playback thread while the view is still whole, since that thread calls into it. The
  // model goes next, before the members it could reach through its window reference.
  model_->Destroy();
  model_.reset();
  CVerifyView* self = this;
  // Clears the pointer only if it still names this view, so a newer one stays registered.
  g_view.compare_exchange_strong(self, nullptr);
}

CVerifyView* CVerifyView::Instance() { return g_view.load(); }

bool CVerifyView::Create(veld::CtlCore* core, QWidget* parent, const QRect& rect) {
  (void)core;
  if (parent != nullptr) setParent(parent);
  setObjectName(QStringLiteral("view%1").arg(kVerifyViewId));
  setGeometry(rect);
  // Stored before the model starts its thread, which reads the width through ClientRect to work
  // out the progress.
  width_.store(rect.width());
  height_.store(rect.height());
  if (model_->m_pCore == nullptr) model_->m_pCore = core;
  // The event is the one the playback loop sets as it ends. Without an application object nothing
  // is registered and creation still goes on.
  return model_->Create([](std::shared_ptr<vm::sys::Event> ended) {
    if (CQOVA32App* app = CQOVA32App::Instance()) app->RegisterThread(veld::MakeEventWorkerHandle(std::move(ended)));
  });
}

// The result tells whether the id belongs to this view, not whether anything was done: a disabled
// command gives true and has no effect. A new command needs an entry in the table as well as a
// case in the switch.
bool CVerifyView::OnCommand(int id) {
  static constexpr int kCommands[] = {kCmdVerifySolid,    kCmdVerifyCenterline, kCmdVerifySetup,
                                      kCmdVerifyRedraw,   kCmdVerifyStopRedraw, kCmdVerifyReset,
                                      kCmdVerifyFaster,   kCmdVerifySlower,     kCmdVerifyTiltDown,
                                      kCmdVerifyTiltUp,   kCmdVerifyRotateCw,   kCmdVerifyRotateCcw,
                                      kCmdVerifyZoomIn,   kCmdVerifyZoomOut};
  if (std::find(std::begin(kCommands), std::end(kCommands), id) == std::end(kCommands)) return false;
  if (!CommandEnabled(id)) return true;
  switch (id) {
    case kCmdVerifySolid: model_->SetPlayerType(veld::kPlayerSolid); break;
    case kCmdVerifyCenterline: model_->SetPlayerType(veld::kPlayerCenterLine); break;
    case kCmdVerifySetup:
      veld::ShowVerifySettings(model_.get(), [this](veld::CDlgVerSetup& sheet) { return veld::RunVerifySetupSheet(sheet, this); });
      break;
    case kCmdVerifyRedraw: model_->Restart(); break;
    case kCmdVerifyStopRedraw: model_->StopRedraw(); break;
    case kCmdVerifyReset: model_->ResetSession(); break;
    case kCmdVerifyFaster: model_->ChangeSpeed(+1); break;
    case kCmdVerifySlower: model_->ChangeSpeed(-1); break;
    // The model subtracts both angles. Tilting down from 3 degrees stops at 0, while turning
    // clockwise from 2 degrees wraps to 357.
    case kCmdVerifyTiltDown: model_->Tilt(5, 0); break;
    case kCmdVerifyTiltUp: model_->Tilt(-5, 0); break;
    case kCmdVerifyRotateCw: model_->Tilt(0, 5); break;
    case kCmdVerifyRotateCcw: model_->Tilt(0, -5); break;
    // The two factors are inverses, so zooming in and out again returns to the same scale apart
    // from rounding.
    case kCmdVerifyZoomIn: model_->Zoom(1.1); break;
    case kCmdVerifyZoomOut: model_->Zoom(1 / 1.1); break;
    default: return false;
  }
  return true;
}

// Ids without a rule of their own are enabled, the menu's two bar commands among them. Both speed
// commands are off during a live run, and each is off at its end of the range.
bool CVerifyView::CommandEnabled(int id) const {
  if (id == kCmdVerifyFaster)
    return model_->CanChangeSpeed() && model_->m_Settings.SpeedIndex < veld::kSpeedIndexMax;
  if (id == kCmdVerifySlower) return model_->CanChangeSpeed() && model_->m_Settings.SpeedIndex > 0;
  return true;
}

bool CVerifyView::CommandChecked(int id) const {
  if (id == kCmdVerifySolid) return model_->m_Settings.PlayerType == veld::kPlayerSolid;
  if (id == kCmdVerifyCenterline) return model_->m_Settings.PlayerType == veld::kPlayerCenterLine;
  return false;
}

veld::VerifyRect CVerifyView::ClientRect() { return {0, 0, width_.load(), height_.load()}; }

std::unique_ptr<veld::VerifyCanvas> CVerifyView::CreateCanvas(int width, int height) {
  auto canvas = std::make_unique<veld::VerifyImageCanvas>([this] { return PaintTarget(); }, width, height);
  return canvas;
}

// Can be called from any thread: the rectangle is copied and update runs later on the view's
// thread. Qt drops the queued call if the view is destroyed first.
void CVerifyView::Invalidate(const veld::VerifyRect& rect) {
  const QRect area(rect.left, rect.top, rect.Width(), rect.Height());
  QMetaObject::invokeMethod(this, [this, area] { update(area); }, Qt::QueuedConnection);
}

void CVerifyView::PostRestart() {
  // Requests made while one is waiting are served by it.
  if (restartPosted_.exchange(true)) return;
  // If the post fails, no handler will run to clear the flag, and every later restart would be
  // taken as already waiting.
  if (!vm::ui::PostMessage(Handle(), veld::kMsgRestartPlayback)) restartPosted_.store(false);
}

// Asks for the strip alone. paintEvent still runs in full, but Qt clips its drawing to that area.
void CVerifyView::ProgressChanged() {
  QMetaObject::invokeMethod(this, [this] { update(0, 0, width(), veld::kVerifyStripHeight); },
                            Qt::QueuedConnection);
}

void CVerifyView::PaintStrip(QPainter& painter) {
  const int w = width();
  const QColor strip = veld::QColorOfRef(veld::kVerifyStripColor);
  // Negative means no playback is under way. Halfway through a recording in a view 320 wide, the
  // model gives 0.5 * 318 + 1 = 160: columns 0 to 159 turn black, 160 keeps what the player drew,
  // and the strip colour runs from 161.
  const int filled = model_->Progress().filled;
  if (filled < 0) {
    painter.fillRect(0, 0, w, veld::kVerifyStripHeight, strip);
    return;
  }
  // The value may date from a wider window, so it is cut to the present width.
  painter.fillRect(0, 0, std::min(filled, w), veld::kVerifyStripHeight, Qt::black);
  if (filled + 1 < w) painter.fillRect(filled + 1, 0, w - filled - 1, veld::kVerifyStripHeight, strip);
}

void CVerifyView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!isVisible() || model_->m_pPlayer == nullptr) {
    painter.fillRect(rect(), veld::QColorOfRef(veld::CCenterLinePlayer::kBackground));
    return;
  }
  paintTarget_ = &painter;
  model_->m_pPlayer->Paint();
  paintTarget_ = nullptr;
  // Drawn after the player, whose picture would otherwise cover it.
  PaintStrip(painter);
}

void CVerifyView::resizeEvent(QResizeEvent* event) {
  CDockFloatWnd::resizeEvent(event);
  // Stored before OnSize, so that the model already finds the new size in ClientRect.
  width_.store(width());
  height_.store(height());
  model_->OnSize(width(), height());
}

void CVerifyView::showEvent(QShowEvent* event) {
  CDockFloatWnd::showEvent(event);
  // A session reset asked for while the view was hidden is held back in the model and carried out
  // here.
  model_->OnShowWindow(true);
}

void CVerifyView::hideEvent(QHideEvent* event) {
  CDockFloatWnd::hideEvent(event);
  model_->OnShowWindow(false);
}

void CVerifyView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  auto add = [&](int id, const char* text) {
    QAction* action = menu.addAction(QString::fromUtf8(text));
    action->setData(id);
    action->setEnabled(CommandEnabled(id));
    if (id == kCmdVerifySolid || id == kCmdVerifyCenterline) {
      action->setCheckable(true);
      action->setChecked(CommandChecked(id));
    }
    return action;
  };
  add(kCmdVerifySolid, "&Solid");
  add(kCmdVerifyCenterline, "&Centerline");
  add(kCmdVerifySetup, "Set&up...");
  menu.addSeparator();
  add(kCmdVerifyRedraw, "Re&draw");
  add(kCmdVerifyStopRedraw, "S&top Redraw");
  add(kCmdVerifyReset, "&Reset");
  menu.addSeparator();
  add(kCmdBarDockable, "&Dockable");
  add(kCmdBarHide, "&Hide");
  // Blocks until the menu closes and gives null when it is dismissed without a choice.
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == nullptr) return;
  const int id = chosen->data().toInt();
  CDockFloat* bar = Bar();
  // The two bar commands are dealt with here because OnCommand does not know their ids.
  if (id == kCmdBarHide) {
    if (bar != nullptr) bar->ShowBar(false);
  } else if (id == kCmdBarDockable) {
    if (bar != nullptr) {
      if (bar->IsDockable()) {
        bar->MakeFree(false);
      } else {
        bar->MakeDockable(false);
      }
    }
  } else {
    // Checks again whether the command is enabled, as the run may have changed while the menu was
    // open.
    OnCommand(id);
  }
}

void CVerifyView::mouseDoubleClickEvent(QMouseEvent*) { OnCommand(kCmdVerifySetup); }

// Renders through paintEvent, so the picture includes the strip, and a hidden view gives only the
// background colour.
QImage CVerifyView::Picture() { return grab().toImage(); }

// ---- CVerifyViewParent, CVerifyFrame -----------------------------------------------------------

CVerifyViewParent::CVerifyViewParent(veld::CtlCore* core, QWidget* parent)
    : CWndBtnBarChild(parent), core_(core) {}

QWidget* CVerifyViewParent::CreateContent(const QRect& area) {
  auto* view = new CVerifyView(core_, this);
  // A view that failed to start is deleted at once and view_ stays as it was; on success the Qt
  // parent owns it.
  if (!view->Create(core_, this, area)) {
    delete view;
    return nullptr;
  }
  view_ = view;
  return view;
}

CVerifyFrame::CVerifyFrame(CMainFrame& frame) : CDockFloat(frame), frame_(frame) { RegisterVerifyResources(); }

int CVerifyFrame::Create() {
  auto* parent = new CVerifyViewParent(frame_.Core(), &frame_);
  // Large enough to show a stock; the layout the operator leaves is kept with the frame's.
  parent->setGeometry(0, 0, 320, 260);
  parent->setObjectName(QStringLiteral("view%1").arg(kVerifyViewId));
  // The bar is attempted only once the parent has its content. If either step fails the parent is
  // deleted, its view with it, and parent_ is not set.
  if (!parent->Create() || CreateBar(parent, kVerifyBarId, 0) == 0) {
    delete parent;
    return 0;
  }
  parent->LoadButtons(kVerifyToolBar);
  parent_ = parent;
  setWindowTitle(QString::fromUtf8(LoadResString(veld::kStrVerifyTitle)));
  return 1;
}
