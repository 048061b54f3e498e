// The widget dialogs of the coordinate-systems, offsets and reference-point models: the list of
// systems with the active one in bold, the XY and Z previews with their rulers, the offsets list
// and the three homing buttons.
#include "VELDMARK/shell/commands/CoordDialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "VELDMARK/core/CtlCore.h"
#include "common/machines/SmartEditWidget.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/Message.h"

namespace coord_widgets_detail {

using vm::ui::BoundButton;

// Half the length of a cross arm and the radius of its circle, in pixels. The Z preview also uses
// it to lower its text beside the tick.
constexpr int kMark = 5;

// The raised border with a white interior that both previews draw.
QRect DrawFrame(QPainter& painter, const QWidget& widget) {
  const QRect outer = widget.rect().adjusted(0, 0, -1, -1);
  const QPalette& palette = widget.palette();
  painter.fillRect(widget.rect(), palette.color(QPalette::Button));
  painter.setPen(palette.color(QPalette::Light));
  painter.drawLine(outer.topLeft(), outer.topRight());
  painter.drawLine(outer.topLeft(), outer.bottomLeft());
  painter.setPen(palette.color(QPalette::Dark));
  painter.drawLine(outer.bottomLeft(), outer.bottomRight());
  painter.drawLine(outer.topRight(), outer.bottomRight());
  // Two pixels in from each edge. ZPreview scales its ticks to this rectangle; XYPreview ignores
  // it because its model supplies finished pixel positions.
  const QRect inner = widget.rect().adjusted(2, 2, -2, -2);
  painter.fillRect(inner, Qt::white);
  return inner;
}

QColor SystemColour(bool selected) { return selected ? QColor(Qt::black) : QColor(128, 128, 128); }

// Draws each system as a circled cross with its code above, and hands mouse and Escape events to
// the model. It holds no positions of its own: each paint reads the model, so a change shows after
// the next repaint.
class XYPreview : public QWidget {
 public:
  XYPreview(CDlgSetupCS& model, QWidget* parent) : QWidget(parent), model_(model) {
    // The size is fixed because the mouse positions and the drawn positions are both exchanged
    // with the model in this widget's pixels.
    setFixedSize(kCsPreviewWidth, kCsPreviewHeight);
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, move events arrive only while a button is held down.
    setMouseTracking(false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    DrawFrame(painter, *this);
    // Without a usable mapping there are no pixel positions, so only the frame is drawn.
    if (!model_.m_xy.Usable()) return;
    // Stops at SystemCount(). The dialog's list has one row more, and that last row is not drawn.
    for (int i = 0; i < model_.SystemCount(); ++i) {
      int px = 0;
      int py = 0;
      model_.m_xy.WorldToPixel(model_.m_rows[i][0], model_.m_rows[i][1], px, py);
      painter.setPen(SystemColour(i == model_.m_nSelected));
      painter.drawLine(px - kMark, py, px + kMark, py);
      painter.drawLine(px, py - kMark, px, py + kMark);
      // The side is 2 * 5 + 1 = 11 pixels, the odd width that puts px and py in the exact middle.
      painter.drawEllipse(QRect(px - kMark, py - kMark, 2 * kMark + 1, 2 * kMark + 1));
      const QString code = QString::fromStdString(model_.Codes()[static_cast<std::size_t>(i)]);
      const int width = painter.fontMetrics().horizontalAdvance(code);
      // The text is centred on the cross, and y is its baseline. At py = 100 with a descent of 3
      // the baseline is 100 - 5 - 3 - 5 = 87, so letters with tails stay clear of the circle.
      painter.drawText(px - width / 2, py - kMark - painter.fontMetrics().descent() - kMark, code);
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    model_.OnPreviewButtonDown(event->position().toPoint().x(), event->position().toPoint().y());
    // The model decides whether the press starts a drag. Only then is the mouse grabbed, so that
    // moves outside the preview still arrive, and the focus taken, so that Escape reaches
    // keyPressEvent.
    if (model_.m_xy.m_bDragging != 0) {
      grabMouse();
      setFocus(Qt::MouseFocusReason);
    }
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    model_.OnPreviewMouseMove(event->position().toPoint().x(), event->position().toPoint().y(),
                              (event->modifiers() & Qt::ShiftModifier) != 0);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    // A release without a drag has no grab to give back, so it must not reach releaseMouse.
    if (model_.m_xy.m_bDragging == 0) return;
    model_.OnPreviewButtonUp();
    releaseMouse();
    // Takes the focus off the preview, which had it only for the Escape key.
    if (window() != nullptr) window()->setFocus();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Escape during a drag puts the system back; otherwise the dialog gets the key.
    if (event->key() == Qt::Key_Escape && model_.m_xy.m_bDragging != 0) {
      model_.OnPreviewEscape();
      // The drag ends here without a button release, so the grab is given back here.
      releaseMouse();
      return;
    }
    // The base class leaves the key unhandled, and it then travels up to the dialog.
    QWidget::keyPressEvent(event);
  }

 private:
  CDlgSetupCS& model_;
};

// The display-only partner of XYPreview: one tick per system at its Z offset, with no mouse
// handling.
class ZPreview : public QWidget {
 public:
  ZPreview(CDlgSetupCS& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedSize(kCsZPreviewWidth, kCsPreviewHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect inner = DrawFrame(painter, *this);
    // Without a positive stroke there is no scale to place the ticks on, so the frame stays empty.
    if (model_.ZStroke() <= 0) return;
    for (int i = 0; i < model_.SystemCount(); ++i) {
      // Column 2 of a row is Z. The model turns it into a y inside the white area, whose top and
      // height are passed along.
      const int y = model_.ZTickY(model_.m_rows[i][2], inner.top(), inner.height());
      painter.setPen(SystemColour(i == model_.m_nSelected));
      painter.drawLine(inner.left() + 1, y, inner.left() + 6, y);
      painter.drawText(inner.left() + 8, y + kMark, QString::fromStdString(model_.Codes()[static_cast<std::size_t>(i)]));
    }
  }

 private:
  CDlgSetupCS& model_;
};

// A scale 12 pixels thick beside a preview. It keeps a reference to the model's label and reads it
// at each paint, so the model must outlive the window.
class Ruler : public QWidget {
 public:
  // The model fills the ruler's range when it initialises, after the window is built.
  Ruler(const CBtnCSLabel& label, bool vertical, int length, QWidget* parent) : QWidget(parent), label_(label) {
    if (vertical) setFixedSize(12, length);
    else setFixedSize(length, 12);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = rect().adjusted(1, 1, -1, -1);
    // The drawing direction comes from the label, while the constructor's vertical argument sets
    // only the size. The two must agree for each ruler.
    const bool horizontal = label_.orientation == 0;
    const int middle = horizontal ? area.center().y() : area.center().x();
    if (horizontal) painter.drawLine(area.left(), middle, area.right(), middle);
    else painter.drawLine(middle, area.top(), middle, area.bottom());
    const double span = label_.maximum - label_.minimum;
    // The range is empty until the model has filled it. Leaving here avoids a division by zero and
    // still shows the base line.
    if (span <= 0) return;
    for (double value : label_.Ticks()) {
      // The tick's share of the range: with limits 0 and 20 the value 5 gives 0.25, which on an
      // area 200 pixels wide is 50 pixels from the left.
      const double t = (value - label_.minimum) / span;
      if (horizontal) {
        const int x = area.left() + static_cast<int>(t * area.width());
        painter.drawLine(x, 2, x, height() - 3);
      } else {
        // Pixel rows count downwards, so the share is taken off the bottom and larger values sit
        // higher.
        const int y = area.bottom() - static_cast<int>(t * area.height());
        painter.drawLine(2, y, width() - 3, y);
      }
    }
  }

 private:
  const CBtnCSLabel& label_;
};

// Creates the label empty and binds it to its id, through which its text can be set later.
QLabel* EndLabel(vm::ui::Dialog& dialog, int id) {
  auto* label = new QLabel(&dialog);
  dialog.Bind(id, label);
  return label;
}

}  // namespace coord_widgets_detail

using namespace coord_widgets_detail;

// Builds the window and connects it to the model without running it. The widgets and handlers keep
// references to the model, so it must live longer than the returned dialog.
std::unique_ptr<vm::ui::Dialog> MakeSetupCSDialog(CDlgSetupCS& model, QWidget* parent) {
  auto dialog = std::make_unique<vm::ui::Dialog>(model, parent);
  vm::ui::Dialog* d = dialog.get();
  d->setWindowTitle(QStringLiteral("Setup Coordinate Systems"));
  auto* layout = new QHBoxLayout(d);

  auto* left = new QVBoxLayout;
  auto* caption = new QLabel(QStringLiteral("&System"), d);
  left->addWidget(caption);
  auto* list = new QListWidget(d);
  // The buddy link makes Alt+S, from the caption's ampersand, move the focus to the list.
  caption->setBuddy(list);
  list->setMinimumWidth(170);
  d->Bind(kIdcCsList, list);
  left->addWidget(list);
  auto* offsets = new QGroupBox(QStringLiteral("Offsets"), d);
  auto* grid = new QGridLayout(offsets);
  const char* captions[4] = {"&X:", "&Y:", "&Z:", "&A:"};
  for (int k = 0; k < 4; ++k) {
    auto* caption = new QLabel(QString::fromUtf8(captions[k]), offsets);
    // The four field ids follow one another from kIdcCsField0, so k is both the axis and the grid
    // row.
    QLineEdit* edit = MakeSmartEdit(*d, model, kIdcCsField0 + k);
    caption->setBuddy(edit);
    grid->addWidget(caption, k, 0);
    grid->addWidget(edit, k, 1);
    if (k == 3) {
      // Only the A label gets an id of its own. On machines with three axes the label and field
      // are hidden, not left out, so their ids remain bound.
      d->Bind(kIdcCsALabel, caption);
      // Machines without a fourth axis have no A field.
      if (model.AxisCount() < 4) {
        caption->hide();
        edit->hide();
      }
    }
  }
  left->addWidget(offsets);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(BoundButton(*d, kIdcCsCurrentPos, "Cu&rrent Pos"));
  row1->addWidget(BoundButton(*d, kIdcCsZero, "Z&ero"));
  row1->addWidget(BoundButton(*d, kIdcCsMakeActive, "&Make Active"));
  left->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(BoundButton(*d, kIdcCsCopy, "&Copy Offsets"));
  row2->addWidget(BoundButton(*d, kIdcCsPaste, "&Paste Offsets"));
  row2->addWidget(BoundButton(*d, kIdcCsApply, "App&ly"));
  left->addLayout(row2);
  QPushButton* gotoOffset = BoundButton(*d, kIdcCsGotoOffset, "&Goto Offset");
  // Bound like the other buttons, so it can be found by its id, but it starts out hidden.
  gotoOffset->hide();
  layout->addLayout(left);

  auto* preview = new QGroupBox(QStringLiteral("Preview - Offset from Reference Point"), d);
  auto* pgrid = new QGridLayout(preview);
  auto* xy = new XYPreview(model, preview);
  auto* z = new ZPreview(model, preview);
  d->Bind(kIdcCsXYPreview, xy);
  d->Bind(kIdcCsZPreview, z);
  // The end labels come in pairs, lower end first: 0 and 1 for X, 2 and 3 for Y, 4 and 5 for Z. On
  // the vertical rulers the upper end therefore goes in the top grid row.
  pgrid->addWidget(EndLabel(*d, kIdcCsRulerEnds[3]), 0, 0);  // y1
  pgrid->addWidget(new Ruler(model.m_rulers[1], true, kCsPreviewHeight, preview), 1, 0);
  pgrid->addWidget(EndLabel(*d, kIdcCsRulerEnds[2]), 2, 0);  // y0
  pgrid->addWidget(xy, 1, 1);
  pgrid->addWidget(new Ruler(model.m_rulers[0], false, kCsPreviewWidth, preview), 2, 1);
  auto* xEnds = new QHBoxLayout;
  xEnds->addWidget(EndLabel(*d, kIdcCsRulerEnds[0]));
  xEnds->addStretch(1);
  xEnds->addWidget(EndLabel(*d, kIdcCsRulerEnds[1]));
  pgrid->addLayout(xEnds, 3, 1);
  pgrid->addWidget(EndLabel(*d, kIdcCsRulerEnds[5]), 0, 2);  // z1
  pgrid->addWidget(new Ruler(model.m_rulers[2], true, kCsPreviewHeight, preview), 1, 2);
  pgrid->addWidget(EndLabel(*d, kIdcCsRulerEnds[4]), 2, 2);  // z0
  pgrid->addWidget(z, 1, 3);
  auto* right = new QVBoxLayout;
  right->addWidget(preview);
  right->addStretch(1);
  right->addWidget(d->MakeOkCancelButtons());
  layout->addLayout(right);

  // The list is filled and its active row drawn in bold as the model initialises.
  auto fill = [list, &model] {
    // Keeps the list from sending signals while its items are rewritten, so filling it cannot
    // start the selection handler.
    const QSignalBlocker block(list);
    // Bounded by both counts, because the model's texts and the list's rows are not filled at the
    // same moment.
    for (std::size_t i = 0; i < model.Items().size() && static_cast<int>(i) < list->count(); ++i) {
      QListWidgetItem* item = list->item(static_cast<int>(i));
      item->setText(QString::fromStdString(model.Items()[i]));
      QFont font = list->font();
      // Each row gets its font set again, so the row that was active before loses its bold.
      font.setBold(static_cast<int>(i) == model.m_nActive);
      item->setFont(font);
    }
  };
  // The model calls this after a change. It holds plain pointers to the dialog's widgets, so it is
  // cleared below when the dialog is destroyed.
  model.m_repaint = [xy, z, fill] {
    fill();
    xy->update();
    z->update();
  };
  // The row number is dropped; the signal only tells the model that the selection moved.
  QObject::connect(list, &QListWidget::currentRowChanged, d, [&model](int) { model.RefreshSelection(); });
  QObject::connect(list, &QListWidget::itemDoubleClicked, d, [&model] { model.OnListDoubleClick(); });
  // The items exist before the model selects its active row.
  for (std::size_t i = 0; i <= static_cast<std::size_t>(model.SystemCount()); ++i) list->addItem(QString());
  // Without this the model would keep a handler that points to deleted widgets.
  QObject::connect(d, &QObject::destroyed, [&model] { model.m_repaint = nullptr; });
  return dialog;
}

// Works like MakeSetupCSDialog, with the same demand that the model outlive the dialog. Here,
// though, the list gets its texts before the function returns.
std::unique_ptr<vm::ui::Dialog> MakeOffsetsDialog(CDlgOffsets& model, QWidget* parent) {
  auto dialog = std::make_unique<vm::ui::Dialog>(model, parent);
  vm::ui::Dialog* d = dialog.get();
  d->setWindowTitle(QStringLiteral("Setup Offsets"));
  auto* layout = new QHBoxLayout(d);
  auto* left = new QVBoxLayout;
  // The list's two headings, the second over the rows' values; Alt+S takes the list.
  auto* headings = new QHBoxLayout;
  auto* offsetHeading = new QLabel(QStringLiteral("Off&set"), d);
  auto* valueHeading = new QLabel(QStringLiteral("Value"), d);
  headings->addWidget(offsetHeading);
  headings->addWidget(valueHeading, 1);
  left->addLayout(headings);
  auto* list = new QListWidget(d);
  offsetHeading->setBuddy(list);
  // The sample is eight characters wide, the same column to which refill pads the values, so the
  // second heading stands roughly over them.
  offsetHeading->setMinimumWidth(list->fontMetrics().horizontalAdvance(QStringLiteral("199     ")));
  list->setMinimumSize(160, 240);
  d->Bind(kIdcOffsetList, list);
  left->addWidget(list);
  layout->addLayout(left);
  auto* right = new QVBoxLayout;
  auto* valueLabel = new QLabel(QStringLiteral("&Value:"), d);
  QLineEdit* value = MakeSmartEdit(*d, model, kIdcOffsetValue);
  valueLabel->setBuddy(value);
  right->addWidget(valueLabel);
  right->addWidget(value);
  right->addWidget(BoundButton(*d, kIdcOffsetCurrentZ, "<- Current &Z"));
  auto* units = new QGroupBox(QStringLiteral("Units:"), d);
  auto* unitsLayout = new QHBoxLayout(units);
  auto* inch = new QRadioButton(QStringLiteral("&INCH"), units);
  auto* mm = new QRadioButton(QStringLiteral("&MM"), units);
  d->Bind(kIdcOffsetInch, inch);
  d->Bind(kIdcOffsetMm, mm);
  unitsLayout->addWidget(inch);
  unitsLayout->addWidget(mm);
  // The clicked signal comes from the user, not from setChecked, so presetting a button in code
  // does not call OnUnit.
  QObject::connect(inch, &QRadioButton::clicked, d, [&model] { model.OnUnit(0); });
  QObject::connect(mm, &QRadioButton::clicked, d, [&model] { model.OnUnit(1); });
  right->addWidget(units);
  auto* note1 = new QLabel(QStringLiteral("These offsets are not converted from inch to metric.  Use different offsets "
                                          "for inch and metric applications.\n\nException: Offsets used with G43/G44"),
                           d);
  auto* note2 = new QLabel(QStringLiteral("If entering offsets for G43/G44, select the appropriate unit (otherwise, "
                                          "select INCH)"),
                           d);
  for (QLabel* note : {note1, note2}) {
    note->setWordWrap(true);
    note->setMaximumWidth(260);
    right->addWidget(note);
  }
  right->addStretch(1);
  right->addWidget(d->MakeOkCancelButtons());
  layout->addLayout(right);

  auto refill = [list, &model] {
    const bool mm = CDlgOffsets::UnitChoice() == 0;
    for (int row = 0; row < CListOffsets::kRows && row < list->count(); ++row) {
      std::string text = model.m_list.RowText(row, mm);
      const auto tab = text.find('\t');
      // The tab is replaced by blanks up to column 8: with the tab at position 2, six blanks are
      // put in and the value starts at column 8.
      if (tab != std::string::npos) text.replace(tab, 1, std::string(std::max<std::size_t>(1, 8 - tab), ' '));
      list->item(row)->setText(QString::fromStdString(text));
    }
  };
  // The rows must exist before refill runs, since it only rewrites items already in the list.
  for (int row = 0; row < CListOffsets::kRows; ++row) list->addItem(QString());
  model.m_repaint = refill;
  // The model handles the change of row first, and then all rows are rewritten, so an edit it
  // takes over shows at once. Rewriting texts does not move the current row, so the handler does
  // not call itself.
  QObject::connect(list, &QListWidget::currentRowChanged, d, [&model, refill](int row) {
    model.OnSelChange(row);
    refill();
  });
  QObject::connect(list, &QListWidget::itemDoubleClicked, d, [&model] { model.OnListDoubleClick(); });
  QObject::connect(d, &QObject::destroyed, [&model] { model.m_repaint = nullptr; });
  refill();
  return dialog;
}

// Offers the homing choices as separate buttons instead of an OK button. Each is bound to its own
// id, which is how the model tells them apart.
std::unique_ptr<vm::ui::Dialog> MakeRefPtDialog(CDlgRefPt& model, QWidget* parent) {
  auto dialog = std::make_unique<vm::ui::Dialog>(model, parent);
  vm::ui::Dialog* d = dialog.get();
  d->setWindowTitle(QStringLiteral("Machine Home / Reference Point"));
  auto* layout = new QVBoxLayout(d);
  auto* buttons = new QHBoxLayout;
  QPushButton* home = BoundButton(*d, kIdcRefHome, "&Home");
  // As the default button, Home is what the Enter key presses.
  home->setDefault(true);
  buttons->addWidget(home);
  buttons->addWidget(BoundButton(*d, kIdcRefQuickHome, "&Quick Home"));
  buttons->addWidget(BoundButton(*d, kIdcRefCheckHome, "&Check Home"));
  buttons->addWidget(BoundButton(*d, vm::ui::kIdCancel, "Cancel"));
  layout->addLayout(buttons);
  auto* note = new QLabel(
      QStringLiteral("Warning: Use 'Quick Home' only if it is safe.  Refer to the documentation for details."), d);
  note->setWordWrap(true);
  layout->addWidget(note);
  return dialog;
}
