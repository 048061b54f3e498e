// The tool bar's station button and its palette.
#include "VELDMARK/tooling/atcdlg/ui/AtcPopDownButton.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolBar>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/atcdlg/AtcDialogs.h"
#include "VELDMARK/tooling/atcdlg/ui/AtcWindows.h"
#include "platform/ui/Drawing.h"

namespace veld {

namespace pop_down_detail {

// The palette's geometry is built from this font's height and the caption is painted with the same
// font, so a change here moves both together. The size is in pixels, not points, so it does not
// follow the screen's resolution.
QFont CellFont() {
  QFont font = QApplication::font();
  font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
  font.setPixelSize(9);
  return font;
}

// Goes by width and height because a PaletteRect's right and bottom lie one past the last pixel,
// while QRect's own right() and bottom() are the last pixel.
QRect ToQRect(const PaletteRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// Shadow on the upper left and highlight on the lower right look pressed in; the raised frames
// below pass the two colours the other way round.
void Sunken(QPainter& painter, const QRect& rect, const vm::ui::DrawColors& colors) {
  vm::ui::Draw3dRect(painter, rect, colors.buttonShadow, colors.buttonHighlight);
}

}  // namespace pop_down_detail

using namespace pop_down_detail;

// ---- palette ------------------------------------------------------------------------------------

CPopupPalette::CPopupPalette(CATCPopDownButton& owner, int stations, int highlight)
    : QWidget(owner.window(), Qt::Popup | Qt::FramelessWindowHint),
      m_nHighlight(highlight),
      m_owner(owner),
      m_geometry(stations, QFontMetrics(CellFont()).height()) {
  setObjectName(QString::fromUtf8(kPaletteWindowName));
  // The palette frees itself after closing, so the button must drop its pointer in the choice and
  // no-choice callbacks.
  setAttribute(Qt::WA_DeleteOnClose);
  // Without tracking, moves would arrive only while a mouse button is down and the hover would not
  // follow the pointer.
  setMouseTracking(true);
  setFixedSize(m_geometry.Width(), m_geometry.Height());
}

void CPopupPalette::SetCaption(const std::string& caption) {
  m_strCaption = caption;
  update(ToQRect(m_geometry.CaptionArea()));
}

// Stations count from 0 here and a negative value means none; the owner counts items from 1.
// Station 2 is reported as item 3, and none (-1) as item 0. The whole palette is repainted because
// both the old and the new cell change.
void CPopupPalette::SetHover(int station) {
  if (station == m_nHover) return;
  m_nHover = station;
  update();
  m_owner.OnPaletteHover(station + 1);
}

// Ends the palette and reports to the owner once. The flag is set before close(), since closing
// raises closeEvent and can take the focus, and both would otherwise report a second time.
void CPopupPalette::ClosePalette(bool choice) {
  if (m_bClosing) return;
  m_bClosing = true;
  const int hover = m_nHover;
  close();
  if (choice) {
    m_owner.OnPaletteChoice(hover);
  } else {
    m_owner.OnPaletteNoChoice();
  }
}

void CPopupPalette::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  const vm::ui::DrawColors colors = vm::ui::SystemDrawColors();
  painter.fillRect(rect(), colors.buttonFace);
  vm::ui::Draw3dRect(painter, rect(), colors.buttonHighlight, colors.buttonShadow);
  const int cells = m_geometry.Rows() * m_geometry.Columns();
  for (int i = 0; i < cells; ++i) {
    // The grid is a full rectangle and can have more cells than stations: with 5 stations on a 2
    // by 3 grid, the sixth place stays blank.
    if (i >= m_geometry.Count()) continue;
    const QRect cell = ToQRect(m_geometry.Cell(i));
    Sunken(painter, cell, colors);
    const QRect inner = ToQRect(m_geometry.Inner(i));
    QColor face = colors.buttonFace;
    // The station in the spindle gets the inverted face colour, for example 240 becomes 15.
    if (i == m_nHighlight) face = QColor(255 - face.red(), 255 - face.green(), 255 - face.blue());
    painter.fillRect(inner, face);
    const int tool = m_owner.OnPaletteAskTool(i + 1);
    DrawChangerCell(painter, inner, tool != 0 ? kAtcCellTool : kAtcCellEmpty, tool);
    if (i == m_nHover) {
      // Drawing white with exclusive-or inverts the finished cell, picture and number included.
      // The normal mode must be back before the next cell is painted.
      painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      painter.fillRect(cell, Qt::white);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
  }
  const QRect caption = ToQRect(m_geometry.CaptionArea());
  const QRect frame = caption.adjusted(PaletteGeometry::kMargin, PaletteGeometry::kMargin, -PaletteGeometry::kMargin,
                                       -PaletteGeometry::kMargin);
  Sunken(painter, frame, colors);
  painter.fillRect(frame.adjusted(1, 1, -1, -1), colors.buttonFace);
  painter.setFont(CellFont());
  painter.setPen(colors.buttonText);
  const QString text = QString::fromStdString(m_strCaption);
  const int flags = text.contains(QLatin1Char('\n')) ? (Qt::AlignCenter | Qt::TextWordWrap) : Qt::AlignCenter;
  painter.drawText(frame, flags, text);
}

void CPopupPalette::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  SetHover(m_geometry.HitTest(p.x(), p.y(), m_nHover));
}

// Any release ends the palette; it counts as a choice only inside the palette and over a station.
void CPopupPalette::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  ClosePalette(rect().contains(p) && m_nHover >= 0);
}

// A press inside does nothing yet, as the choice is made on release.
void CPopupPalette::mousePressEvent(QMouseEvent* event) {
  if (!rect().contains(event->position().toPoint())) ClosePalette(false);
}

void CPopupPalette::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) ClosePalette(false);
}

void CPopupPalette::closeEvent(QCloseEvent* event) {
  // The toolkit closes a pop-up by itself on a click outside it: that is a close without a choice.
  if (!m_bClosing) {
    m_bClosing = true;
    m_owner.OnPaletteNoChoice();
  }
  QWidget::closeEvent(event);
}

// Losing the focus counts as closing without a choice, which is why ShowPalette gives the palette
// the focus explicitly.
void CPopupPalette::focusOutEvent(QFocusEvent* event) {
  (void)event;
  ClosePalette(false);
}

// ---- button -------------------------------------------------------------------------------------

CATCPopDownButton::CATCPopDownButton(CtlCore* core, std::function<void(int)> runCommand, QWidget* parent)
    : vm::ui::OwnerDrawButton(parent), CInfoDisplay(0xFFFFFFFFu), m_pCore(core), m_runCommand(std::move(runCommand)) {
  setObjectName(QStringLiteral("toolChangerButton"));
  SetPreferredSize(QSize(kAtcCellWidth + 8, kAtcCellHeight + 4));
}

// The palette holds a reference to this button and the manager a pointer to it, so both ties are
// cut before the button goes. The manager must therefore outlive the button.
CATCPopDownButton::~CATCPopDownButton() {
  if (m_pPalette != nullptr) delete m_pPalette.data();
  if (m_pManager != nullptr) m_pManager->RemoveDisplay(this);
}

// Puts the button where the command's action stands, found by command id or by the object name
// "tool"; if several match, the last one wins. Without a match the button goes to the end of the
// bar.
int CATCPopDownButton::PlaceOnToolBar(QToolBar* bar, int commandId) {
  QAction* placeholder = nullptr;
  for (QAction* action : bar->actions()) {
    if (action->data().toInt() == commandId || action->objectName() == QStringLiteral("tool")) placeholder = action;
  }
  QAction* widgetAction = placeholder != nullptr ? bar->insertWidget(placeholder, this) : bar->addWidget(this);
  widgetAction->setObjectName(QStringLiteral("toolChangerButton"));
  if (placeholder != nullptr) {
    setToolTip(placeholder->toolTip());
    setEnabled(placeholder->isEnabled());
    // Keeps the button enabled exactly when the hidden action is. With this as the context object
    // the connection ends with the button.
    QObject::connect(placeholder, &QAction::changed, this, [this, placeholder] { setEnabled(placeholder->isEnabled()); });
    // The command keeps its action (its state comes from the frame's updates); the bar shows the
    // button in its place.
    bar->removeAction(placeholder);
  }
  return 1;
}

void CATCPopDownButton::Register(CInfoManager& manager) {
  m_pManager = &manager;
  manager.AddDisplay(m_pCore, this);
}

void CATCPopDownButton::EnterMode(CtlCore* core, int mode) {
  (void)core;
  m_nMode = mode;
}

void CATCPopDownButton::LeaveMode(CtlCore* core, int oldMode) {
  (void)core;
  (void)oldMode;
}

// Ignores the tool passed in and asks the changer instead. The stored item counts from 1, so a
// current value of 2 becomes item 3, and 0 stands for no changer.
void CATCPopDownButton::ToolChanged(int tool) {
  (void)tool;
  const CATC* atc = m_pCore != nullptr ? m_pCore->atc : nullptr;
  m_nSpindleItem = atc != nullptr ? atc->GetCurrentTool() + 1 : 0;
  update();
}

int CATCPopDownButton::OnPaletteAskTool(int item) const {
  return PaletteStationTool(m_pCore != nullptr ? m_pCore->atc : nullptr, item);
}

void CATCPopDownButton::DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState& state) {
  const vm::ui::DrawColors colors = vm::ui::SystemDrawColors();
  painter.fillRect(rect, colors.buttonFace);
  // Looks pressed as long as the palette is open, not just while the mouse button is down; the
  // picture then moves one pixel right and down.
  const bool pressed = m_bPressed || state.pressed;
  if (pressed) {
    vm::ui::Draw3dRect(painter, rect, colors.buttonShadow, colors.buttonHighlight);
  } else if (state.hover) {
    vm::ui::Draw3dRect(painter, rect, colors.buttonHighlight, colors.buttonShadow);
  }
  const int tool = OnPaletteAskTool(m_nSpindleItem);
  DrawChangerCell(painter, pressed ? rect.translated(1, 1) : rect, tool != 0 ? kAtcCellButtonTool : kAtcCellButtonEmpty,
                  tool);
}

void CATCPopDownButton::ShowPalette() {
  const int stations = m_pCore != nullptr && m_pCore->atc != nullptr ? m_pCore->atc->StationCount() : 0;
  // Back to counting from 0: with no spindle item this passes -1, which matches no cell.
  auto* palette = new CPopupPalette(*this, stations, m_nSpindleItem - 1);
  const QPoint topLeft = mapToGlobal(QPoint(0, 0));
  const PaletteRect button{topLeft.x(), topLeft.y(), topLeft.x() + width(), topLeft.y() + height()};
  // Used when the toolkit reports no screen at all.
  QRect desktop(0, 0, 1024, 768);
  if (QScreen* screen = QGuiApplication::screenAt(topLeft)) desktop = screen->availableGeometry();
  else if (QScreen* primary = QGuiApplication::primaryScreen()) desktop = primary->availableGeometry();
  // QRect's right() and bottom() are the last pixel, so 1 is added for the exclusive edge: a
  // desktop 1024 wide from 0 has right() 1023 and is passed as 1024.
  const PaletteRect placed = PlacePalette(button, palette->Geometry().Width(), palette->Geometry().Height(),
                                          {desktop.left(), desktop.top(), desktop.right() + 1, desktop.bottom() + 1});
  palette->move(placed.left, placed.top);
  m_pPalette = palette;
  palette->show();
  palette->setFocus();
  palette->SetCaption("Cancel");
}

// Opens the palette, or closes an open one without a choice.
void CATCPopDownButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (m_pPalette != nullptr) {
    m_pPalette->ClosePalette(false);
    return;
  }
  ShowPalette();
  m_bTracking = true;
  m_bInside = true;
  m_bPressed = true;
  update();
}

// The second press of a fast pair arrives as a double click; handled as a press, it closes the
// palette the first one opened.
void CATCPopDownButton::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CATCPopDownButton::mouseMoveEvent(QMouseEvent* event) {
  if (!m_bTracking) return;
  m_bInside = rect().contains(event->position().toPoint());
}

// Does not raise the button: m_bPressed stays set until the palette reports back. The focus goes
// to the palette so that Escape keeps working.
void CATCPopDownButton::mouseReleaseEvent(QMouseEvent* event) {
  (void)event;
  m_bTracking = false;
  m_bInside = false;
  if (m_pPalette != nullptr) m_pPalette->setFocus();
}

// The button is back at rest before the command runs. The station is checked against the changer's
// count at this moment, and its index from 0 is added to the command base: station 2 sends
// kCmdInsertStationTool + 2.
void CATCPopDownButton::OnPaletteChoice(int station) {
  m_pPalette = nullptr;
  m_bPressed = false;
  update();
  const int stations = m_pCore != nullptr && m_pCore->atc != nullptr ? m_pCore->atc->StationCount() : 0;
  if (station >= 0 && station < stations && m_runCommand) m_runCommand(kCmdInsertStationTool + station);
}

void CATCPopDownButton::OnPaletteNoChoice() {
  m_pPalette = nullptr;
  m_bPressed = false;
  update();
}

void CATCPopDownButton::OnPaletteHover(int item) {
  // Hover reports can come only to an open palette; units equal to 1 selects the metric caption.
  if (m_pPalette == nullptr) return;
  const bool metric = m_pCore != nullptr && m_pCore->units == 1;
  m_pPalette->SetCaption(PaletteCaption(m_pCore != nullptr ? m_pCore->atc : nullptr, item, m_nSpindleItem, metric));
}

}  // namespace veld
