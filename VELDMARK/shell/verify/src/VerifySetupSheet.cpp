/*
 * Builds the widgets of a three-page setup window and ties them to page objects that hold the
 * logic. Each page's widgets are laid out together with a preview group, handed to the window, and
 * then registered under their control ids. Clicks, scrolls and edits travel to the page as ids and
 * positions, while view changes come back through a listener that moves the two bars and repaints
 * the preview. A preview button paints only while the preview player names it as host. The window
 * runs modally and its result says whether it was closed with OK.
 */
#include "VELDMARK/shell/verify/VerifySetupSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "VerifyImageCanvas.h"
#include "common/machines/SmartEditWidget.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/PropertySheet.h"

namespace veld {

namespace {

// ---- The preview button --------------------------------------------------------------------

VerifyScroll ScrollOf(int action) {
  // The default mainly serves SliderMove, which Qt sends for a dragged thumb or the wheel.
  // SliderNoAction would land there too, so MakeBar drops it before calling.
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return VerifyScroll::LineUp;
    case QAbstractSlider::SliderSingleStepAdd: return VerifyScroll::LineDown;
    case QAbstractSlider::SliderPageStepSub: return VerifyScroll::PageUp;
    case QAbstractSlider::SliderPageStepAdd: return VerifyScroll::PageDown;
    case QAbstractSlider::SliderToMinimum: return VerifyScroll::Top;
    case QAbstractSlider::SliderToMaximum: return VerifyScroll::Bottom;
    default: return VerifyScroll::Thumb;
  }
}

// The range includes both ends, so a most of 359 gives 360 positions. The handler keeps a
// reference to the page, which therefore has to outlive the bar.
QScrollBar* MakeBar(CPropVerifyBase& page, int id, Qt::Orientation orientation, int most) {
  auto* bar = new QScrollBar(orientation);
  bar->setRange(0, most);
  bar->setSingleStep(1);
  bar->setPageStep(10);
  vm::ui::SetControlId(bar, id);
  // Qt emits actionTriggered after moving the slider position but before changing the value. With
  // the bar at 50, a page step down reports 60 from sliderPosition() while value() still says 50,
  // so the position is the one to pass on.
  QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [&page, bar, id](int action) {
    if (action == QAbstractSlider::SliderNoAction) return;
    page.OnScroll(id, ScrollOf(action), bar->sliderPosition());
  });
  return bar;
}

// The "Preview" group at the page's lower right: the button between its two bars.
QGroupBox* MakePreview(CPropVerifyBase& page) {
  auto* group = new QGroupBox(QStringLiteral("Preview"));
  auto* grid = new QGridLayout(group);
  auto* button = new CVerPreviewButton(page, group);
  QScrollBar* tilt = MakeBar(page, kIdVerifyTiltBar, Qt::Vertical, 180);
  QScrollBar* rotate = MakeBar(page, kIdVerifyRotateBar, Qt::Horizontal, 359);
  grid->addWidget(button, 0, 0);
  grid->addWidget(tilt, 0, 1);
  grid->addWidget(rotate, 1, 0);
  page.SetPreviewHost(button);
  page.SetViewListener([&page, button, tilt, rotate] {
    // The page is the source of these positions, so the bars take them without emitting
    // valueChanged. Blocking stops signals only: the bars still redraw, and the guards let go when
    // the listener returns.
    const QSignalBlocker holdTilt(tilt);
    const QSignalBlocker holdRotate(rotate);
    tilt->setValue(page.TiltPosition());
    rotate->setValue(page.RotatePosition());
    button->update();
  });
  return group;
}

// Stores one id in two places, the page's table and the widget itself. Doing both here keeps the
// two from drifting apart.
void Bind(vm::ui::WidgetControls& controls, int id, QWidget* widget) {
  controls.Bind(id, widget);
  vm::ui::SetControlId(widget, id);
}

// Qt raises clicked when a button is pressed, not when setChecked is called, so loading a stored
// state into a radio button or check box does not run OnCommand.
void BindCommand(vm::ui::WidgetControls& controls, CPropVerifyBase& page, int id, QAbstractButton* button) {
  Bind(controls, id, button);
  QObject::connect(button, &QAbstractButton::clicked, button, [&page, id] { page.OnCommand(id); });
}

// A page: its own controls at the left, the preview at the lower right.
QWidget* PageWidget(QWidget* controls, QGroupBox* preview) {
  // The layouts make this widget the parent of everything placed in them, so deleting it deletes
  // the whole page. It has no parent itself until the caller gives it one.
  auto* widget = new QWidget;
  auto* layout = new QHBoxLayout(widget);
  layout->addWidget(controls, 1);
  auto* right = new QVBoxLayout;
  // The stretch above the preview takes the spare height and holds the group at the bottom.
  right->addStretch(1);
  right->addWidget(preview);
  layout->addLayout(right);
  return widget;
}

void AddViewPage(vm::ui::PropertySheet& window, CPropVerView& page) {
  auto* left = new QWidget;
  auto* column = new QVBoxLayout(left);
  auto* style = new QGroupBox(QStringLiteral("Style"));
  // Both radio buttons end up with the same parent, the Style group, which is what makes Qt switch
  // one off when the other is chosen.
  auto* solid = new QRadioButton(QStringLiteral("&Solid"));
  auto* cline = new QRadioButton(QStringLiteral("&Centerline"));
  auto* styleLayout = new QVBoxLayout(style);
  styleLayout->addWidget(solid);
  styleLayout->addWidget(cline);
  auto* zoom = new QGroupBox(QStringLiteral("Zoom"));
  auto* zoomIn = new QPushButton(QStringLiteral("&+"));
  auto* zoomOut = new QPushButton(QStringLiteral("&-"));
  auto* all = new QPushButton(QStringLiteral("&All"));
  auto* zoomLayout = new QHBoxLayout(zoom);
  for (QPushButton* b : {zoomIn, zoomOut, all}) zoomLayout->addWidget(b);
  auto* views = new QGroupBox(QStringLiteral("Views"));
  auto* top = new QPushButton(QStringLiteral("&Top"));
  auto* front = new QPushButton(QStringLiteral("&Front"));
  auto* iso = new QPushButton(QStringLiteral("&Isometric"));
  auto* viewsLayout = new QVBoxLayout(views);
  for (QPushButton* b : {top, front, iso}) viewsLayout->addWidget(b);
  auto* note = new QLabel(QStringLiteral(
      "The Preview represents the Centerline view.  The Solid view is unaffected by the zoom amount and may differ "
      "slightly from the preview."));
  note->setWordWrap(true);
  for (QWidget* w : {static_cast<QWidget*>(style), static_cast<QWidget*>(zoom), static_cast<QWidget*>(views),
                     static_cast<QWidget*>(note)})
    column->addWidget(w);
  column->addStretch(1);
  // The binding table comes out of AddPage, which needs the finished page widget, so the controls
  // are built first and bound afterwards.
  vm::ui::WidgetControls& controls = window.AddPage(page, PageWidget(left, MakePreview(page)));
  BindCommand(controls, page, kIdVerifySolid, solid);
  BindCommand(controls, page, kIdVerifyCenterline, cline);
  BindCommand(controls, page, kIdVerifyZoomIn, zoomIn);
  BindCommand(controls, page, kIdVerifyZoomOut, zoomOut);
  BindCommand(controls, page, kIdVerifyZoomAll, all);
  BindCommand(controls, page, kIdVerifyTop, top);
  BindCommand(controls, page, kIdVerifyFront, front);
  BindCommand(controls, page, kIdVerifyIsometric, iso);
  page.SetBeeper([] { QApplication::beep(); });
}

void AddStockPage(vm::ui::PropertySheet& window, CPropVerStock& page) {
  struct Field {
    int id;
    const char* label;
  };
  // Row g belongs to titles[g], and the place within a row is the line in the group's grid. A new
  // field needs its id and caption here, and the loops below count three by three.
  const Field groups[3][3] = {
      {{kIdStockLength, "&Length (X):"}, {kIdStockWidth, "&Width (Y):"}, {kIdStockHeight, "&Height (Z):"}},
      {{kIdStockOriginX, "&X Axis:"}, {kIdStockOriginY, "&Y Axis:"}, {kIdStockOriginZ, "&Z Axis:"}},
      {{kIdInitToolX, "X:"}, {kIdInitToolY, "Y:"}, {kIdInitToolZ, "Z:"}},
  };
  const char* const titles[3] = {"Dimensions", "Origin", "Initial Tool Position"};
  auto* left = new QWidget;
  auto* column = new QVBoxLayout(left);
  // Remembers each edit with its id until AddPage has returned the table to bind them in.
  std::vector<std::pair<int, QLineEdit*>> edits;
  for (int g = 0; g < 3; ++g) {
    auto* group = new QGroupBox(QString::fromUtf8(titles[g]));
    auto* grid = new QGridLayout(group);
    for (int f = 0; f < 3; ++f) {
      auto* edit = new QLineEdit;
      auto* caption = new QLabel(QString::fromUtf8(groups[g][f].label));
      // A label can only pass its & shortcut on to a buddy. The tool position captions carry no
      // shortcut, as X, Y and Z are already taken by the Origin group.
      caption->setBuddy(edit);
      grid->addWidget(caption, f, 0);
      grid->addWidget(edit, f, 1);
      edits.emplace_back(groups[g][f].id, edit);
    }
    column->addWidget(group);
  }
  column->addStretch(1);
  vm::ui::WidgetControls& controls = window.AddPage(page, PageWidget(left, MakePreview(page)));
  for (const auto& [id, edit] : edits) {
    Bind(controls, id, edit);
    ConnectSmartEdit(edit, page, id);
    // A plain copy for the lambda, since structured bindings cannot be captured before C++20.
    const int field = id;
    // textEdited follows the user's typing but not setText, so filling the fields from stored
    // values does not count as an edit. editingFinished comes with Return or when the focus
    // leaves.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&page] { page.OnFieldEdited(); });
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [&page, field] { page.OnFieldLeft(field); });
  }
}

void AddOptionsPage(vm::ui::PropertySheet& window, CPropVerOptions& page) {
  auto* left = new QWidget;
  auto* column = new QVBoxLayout(left);
  auto* solid = new QGroupBox(QStringLiteral("Solid Options"));
  auto* solidRefresh = new QCheckBox(QStringLiteral("Auto-&Refresh"));
  (new QVBoxLayout(solid))->addWidget(solidRefresh);
  auto* cline = new QGroupBox(QStringLiteral("Centerline Options"));
  auto* clineRefresh = new QCheckBox(QStringLiteral("&Auto-Refresh"));
  auto* showTool = new QCheckBox(QStringLiteral("Show &Tool"));
  auto* showRapid = new QCheckBox(QStringLiteral("Show &Rapid Moves"));
  auto* clineLayout = new QVBoxLayout(cline);
  for (QCheckBox* c : {clineRefresh, showTool, showRapid}) clineLayout->addWidget(c);
  column->addWidget(solid);
  column->addWidget(cline);
  column->addStretch(1);
  vm::ui::WidgetControls& controls = window.AddPage(page, PageWidget(left, MakePreview(page)));
  BindCommand(controls, page, kIdSolidAutoRefresh, solidRefresh);
  BindCommand(controls, page, kIdCLineAutoRefresh, clineRefresh);
  BindCommand(controls, page, kIdShowTool, showTool);
  Bind(controls, kIdShowRapid, showRapid);  // taken by the exchange only
}

}  // namespace

CVerPreviewButton::CVerPreviewButton(CPropVerifyBase& page, QWidget* parent) : QWidget(parent), page_(page) {
  setFixedSize(kWidth, kHeight);
  vm::ui::SetControlId(this, kIdVerifyPreview);
}

// The canvas gets a function instead of a painter because painter_ is set only while paintEvent
// runs. It refers to this button and must not be used after it is gone.
std::unique_ptr<VerifyCanvas> CVerPreviewButton::CreateCanvas(int width, int height) {
  return std::make_unique<VerifyImageCanvas>([this] { return painter_; }, width, height);
}

void CVerPreviewButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Filled before the host test, so a button the player is not drawing for shows plain background.
  painter.fillRect(rect(), QColorOfRef(CCenterLinePlayer::kBackground));
  // The preview player draws for the page that began it last.
  if (page_.m_pPreview != nullptr && page_.m_pPreview->Host() == this) {
    // The painter is a local of this call, so the pointer is cleared right after Paint and the
    // canvas can never pick up a dead one.
    painter_ = &painter;
    page_.m_pPreview->Paint();
    painter_ = nullptr;
  }
}

void CVerPreviewButton::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    page_.OnPreviewLeftDown(at.x(), at.y());
  } else if (event->button() == Qt::RightButton) {
    page_.OnPreviewRightDown((event->modifiers() & Qt::ShiftModifier) != 0);
  }
}

// With mouse tracking off, as Qt has it by default, moves arrive only while a button is held. Qt
// keeps sending them here during a drag, so the coordinates may be negative or beyond kWidth and
// kHeight.
void CVerPreviewButton::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  page_.OnPreviewMouseMove(at.x(), at.y());
}

void CVerPreviewButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) page_.OnPreviewLeftUp();
}

// The window is local, so its widgets are gone on return, while the sheet and its pages belong to
// the caller and keep the results. Closing by any way other than OK gives false.
bool RunVerifySetupSheet(CDlgVerSetup& sheet, QWidget* parent) {
  vm::ui::PropertySheet window(sheet, parent);
  window.setWindowTitle(QString::fromStdString(sheet.Caption()));
  AddViewPage(window, *sheet.m_pView);
  AddStockPage(window, *sheet.m_pStock);
  AddOptionsPage(window, *sheet.m_pOptions);
  if (window.ApplyButton() != nullptr) window.ApplyButton()->hide();
  return window.DoModal(sheet.m_nStartPage) == vm::ui::kIdOk;
}

}  // namespace veld
