// The custom controls on the offscreen display: gauges and labels as painted, the press rule of
// jog buttons and picture check boxes, bar dialogs on their parent, the status bar's tables, the
// inputs and outputs bars of the demonstration mill, button-bar windows, scenic dialogs, the
// changer picture and the artwork; and a picture of them all together.
#include "ControlsFixture.h"

#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/shell/CCustomStatBar.h"
#include "VELDMARK/shell/controls/CBarDialog.h"
#include "VELDMARK/widgets/CBmpATC.h"
#include "VELDMARK/shell/controls/CCustomLabel.h"
#include "VELDMARK/widgets/CDockFloat.h"
#include "VELDMARK/widgets/CJogBtn.h"
#include "VELDMARK/shell/controls/CMyToolBar.h"
#include "VELDMARK/widgets/CODCheckBox.h"
#include "VELDMARK/shell/controls/CQRZGauge.h"
#include "VELDMARK/widgets/CScenicDialog.h"
#include "VELDMARK/shell/controls/CWndBtnBarChild.h"
#include "VELDMARK/widgets/ControlSupport.h"
#include "common/host/ByteOrder.h"
#include "common/machines/DIBResource.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "platform/ui/ControlId.h"
#include "platform/ui/Drawing.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/Pictures.h"

namespace {

QImage Picture(QWidget* w) { return w->grab().toImage(); }

// A dialog with placeholder controls by id, as a dialog template would make them.
class PlaceholderDialog : public RecordingWindow {
 public:
  explicit PlaceholderDialog(QSize size = QSize(300, 200)) : RecordingWindow(size) {}
  QPushButton* Placeholder(int id, const QRect& where, const QString& text = {}) {
    auto* button = new QPushButton(text, this);
    button->setGeometry(where);
    vm::ui::SetControlId(button, id);
    return button;
  }
};

class Knob : public CScenicDialog {
 public:
  Knob() : CScenicDialog(175) {}
  std::string text = "Controls the Feed Rate Override\nFeed Rate";
  int answer = 1;
  int GetToolTipText(QWidget*, std::string& out) override {
    out = text;
    return answer;
  }
};

class TwoPartWindow : public CWndBtnBarChild {
 public:
  RecordingWindow* content = nullptr;
  bool fail = false;

 protected:
  QWidget* CreateContent(const QRect& area) override {
    if (fail) return nullptr;
    content = new RecordingWindow(area.size());
    return content;
  }
};

}  // namespace

class CustomControlsTest : public ControlsTest {
 protected:
  void TearDown() override {
    frame_.reset();
    ControlsTest::TearDown();
  }
  vm::ui::DialogModel infoModel_;  // outlives the frame that deletes its dialog
};

TEST_F(CustomControlsTest, GaugeDrawsItsClampedValue) {
  CQRZGauge gauge;
  gauge.resize(102, 12);
  const QColor blue = vm::ui::FromColorRef(0xFF0000);
  gauge.SetPos(150);
  EXPECT_EQ(gauge.Pos(), 100);
  QImage full = Picture(&gauge);
  EXPECT_EQ(full.pixelColor(1, 5), blue);
  EXPECT_EQ(full.pixelColor(100, 5), blue);  // the whole interior
  const int repaints = gauge.Repaints();
  gauge.SetPos(100);
  EXPECT_EQ(gauge.Repaints(), repaints);  // no change, no repaint
  gauge.SetPos(-5);
  QImage empty = Picture(&gauge);
  for (int x = 1; x <= 100; ++x) ASSERT_NE(empty.pixelColor(x, 5), blue) << x;
  gauge.SetBarColor(0x0000FF);  // red
  gauge.SetPos(50);
  QImage half = Picture(&gauge);
  EXPECT_EQ(half.pixelColor(10, 5), QColor(255, 0, 0));
  EXPECT_NE(half.pixelColor(90, 5), QColor(255, 0, 0));
}

TEST_F(CustomControlsTest, LabelTakesThePlaceOfItsControl) {
  PlaceholderDialog dialog;
  QPushButton* old = dialog.Placeholder(1201, QRect(10, 20, 120, 18), QStringLiteral("X Position"));
  auto* label = new CCustomLabel;
  ASSERT_TRUE(label->SubclassWithStyle(&dialog, 1201, kLabelSunken | kLabelCentred | kLabelOwnColours));
  EXPECT_EQ(label->parentWidget(), &dialog);
  EXPECT_EQ(label->geometry(), QRect(10, 20, 120, 18));
  EXPECT_EQ(label->text(), QStringLiteral("X Position"));
  EXPECT_EQ(vm::ui::ControlId(label), 1201);
  EXPECT_EQ(vm::ui::FindControl(&dialog, 1201), label);
  EXPECT_TRUE(old->isHidden());
  label->SetColors(0x00FFFF, 0x000000);  // yellow, black text
  const QImage image = Picture(label);
  EXPECT_EQ(image.pixelColor(3, 3), QColor(255, 255, 0));
  const vm::ui::DrawColors colors = vm::ui::SystemDrawColors(label->palette());
  EXPECT_EQ(image.pixel(0, 0), colors.buttonShadow.rgb());  // sunken: shadow at top left
  EXPECT_EQ(image.pixel(119, 17), colors.buttonHighlight.rgb());
  CCustomLabel other;
  EXPECT_FALSE(other.SubclassWithStyle(&dialog, 9999, 0));
}

TEST_F(CustomControlsTest, JogButtonReleasedOutsideSendsNoCommand) {
  PlaceholderDialog dialog;
  dialog.Placeholder(1314, QRect(20, 20, 28, 28));
  auto* jog = new CJogBtn;
  ASSERT_EQ(jog->SubclassWithBitmap(1314, &dialog, 290), 1);
  EXPECT_EQ(jog->Picture().size(), QSize(18, 18));
  dialog.show();
  Pump();
  using E = RecordingWindow::Entry;
  // Pressed, dragged out with the button held, released outside.
  QTest::mousePress(jog, Qt::LeftButton, Qt::NoModifier, QPoint(14, 14));
  EXPECT_TRUE(jog->Pressed());
  QTest::mouseMove(jog, QPoint(60, 14));
  EXPECT_FALSE(jog->Pressed());
  QTest::mouseRelease(jog, Qt::LeftButton, Qt::NoModifier, QPoint(60, 14));
  EXPECT_TRUE(dialog.Of(vm::ui::kMsgCommand).empty());
  EXPECT_EQ(dialog.Of(1231), (std::vector<E>{{1231, 1314, 1}, {1231, 1314, 0}}));
  // Pressed and released inside: the command, then the release.
  dialog.log.clear();
  QTest::mousePress(jog, Qt::LeftButton, Qt::NoModifier, QPoint(14, 14));
  QTest::mouseRelease(jog, Qt::LeftButton, Qt::NoModifier, QPoint(14, 14));
  EXPECT_EQ(dialog.log, (std::vector<E>{{1231, 1314, 1}, {vm::ui::kMsgCommand, 1314, 0}, {1231, 1314, 0}}));
  // SetPressed answers whether it changed; lit inverts the picture area.
  EXPECT_EQ(jog->SetPressed(false), 0);
  const QImage dark = Picture(jog);
  jog->SetActive(true);
  const QImage lit = Picture(jog);
  EXPECT_NE(dark.pixelColor(14, 14), lit.pixelColor(14, 14));
  EXPECT_EQ(dark.pixelColor(0, 0), QColor(0xC0, 0xC0, 0xC0));  // the open corner
  EXPECT_EQ(dark.pixelColor(5, 0), QColor(Qt::black));
  CJogBtn missing;
  EXPECT_EQ(missing.SubclassWithBitmap(4242, &dialog, 290), 0);
}

TEST_F(CustomControlsTest, CheckBoxShowsPressedAndCheckedPictures) {
  PlaceholderDialog dialog;
  dialog.Placeholder(1051, QRect(5, 5, 10, 10));
  dialog.Placeholder(1052, QRect(60, 5, 10, 10));
  auto* start = new CODCheckBox;
  ASSERT_EQ(start->SubclassWithBitmaps(1051, &dialog, 244, 248, 249, kCheckTransparent | kCheckNotifyPressed), 1);
  EXPECT_EQ(start->size(), QSize(48, 30));  // the normal picture's size
  EXPECT_EQ(start->BitmapWidth(), 48);
  auto* hold = new CODCheckBox;
  ASSERT_EQ(hold->SubclassWithBitmaps(1052, &dialog, 149, 150, 0, kCheckStretch), 1);
  EXPECT_EQ(hold->size(), QSize(10, 10));  // stretched to the control
  dialog.show();
  Pump();
  const QImage normal = LoadBitmapResource(244);
  const QImage pressed = LoadBitmapResource(248);
  const QImage checked = LoadBitmapResource(249);
  EXPECT_EQ(start->CurrentPicture(), normal);
  start->SetCheck(true);
  EXPECT_EQ(start->CurrentPicture(), checked);
  QTest::mousePress(start, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
  EXPECT_EQ(start->CurrentPicture(), pressed);
  QTest::mouseRelease(start, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
  using E = RecordingWindow::Entry;
  EXPECT_EQ(dialog.log, (std::vector<E>{{1231, 1051, 1}, {vm::ui::kMsgCommand, 1051, 0}, {1231, 1051, 0}}));
  // Without style 0x2 the parent hears only the command; no checked picture keeps the normal one.
  dialog.log.clear();
  hold->SetCheck(true);
  EXPECT_EQ(hold->CurrentPicture(), LoadBitmapResource(149));
  QTest::mousePress(hold, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QTest::mouseRelease(hold, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(dialog.log, (std::vector<E>{{vm::ui::kMsgCommand, 1052, 0}}));
  // Navy around the button is left out: the dialog's own background shows there.
  start->SetCheck(false);
  const QImage face = Picture(start);
  EXPECT_NE(face.pixelColor(0, 0), QColor(0, 0, 0x80));
}

TEST_F(CustomControlsTest, BarDialogsShareTheParentsArea) {
  // The models outlive the dialogs, which the parent deletes.
  vm::ui::DialogModel topModel;
  vm::ui::DialogModel bottomModel;
  QWidget parent;
  parent.resize(400, 300);
  auto* top = new CBarDialog(topModel);
  top->resize(100, 40);
  ASSERT_EQ(top->CreateBar(300, &parent, kDockTop), 1);
  auto* bottom = new CBarDialog(bottomModel);
  bottom->resize(100, 500);  // taller than what is left
  ASSERT_EQ(bottom->CreateBar(301, &parent, kDockBottom), 1);
  parent.show();
  Pump();
  EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 40));
  EXPECT_EQ(bottom->geometry(), QRect(0, 40, 400, 260));  // only the remaining height
  EXPECT_EQ(bottom->OwnSize(), QSize(100, 500));
  // The parent grows: the bars follow.
  parent.resize(500, 400);
  Pump();
  EXPECT_EQ(top->geometry(), QRect(0, 0, 500, 40));
  EXPECT_EQ(bottom->geometry(), QRect(0, 40, 500, 360));
  EXPECT_EQ(CBarDialog::RepositionBars(&parent, QRect(0, 0, 500, 400)), QRect(0, 40, 500, 0));
  top->hide();
  EXPECT_EQ(CBarDialog::RepositionBars(&parent, QRect(0, 0, 500, 400)), QRect(0, 0, 500, 0));
  // The line along the side that faces the rest of the parent.
  top->show();
  Pump();
  const QImage image = Picture(top);
  EXPECT_EQ(image.pixel(50, 39), vm::ui::SystemDrawColors(top->palette()).windowFrame.rgb());
  vm::ui::DialogModel model;
  CBarDialog orphan(model);
  EXPECT_EQ(orphan.CreateBar(1, nullptr, kDockLeft), 0);
}

TEST_F(CustomControlsTest, StatusBarTipsAndDoubleClickCommands) {
  NewFrame();
  CCustomStatBar* bar = frame_->StatusBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->PaneToolTip(kPaneHomed), "Machine Homed State");
  EXPECT_EQ(bar->PaneToolTip(kPaneClock), "Clock");
  EXPECT_EQ(bar->PaneToolTip(kPaneMessage), "");  // no entry, and id 0 has no string
  auto* homed = frame_->statusBar()->findChild<QLabel*>(QStringLiteral("pane%1").arg(kPaneHomed));
  ASSERT_NE(homed, nullptr);
  EXPECT_EQ(homed->toolTip(), QStringLiteral("Machine Homed State"));
  std::vector<int> commands;
  for (int id : {32855, 32832, 32781}) frame_->OnCommand(id, [&commands, id] { commands.push_back(id); });
  frame_->show();
  Pump();
  for (int pane : {kPaneMessage, kPaneHomed, kPaneCaps, kPaneLine, kPaneLock, kPaneClock}) {
    auto* label = frame_->statusBar()->findChild<QLabel*>(QStringLiteral("pane%1").arg(pane));
    ASSERT_NE(label, nullptr) << pane;
    QTest::mouseDClick(label, Qt::LeftButton);
  }
  EXPECT_EQ(commands, (std::vector<int>{32855, 32832, 32781}));
  // Hit testing gives the pane's id and index.
  auto* line = frame_->statusBar()->findChild<QLabel*>(QStringLiteral("pane%1").arg(kPaneLine));
  const QPoint in = line->mapTo(frame_->statusBar(), QPoint(3, 3));
  int index = -1;
  EXPECT_EQ(bar->HitTestPane(in.x(), in.y(), &index), kPaneLine);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(bar->HitTestPane(-9, -9, &index), -1);
  EXPECT_EQ(index, -1);
}

TEST_F(CustomControlsTest, InputsAndOutputsBarsOfTheDemoMachine) {
  LoadDemoMachine();
  NewFrame();
  // The seed strips were loaded at creation: 32 images each.
  EXPECT_EQ(frame_->ImageCount(false), 32);
  EXPECT_EQ(frame_->ImageCount(true), 32);
  auto* outputs = new CWndOutputs;
  ASSERT_EQ(outputs->Create(*frame_, app_->Core()), 1);
  auto* inputs = new CWndInputs;
  ASSERT_EQ(inputs->Create(*frame_, app_->Core()), 1);
  EXPECT_EQ(outputs->objectName(), QStringLiteral("bar59398"));
  EXPECT_EQ(inputs->objectName(), QStringLiteral("bar59399"));
  EXPECT_EQ(outputs->windowTitle(), QStringLiteral("Outputs"));
  EXPECT_EQ(inputs->windowTitle(), QStringLiteral("Inputs"));
  ASSERT_EQ(outputs->ButtonCount(), static_cast<int>(app_->Core()->outputMap.size()));
  ASSERT_EQ(inputs->ButtonCount(), static_cast<int>(app_->Core()->inputMap.size()));
  ASSERT_GE(outputs->ButtonCount(), 4);
  ASSERT_GE(inputs->ButtonCount(), 3);
  EXPECT_EQ(outputs->Button(0)->data().toInt(), 39000);
  EXPECT_EQ(outputs->Button(0)->toolTip(), QStringLiteral("Spindle"));
  EXPECT_EQ(outputs->Button(3)->toolTip(), QStringLiteral("Work Light"));
  EXPECT_EQ(inputs->Button(1)->data().toInt(), 39301);
  EXPECT_EQ(inputs->Button(1)->toolTip(), QStringLiteral("Door"));
  EXPECT_FALSE(outputs->Button(0)->icon().isNull());
  EXPECT_EQ(outputs->Button(99), nullptr);
  auto* button = qobject_cast<QToolButton*>(outputs->widgetForAction(outputs->Button(0)));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->size(), QSize(29, 32));

  // A double click on an output toggles it twice; an input cannot be pressed.
  int toggles = 0;
  int inputCommands = 0;
  frame_->OnCommand(39000, [&] { ++toggles; });
  frame_->OnCommand(39301, [&] { ++inputCommands; });
  frame_->show();
  frame_->UpdateCommandStates();
  Pump();
  ASSERT_TRUE(button->isVisible());
  ASSERT_TRUE(button->isEnabled());
  // As the window system delivers a double click: press, release, double click, release.
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::mouseDClick(button, Qt::LeftButton);
  QTest::mouseRelease(button, Qt::LeftButton);
  EXPECT_EQ(toggles, 2);
  auto* door = qobject_cast<QToolButton*>(inputs->widgetForAction(inputs->Button(1)));
  ASSERT_NE(door, nullptr);
  QTest::mouseClick(door, Qt::LeftButton);
  EXPECT_EQ(inputCommands, 0);

  // Pushed to the far edge of the top dock site: a new row.
  EXPECT_EQ(outputs->Side(), DockSide::Top);
  EXPECT_EQ(outputs->RedockIfBeyondEdge(10, 0), 0);
  EXPECT_EQ(outputs->RedockIfBeyondEdge(frame_->width() - 5, 0), 1);
  EXPECT_TRUE(frame_->toolBarBreak(outputs));
  // Through the frame's message 1236 (top in the high word, left in the low word).
  const vm::ui::LParam at = static_cast<vm::ui::LParam>(frame_->width() - 2) & 0xFFFF;
  EXPECT_EQ(outputs->Dispatch({kMsgBarPosition, 0, at}), 1);
}

TEST_F(CustomControlsTest, ButtonBarWindowRoutesCommandsToItselfThenItsContent) {
  // Tool-bar resource 31700: buttons 100, a separator and 101, 22 x 26, over bitmap 31700.
  std::vector<std::uint8_t> toolbar(8 + 6);
  vm::host::PutHalfLE(&toolbar[0], 1);
  vm::host::PutHalfLE(&toolbar[2], 22);
  vm::host::PutHalfLE(&toolbar[4], 26);
  vm::host::PutHalfLE(&toolbar[6], 3);
  vm::host::PutHalfLE(&toolbar[8], 100);
  vm::host::PutHalfLE(&toolbar[10], 0);
  vm::host::PutHalfLE(&toolbar[12], 101);
  RegisterResource(31700, "TOOLBAR", toolbar.data(), toolbar.size());
  std::vector<std::uint8_t> strip;
  ASSERT_TRUE(FindResource(250, "BITMAP", strip));
  RegisterResource(31700, "BITMAP", strip.data(), strip.size());

  TwoPartWindow window;
  window.resize(300, 200);
  ASSERT_TRUE(window.Create());
  window.show();
  ASSERT_NE(window.content, nullptr);
  EXPECT_EQ(window.ButtonBar()->geometry(), QRect(0, 0, 300, 27));
  EXPECT_EQ(window.content->geometry(), QRect(0, 27, 300, 173));
  EXPECT_EQ(window.ButtonBar()->objectName(), QStringLiteral("bar59392"));
  ASSERT_TRUE(window.LoadButtons(31700));
  EXPECT_EQ(window.ButtonBar()->actions().size(), 3);
  EXPECT_FALSE(window.LoadButtons(31799));
  int own = 0;
  window.OnCommand(100, [&] { ++own; });
  window.ButtonBar()->actions()[0]->trigger();
  window.ButtonBar()->actions()[2]->trigger();
  EXPECT_EQ(own, 1);
  using E = RecordingWindow::Entry;
  EXPECT_EQ(window.content->log, (std::vector<E>{{vm::ui::kMsgCommand, 101, 0}}));
  window.resize(400, 250);
  Pump();
  EXPECT_EQ(window.content->geometry(), QRect(0, 27, 400, 223));
  EXPECT_EQ(window.ButtonBar()->geometry(), QRect(0, 0, 400, 27));
  TwoPartWindow failing;
  failing.fail = true;
  EXPECT_FALSE(failing.Create());
}

TEST_F(CustomControlsTest, ScenicDialogReleasesAndReloadsItsPicture) {
  NewFrame();
  frame_->show();
  Knob knob;
  EXPECT_EQ(knob.SetBackground(260), 1);
  knob.show();
  Pump();
  // The first paint loads the picture and takes its size.
  const QImage first = Picture(&knob);
  EXPECT_TRUE(knob.HasPicture());
  EXPECT_EQ(knob.size(), QSize(232, 168));
  EXPECT_EQ(Picture(&knob).pixelColor(100, 60), QColor(0x9A, 0xA4, 0xAE));
  // Hidden: released at the next idle pass, and drawn again when needed.
  vm::ui::SendMessage(knob.Handle(), 1271, 0, 0);
  EXPECT_TRUE(knob.ReleasePending());
  EXPECT_TRUE(knob.HasPicture());
  vm::ui::SendMessage(knob.Handle(), kMsgBarIdle, 0, 6);
  EXPECT_FALSE(knob.ReleasePending());
  EXPECT_FALSE(knob.HasPicture());
  EXPECT_EQ(Picture(&knob).pixelColor(100, 60), QColor(0x9A, 0xA4, 0xAE));
  EXPECT_TRUE(knob.HasPicture());
  vm::ui::SendMessage(knob.Handle(), 1271, 0, 0);
  vm::ui::SendMessage(knob.Handle(), 1271, 1, 0);  // shown again before the idle pass
  EXPECT_FALSE(knob.ReleasePending());
  EXPECT_EQ(knob.ClearBackground(), 1);
  EXPECT_FALSE(knob.HasPicture());
  // OK and Cancel leave it open.
  knob.OnCommand(vm::ui::kIdOk);
  knob.OnCommand(vm::ui::kIdCancel);
  EXPECT_FALSE(knob.Ended());

  // Tool tips: the part after the line break; the first part goes to the status line.
  EXPECT_EQ(knob.ToolTipFor(&knob), "Feed Rate");
  EXPECT_TRUE(knob.StatusLineOwner());
  EXPECT_EQ(MessagePane(), "Controls the Feed Rate Override");
  QCursor::setPos(-500, -500);
  knob.OnBarIdle();
  EXPECT_FALSE(knob.StatusLineOwner());
  EXPECT_EQ(MessagePane(), "Ready");
  knob.answer = 0;  // the whole text is the tip
  EXPECT_EQ(knob.ToolTipFor(&knob), "Controls the Feed Rate Override\nFeed Rate");
  EXPECT_FALSE(knob.StatusLineOwner());

  // A picture that cannot be found leaves the framework's background.
  Knob plain;
  plain.SetBackground(31999);
  EXPECT_EQ(plain.LoadBackground(), 0);
  plain.resize(50, 40);
  EXPECT_EQ(Picture(&plain).size(), QSize(50, 40));
  EXPECT_FALSE(plain.HasPicture());
}

TEST_F(CustomControlsTest, ChangerPictureAndArtwork) {
  CBmpATC atc;
  EXPECT_TRUE(atc.IsNull());
  ASSERT_EQ(atc.LoadATCBitmap(), 1);
  EXPECT_EQ(atc.Image().height(), 26);
  EXPECT_EQ(atc.Cell(1).size(), QSize(22, 26));
  EXPECT_TRUE(atc.Cell(atc.Image().width() / 22).isNull());
  EXPECT_TRUE(atc.Cell(-1).isNull());
  // Every picture is in the bundle with its size; the jog pictures are 18 x 18.
  for (const ArtworkEntry& art : VeldmarkArtwork()) {
    CDIBResource picture;
    ASSERT_EQ(picture.Load(art.id), 1) << art.id;
    EXPECT_EQ(picture.Width(), art.width) << art.id;
    EXPECT_EQ(picture.Height(), art.height) << art.id;
    if (art.id >= 289 && art.id <= 296) {
        EXPECT_EQ(picture.Width(), 18) << art.id;
    }
  }
}

TEST_F(CustomControlsTest, PictureOfTheBarsAndControls) {
  LoadDemoMachine();
  NewFrame();
  // A docked bar holding a bar dialog with labels and a gauge.
  auto* panel = new RecordingWindow(QSize(240, 90));
  auto* info = new CBarDialog(infoModel_);
  info->resize(240, 90);
  ASSERT_EQ(info->CreateBar(300, panel, kDockTop), 1);
  const char* names[] = {"Tool", "Feed", "Spindle"};
  for (int i = 0; i < 3; ++i) {
    auto* label = new CCustomLabel(info);
    label->setText(QString::fromUtf8(names[i]));
    label->SetStyle(kLabelSunken | kLabelOwnColours);
    label->SetColors(0xFFFFFF, 0x000000);
    label->setGeometry(6, 6 + i * 20, 80, 18);
    auto* gauge = new CQRZGauge(info);
    gauge->setGeometry(92, 8 + i * 20, 140, 14);
    gauge->SetPos(30 + 30 * i);
  }
  auto* docked = new CDockFloat(*frame_);
  docked->setWindowTitle(QStringLiteral("Machine Information"));
  ASSERT_EQ(docked->CreateBar(panel, 59402, 0), 1);
  docked->DockIn(kDockBarLeft);
  // A free bar with jog buttons.
  auto* jogs = new RecordingWindow(QSize(100, 40));
  for (int i = 0; i < 4; ++i) {
    auto* jog = new CJogBtn(jogs);
    jog->SubclassWithBitmap(1313 + i, nullptr, 289 + i);
    jog->setGeometry(4 + i * 24, 8, 24, 24);
  }
  auto* free = new CDockFloat(*frame_);
  free->setWindowTitle(QStringLiteral("Jog"));
  ASSERT_EQ(free->CreateBar(jogs, 59403, 0), 1);
  ASSERT_EQ(free->MakeFree(false), 1);
  // The inputs and outputs bars on a row of their own.
  frame_->addToolBarBreak(Qt::TopToolBarArea);
  auto* outputs = new CWndOutputs;
  ASSERT_EQ(outputs->Create(*frame_, app_->Core()), 1);
  auto* inputs = new CWndInputs;
  ASSERT_EQ(inputs->Create(*frame_, app_->Core()), 1);
  frame_->show();
  Pump();
  frame_->resize(900, 640);
  Pump();
  free->FreeFrame()->move(frame_->mapToGlobal(QPoint(560, 260)));
  Pump();
  const std::filesystem::path folder = vm::testing::MakeTempFolder("pictures");
  const std::filesystem::path png = folder / "veldmark-bars.png";
  ASSERT_TRUE(vm::ui::SaveWindowPicture(frame_.get(), png.string()));
  const QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 8);
  vm::ui::testing::CopyForReview(png, png.filename().string());
}
