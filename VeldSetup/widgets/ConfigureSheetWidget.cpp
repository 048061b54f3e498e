/*
 * Builds the configuration sheet's window from Qt widgets and runs it over the models in
 * CConfigureSheet. Each page function here creates its widgets, hands the page to the window with
 * AddPage, and then binds the widgets by identifier in the table AddPage returns, so the widgets
 * come first and the bindings after. Button clicks travel back to the page as OnCommand with the
 * same identifier. RunConfigureSheetWidget puts the Welcome, General and Options pages into one
 * window, shows it modally and lets the sheet finish while that window still exists.
 */
#include "ConfigureSheetWidget.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "OptionsPageWidget.h"
#include "SetupArtwork.h"
#include "VeldSetup/ConfigureSheet.h"
#include "VeldSetup/DlgReinstall.h"
#include "common/machines/DIBButton.h"
#include "common/machines/SmartEditWidget.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/PropertySheet.h"

namespace sheet_widget_detail {

// The Welcome page is laid out as its dialog template: fixed places, in pixels.
constexpr int kPageWidth = 440;
constexpr int kPageHeight = 270;
constexpr int kPictureLeft = 10;
constexpr int kPictureTop = 10;
constexpr int kPictureHeight = 250;

// The identifier goes to two places, the page's control table and the widget itself, and both have
// to hold the same number.
void Bind(vm::ui::WidgetControls& controls, int id, QWidget* widget) {
  controls.Bind(id, widget);
  vm::ui::SetControlId(widget, id);
}

// A button or radio button sends its identifier to the page as a command.
void BindCommand(vm::ui::WidgetControls& controls, vm::ui::PropertyPageModel& page, int id,
                 QAbstractButton* button) {
  Bind(controls, id, button);
  // The button is also the context object, so the connection ends with it. The page is held by
  // reference and must outlive the button's clicks; id is copied, as the parameter is gone by
  // then.
  QObject::connect(button, &QAbstractButton::clicked, button, [&page, id] { page.OnCommand(id); });
}

QWidget* MakeWelcomePage(vm::ui::PropertySheet& window, CPropOpening& page) {
  auto* widget = new QWidget;
  widget->setFixedSize(kPageWidth, kPageHeight);
  auto* frame = new QFrame(widget);
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  auto* picture = new CDIBButton(widget);
  // A provisional size: a loaded bitmap replaces it below, and without one the button keeps these
  // 220 x 250 pixels.
  picture->setGeometry(kPictureLeft, kPictureTop, 220, kPictureHeight);
  picture->setFocusPolicy(Qt::NoFocus);
  if (picture->LoadBitmap(CPropOpening::kPictureId) != 0) {
    // The place depends on the bitmap's real size, so it can be worked out only after LoadBitmap
    // has succeeded.
    const PictureRects rects = PlacePicture(kPictureLeft, kPictureTop, kPictureHeight,
                                            picture->Picture().Width(), picture->Picture().Height());
    picture->SizeToContent();
    picture->move(rects.x, rects.y);
    frame->setGeometry(rects.frameX, rects.frameY, rects.frameWidth, rects.frameHeight);
  } else {
    // Without a bitmap the frame keeps the same margins around the button's own rectangle: 220 x
    // 250 at (10, 10) gives a frame of 223 x 253 at (8, 8).
    frame->setGeometry(picture->geometry().adjusted(-2, -2, 1, 1));
  }
  page.m_pPalette = picture->GetPalette();

  auto* units = new QGroupBox(QStringLiteral("Units"), widget);
  units->setGeometry(250, 10, 180, 80);
  // Both radio buttons have the group box as parent, which is enough for Qt to make them exclude
  // each other.
  auto* inch = new QRadioButton(QStringLiteral("&Inch"), units);
  auto* metric = new QRadioButton(QStringLiteral("&Metric"), units);
  auto* unitsLayout = new QVBoxLayout(units);
  unitsLayout->addWidget(inch);
  unitsLayout->addWidget(metric);

  auto* text = new QLabel(widget);
  text->setGeometry(250, 100, 180, 110);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setWordWrap(true);
  text->setObjectName(QStringLiteral("machineText"));
  auto* select = new QPushButton(QStringLiteral("Select &Machine"), widget);
  select->setGeometry(250, 225, 130, 28);

  vm::ui::WidgetControls& controls = window.AddPage(page, widget);
  BindCommand(controls, page, CPropOpening::kIdInch, inch);
  BindCommand(controls, page, CPropOpening::kIdMetric, metric);
  Bind(controls, CPropOpening::kIdPicture, picture);
  // The frame, the picture and the machine text are bound without a command: the page can reach
  // them, but they send it nothing.
  Bind(controls, CPropOpening::kIdPictureFrame, frame);
  BindCommand(controls, page, CPropOpening::kIdSelectMachine, select);
  Bind(controls, CPropOpening::kIdMachineText, text);
  // Only the Select Machine button can be hidden this way; a request for another identifier does
  // nothing.
  page.SetControlHider([select](int id) {
    if (id == CPropOpening::kIdSelectMachine) select->hide();
  });
  return widget;
}

QLineEdit* AddNumber(QGridLayout* grid, int row, const QString& label) {
  auto* edit = new QLineEdit;
  auto* caption = new QLabel(label);
  caption->setBuddy(edit);
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

// Here `edit` is the spin box's control identifier, used to look up its limits in kSpins. An
// identifier with no entry there would leave Qt's default range of 0 to 99.
QSpinBox* AddSpin(QGridLayout* grid, int row, const QString& label, int edit) {
  auto* spin = new QSpinBox;
  for (const CPropGeneral::SpinRange& range : CPropGeneral::kSpins) {
    if (range.edit == edit) spin->setRange(range.lower, range.upper);
  }
  // The value changes by the arrows only.
  if (auto* text = spin->findChild<QLineEdit*>()) text->setReadOnly(true);
  auto* caption = new QLabel(label);
  caption->setBuddy(spin);
  grid->addWidget(caption, row, 0);
  grid->addWidget(spin, row, 1);
  return spin;
}

QWidget* MakeGeneralPage(vm::ui::PropertySheet& window, CPropGeneral& page) {
  auto* widget = new QWidget;
  auto* grid = new QGridLayout(widget);
  QLineEdit* lFactor = AddNumber(grid, 0, QStringLiteral("Default &L-factor:"));
  QLineEdit* runFeed = AddNumber(grid, 1, QStringLiteral("Default run &feed rate:"));
  QLineEdit* arc = AddNumber(grid, 2, QStringLiteral("Maximum &arc radii deviation:"));
  QLineEdit* shaft = AddNumber(grid, 3, QStringLiteral("Tool &shaft height:"));
  QSpinBox* decimals = AddSpin(grid, 4, QStringLiteral("&Decimal places shown:"), CPropGeneral::kIdDecimals);
  QSpinBox* subs = AddSpin(grid, 5, QStringLiteral("Maximum su&bprograms:"), CPropGeneral::kIdMaxSubs);
  QSpinBox* depth = AddSpin(grid, 6, QStringLiteral("Maximum subprogram de&pth:"), CPropGeneral::kIdMaxSubDepth);
  auto* offline = new QCheckBox(QStringLiteral("Run &offline"));
  grid->addWidget(offline, 7, 0, 1, 2);
  auto* defaults = new QPushButton(QStringLiteral("Defa&ults"));
  grid->addWidget(defaults, 8, 1, Qt::AlignRight);
  // The empty row 9 takes all spare height, so the rows above stay together at the top.
  grid->setRowStretch(9, 1);

  vm::ui::WidgetControls& controls = window.AddPage(page, widget);
  const std::pair<int, QLineEdit*> numbers[] = {{CPropGeneral::kIdLFactor, lFactor},
                                                {CPropGeneral::kIdRunFeed, runFeed},
                                                {CPropGeneral::kIdArcDeviation, arc},
                                                {CPropGeneral::kIdShaftHeight, shaft}};
  // The four number fields also get ConnectSmartEdit, with the page and their identifier. A new
  // number field needs an entry in this table, or it is neither bound nor connected.
  for (const auto& [id, edit] : numbers) {
    Bind(controls, id, edit);
    ConnectSmartEdit(edit, page, id);
  }
  Bind(controls, CPropGeneral::kIdDecimals, decimals);
  Bind(controls, CPropGeneral::kIdMaxSubs, subs);
  Bind(controls, CPropGeneral::kIdMaxSubDepth, depth);
  // Bound only: ticking this box sends no command to the page, unlike a click on the Defaults
  // button.
  Bind(controls, CPropGeneral::kIdRunOffline, offline);
  BindCommand(controls, page, CPropGeneral::kIdDefaults, defaults);
  return widget;
}

}  // namespace sheet_widget_detail

using namespace sheet_widget_detail;

// For the 218 x 239 welcome picture, with left 10, top 10 and height 250, x is 10 and y is 10 + 11
// / 2 = 15. The frame is then 221 x 242 at (8, 13), which leaves 2 pixels on the left and top and
// 1 on the right and bottom.
PictureRects PlacePicture(int left, int top, int height, int pictureWidth, int pictureHeight) {
  PictureRects rects{};
  rects.x = left;
  // A picture higher than the space gives a negative difference and starts above `top`: a height
  // of 270 in 250 gives top - 10.
  rects.y = top + (height - pictureHeight) / 2;
  rects.width = pictureWidth;
  rects.height = pictureHeight;
  rects.frameX = rects.x - 2;
  rects.frameY = rects.y - 2;
  rects.frameWidth = pictureWidth + 3;
  rects.frameHeight = pictureHeight + 3;
  return rects;
}

// The window is a local object and goes at the return, so OnSheetDestroy has to be called before
// that, whatever the modal result was.
int RunConfigureSheetWidget(CConfigureSheet& sheet) {
  vm::ui::PropertySheet window(sheet);
  const QImage icon = SetupIconImage();
  if (!icon.isNull()) window.setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  MakeWelcomePage(window, sheet.Welcome());
  MakeGeneralPage(window, sheet.General());
  MakeOptionsPage(window, sheet.Options());
  // Values are written when the sheet closes with OK, never by Apply.
  if (window.ApplyButton() != nullptr) window.ApplyButton()->hide();
  const int result = window.DoModal(sheet.StartPage());
  // The pages commit while their panels are still on the page.
  sheet.OnSheetDestroy(result);
  return result;
}

// Only hands over function pointers; no window or page is built until a runner is called.
void InstallConfigureSheetWidget() {
  CConfigureSheet::SetRunner(&RunConfigureSheetWidget);
  CDlgReinstall::SetRunner(&RunReinstallWidget);
}
