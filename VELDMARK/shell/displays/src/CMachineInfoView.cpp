// The core's headers come before the toolkit's: the toolkit's keyword macros would change them.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/widgets/InfoManager.h"
#include "VELDMARK/shell/MainFrame.h"

#include "VELDMARK/shell/displays/CMachineInfoView.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// The model's redraw callback posts this message to the view's own window, and RedrawPending
// answers it.
constexpr vm::ui::MessageId kMsgInfoCells = vm::ui::kMsgUser + 0x3F1;
// Indexed by cell, left to right and top to bottom. The ids aren't in numeric order: cell 5, the
// coordinate system, has 32843, while cells 6 and 7 have 32840 and 32841.
constexpr int kTipIds[kInfoCells] = {32835, 32836, 32837, 32838, 32839, 32843, 32840, 32841};
constexpr int kTimeRow = 4;
constexpr int kLinesRow = 5;

void CommandToMainWindow(int id) {
  vm::ui::SendMessage(MainWindowHandle(), vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(id), 0);
}

// The light lines come second, so the bottom left and top right corners, which both pairs share,
// end up light.
void DrawSunken(QPainter& painter, const QRect& r, const QColor& shadow, const QColor& light) {
  painter.setPen(shadow);
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(light);
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

// Built once, on the first call, and kept for the life of the program, so a bad label string
// brings up its message box at most once. Labels that the string lacks stay empty and the window
// still works.
const std::array<std::string, kInfoCells>& MachineInfoLabels() {
  static const std::array<std::string, kInfoCells> labels = [] {
    // Registered before the lookup below, which would otherwise depend on somebody else having
    // done it.
    RegisterMachineInfoStrings();
    std::array<std::string, kInfoCells> split;
    const char* text = FindResString(kIdsMachineInfoLabels);
    if (!SplitMachineInfoLabels(text != nullptr ? text : "Tool,TDiam,Feed,Spindle,Pass,Coord,Block,of", split)) {
      veld::MessageBoxRequest request;
      request.text = "Invalid MachineInfo Desc Rsrc";
      veld::GetUiPort().MessageBox(request);
    }
    return split;
  }();
  return labels;
}

CMachineInfoView::CMachineInfoView(veld::CtlCore* core, QWidget* parent)
    : CWndListView(6, LVW_NOERASE, parent), core_(core), pending_(std::make_shared<std::atomic<std::uint32_t>>(0)) {
  // Five single rows and one of three units, 8 units in all. The count must match the 6 rows given
  // to the base, and the last two rows must stay at kTimeRow and kLinesRow.
  SetRowHeights({1, 1, 1, 1, 1, 3});
  const vm::ui::WindowHandle self = Handle();
  // The callback holds the window handle and its own share of the pending mask, not the view, so
  // it can run on another thread. Each cell is one bit: if cell 2 changes, the mask goes from 0 to
  // 4 and a message is posted; if cell 3 follows, the mask becomes 12 and nothing more is posted.
  model_.SetRedraw([self, pending = pending_](int cell) {
    // The window is told once for all the cells that wait.
    if (pending->fetch_or(1u << cell) == 0) vm::ui::PostMessage(self, kMsgInfoCells);
  });
  OnMessage(kMsgInfoCells, [this](vm::ui::WParam, vm::ui::LParam) {
    RedrawPending();
    return vm::ui::LResult{0};
  });
}

// The manager holds a pointer to model_, a member of this view, so the model must be taken off its
// list before the members are destroyed.
CMachineInfoView::~CMachineInfoView() {
  if (manager_ != nullptr) manager_->RemoveDisplay(&model_);
}

// The manager must outlive the view, whose destructor calls it again.
void CMachineInfoView::Register(CInfoManager& manager) {
  manager_ = &manager;
  manager.AddDisplay(core_, &model_);
}

void CMachineInfoView::RedrawPending() {
  // Emptied before the visibility test: if bits stayed set while the window is hidden, the
  // callback would find a mask that isn't zero and would post no further message. The dropped bits
  // do no harm, as showing the window paints it whole.
  const std::uint32_t cells = pending_->exchange(0);
  if (!isVisible()) return;
  for (int cell = 0; cell <= kInfoLinesCell; ++cell) {
    if ((cells & (1u << cell)) != 0) update(CellRect(cell));
  }
}

// Multiplies before dividing, so the rounding doesn't add up across the columns: a width of 241
// gives starts at 0, 60, 120 and 180, and column 4 gives 241, the full width.
int CMachineInfoView::ColumnStart(int column) const { return width() * column / 4; }

// Columns run label, value, label, value, so values sit in columns 1 and 3. With a width of 240,
// cell 4 is in row 2 from x 60 to 119, and cell 5 is in the same row from x 180 to the row's right
// edge.
QRect CMachineInfoView::CellRect(int cell) const {
  if (cell == kInfoTimeCell) return GetRowRect(kTimeRow);
  if (cell == kInfoLinesCell) return GetRowRect(kLinesRow);
  const QRect row = GetRowRect(cell / 2);
  const int column = cell % 2 == 0 ? 1 : 3;
  const int right = column == 3 ? row.right() : ColumnStart(column + 1) - 1;
  return QRect(QPoint(ColumnStart(column), row.top()), QPoint(right, row.bottom()));
}

// Label and value share a tip, since each half of a row counts as one cell. Points on the border
// or in the two-pixel gaps between rows fall through to the tip of the whole window.
int CMachineInfoView::TipIdAt(const QPoint& point) const {
  for (int row = 0; row < kTimeRow; ++row) {
    if (GetRowRect(row).contains(point)) return kTipIds[2 * row + (point.x() >= ColumnStart(2) ? 1 : 0)];
  }
  if (GetRowRect(kTimeRow).contains(point)) return 32844;
  if (GetRowRect(kLinesRow).contains(point)) return 32842;
  return 32850;
}

void CMachineInfoView::resizeEvent(QResizeEvent* event) {
  // The base works out the new line height, which the font size below depends on.
  CWndListView::resizeEvent(event);
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(QFont::Normal);
  font_ = FontForCellHeight(font, Rows().LineHeight() - 4);
  update();
}

void CMachineInfoView::paintEvent(QPaintEvent* event) {
  if (!isVisible()) return;
  {
    // Everything outside the program lines takes the face colour first.
    QPainter painter(this);
    QRegion outside(rect());
    // DrawRow fills the background of the program lines itself, slot by slot, so they are left out
    // here. The base erases nothing, because the view was made with LVW_NOERASE.
    outside -= GetRowRect(kLinesRow);
    painter.setClipRegion(outside);
    painter.fillRect(rect(), palette().color(QPalette::Button));
  }
  // The painter above has ended with its block. Qt allows one active painter on a widget, and the
  // base opens its own.
  CWndListView::paintEvent(event);
}

// Takes the colours, the running state and the program lines once per paint, so that all rows
// drawn in it agree. The save is matched by the restore in EndPaintRows.
void CMachineInfoView::BeginPaintRows(QPainter& painter) {
  painter.save();
  painter.setFont(font_);
  text_ = palette().color(QPalette::ButtonText);
  light_ = palette().color(QPalette::Light);
  shadow_ = palette().color(QPalette::Dark);
  running_ = core_ != nullptr && (veld::ctl_status(core_) & veld::kStRunning) != 0;
  const int count = core_ != nullptr && core_->textSource != nullptr ? veld::TextSource_GetLineCount(core_->textSource) : 0;
  drawnLines_ = model_.BuildProgramLines(running_, count, [this](int index) {
    // The line is copied into a string before this buffer goes out of scope.
    char buffer[veld::kTextSourceLineMax + 1];
    return std::string(veld::TextSource_GetLine(core_->textSource, index, buffer));
  });
}

void CMachineInfoView::DrawRow(QPainter& painter, const QRect& rect, int row) {
  painter.save();
  painter.setClipRect(rect);
  if (row < kTimeRow) {
    const auto& labels = MachineInfoLabels();
    for (int half = 0; half < 2; ++half) {
      // Row 3 holds cells 6 and 7, the block and the line count, so that the label "of" stands
      // between the two numbers.
      const int cell = 2 * row + half;
      const int labelStart = ColumnStart(2 * half);
      painter.setPen(text_);
      painter.drawText(QRect(labelStart + 3, rect.top(), ColumnStart(2 * half + 1) - labelStart - 3, rect.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(labels[static_cast<size_t>(cell)]));
      const QRect value = CellRect(cell);
      DrawSunken(painter, value.adjusted(0, 0, -1, 0), shadow_, light_);
      painter.setPen(text_);
      painter.drawText(value.adjusted(3, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(model_.Value(cell)));
    }
  } else if (row == kTimeRow) {
    painter.setPen(text_);
    painter.drawText(rect, Qt::AlignCenter, QString::fromStdString(model_.TimeText()));
  } else {
    const int line = Rows().LineHeight();
    for (int slot = 0; slot < kInfoLineSlots; ++slot) {
      const QRect r(rect.left(), rect.top() + slot * line, rect.width(), line);
      // Slot 1 holds the current line, because the model asks for the line before it in slot 0. It
      // turns white while a program runs.
      painter.fillRect(r, slot == 1 && running_ ? QColor(Qt::white) : palette().color(QPalette::Button));
      painter.setPen(text_);
      painter.drawText(r.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(drawnLines_[static_cast<size_t>(slot)]));
    }
  }
  painter.restore();
}

void CMachineInfoView::EndPaintRows(QPainter& painter) { painter.restore(); }

void CMachineInfoView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(QStringLiteral("Info"), this);
  QAction* dockable = menu.addAction(QStringLiteral("&Dockable"));
  QAction* hide = menu.addAction(QStringLiteral("&Hide"));
  // Gives null when the menu is dismissed, which matches neither action, so no command is sent.
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == dockable) CommandToMainWindow(32885);
  if (chosen == hide) CommandToMainWindow(32874);
}

bool CMachineInfoView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int id = TipIdAt(help->pos());
    QToolTip::showText(help->globalPos(), QString::fromStdString(ToolTipOf(id)), this);
    // The same id also goes to the main window, so its message text follows the tip.
    vm::ui::SendMessage(MainWindowHandle(), kMsgSetMessageString, static_cast<vm::ui::WParam>(id), 0);
    return true;
  }
  return CWndListView::event(event);
}

CMachineInfoBar::CMachineInfoBar(CMainFrame& frame) : CDockFloat(frame), frame_(frame) { RegisterMachineInfoStrings(); }

// Returns 1 on success and 0 on failure. Until CreateBar has succeeded the view belongs to this
// method, which deletes it on each failing path.
int CMachineInfoBar::CreateInfoBar(CInfoManager& manager) {
  // Builds the labels now, so that a complaint about them comes before the window exists and not
  // in the middle of a paint.
  MachineInfoLabels();
  auto* view = new CMachineInfoView(frame_.Core(), &frame_);
  if (view->Create(kIdsMachineInfoCaption, QRect(0, 0, 240, 180)) == 0) {
    delete view;
    return 0;
  }
  view->Register(manager);
  if (CreateBar(view, kMachineInfoBarId, DockFloatState::kResizable) == 0) {
    // The view is already registered here; its destructor takes the model off the manager again.
    delete view;
    return 0;
  }
  setWindowTitle(QString::fromUtf8(LoadResString(kIdsMachineInfoBar)));
  view_ = view;
  return 1;
}
