// A small program built on the framework, clicked through offscreen: an MDI frame with an NC
// document in the editor, a dialog with numeric fields, a property sheet, a docking bar and a
// progress box driven by a worker thread that ends with the end-of-run message. Pictures of
// its windows are saved as PNG (also into $VM_UI_PICTURE_DIR when set, for a reviewer).
#include "TextDocument.h"
#include "platform/ui/testing/UiTest.h"

#include "platform/testing/HermeticFolders.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Application.h"
#include "platform/ui/DockBar.h"
#include "platform/ui/Frame.h"
#include "platform/ui/ProgressBox.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WindowPicture.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QToolBar>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include "platform/ui/testing/Pictures.h"

namespace vm::ui {
namespace {

using testing::EditorView;
using testing::UiTest;

constexpr int kCmdGoto = 32861;
constexpr int kCmdPreferences = 32862;
constexpr int kCmdRun = 32858;
constexpr MessageId kMsgSampleRunEnded = 1240;

// The Goto dialog's model: three axis targets and a feed, each checked.
class GotoModel : public DialogModel {
 public:
  double x = 0, y = 0, z = 1, feed = 30;

 protected:
  void DoDataExchange(DataExchange& dx) override {
    dx.Double(1021, x);
    dx.MinMax(x, -20.0, 20.0);
    dx.Double(1022, y);
    dx.MinMax(y, -20.0, 20.0);
    dx.Double(1023, z);
    dx.MinMax(z, -5.0, 5.0);
    dx.Double(1030, feed);
    dx.MinMax(feed, 0.01, 300.0);
  }
};

class UnitsPage : public PropertyPageModel {
 public:
  UnitsPage() : PropertyPageModel("Units") {}
  int metric = 0;
  int appliedMetric = -1;
  bool OnApply() override {
    appliedMetric = metric;
    return PropertyPageModel::OnApply();
  }

 protected:
  void DoDataExchange(DataExchange& dx) override { dx.Check(2001, metric); }
};

class EditorPage : public PropertyPageModel {
 public:
  EditorPage() : PropertyPageModel("Editor") {}
  int tabSize = 4;
  int appliedTab = -1;
  bool OnApply() override {
    appliedTab = tabSize;
    return PropertyPageModel::OnApply();
  }

 protected:
  void DoDataExchange(DataExchange& dx) override {
    dx.Int(2101, tabSize);
    dx.MinMax(tabSize, 1, 16);
  }
};

// The sample program's main window and its parts.
struct SampleProgram {
  MainFrame frame{MainFrame::Kind::Multiple};
  std::unique_ptr<DocTemplate> programs = testing::MakeTextTemplate();
  QLabel* position = new QLabel;
  DockBar* positionBar = nullptr;
  GotoModel gotoModel;
  UnitsPage units;
  EditorPage editorPage;
  PropertySheetModel preferences{"Preferences"};
  std::atomic<bool> runStopped{false};
  std::vector<std::uintptr_t> runEnds;
  std::thread runThread;

  SampleProgram() {
    frame.setWindowTitle("Sample - NC Programs");
    frame.resize(800, 560);
    QMenu* file = frame.menuBar()->addMenu("&File");
    QMenu* machine = frame.menuBar()->addMenu("&Machine");
    file->addAction(frame.AddCommand(kCmdPreferences, "&Preferences..."));
    machine->addAction(frame.AddCommand(kCmdGoto, "&Goto...", QKeySequence("Ctrl+G")));
    machine->addAction(frame.AddCommand(kCmdRun, "&Run", QKeySequence("F5")));
    QToolBar* bar = frame.AddBar(128, "Standard");
    bar->addAction(frame.Command(kCmdRun));
    bar->addAction(frame.Command(kCmdGoto));
    frame.SetIndicators({{0, 0}, {59137, 14}, {59138, 10}});
    frame.SetPaneText(0, "Ready");
    frame.SetPaneText(1, "Ln 1, Col 0");
    frame.SetPaneText(2, "Idle");
    position->setText("X  1.5000 in\nY  0.0000 in\nZ  1.0000 in");
    position->setFont(QFont("Monospace", 12));
    position->setMargin(8);
    positionBar = new DockBar(59420, "Position", position, &frame);
    frame.AddDockBar(positionBar, Qt::RightDockWidgetArea);
    frame.OnMessage(kMsgSampleRunEnded, [this](WParam status, LParam) -> LResult {
      runEnds.push_back(status);
      frame.SetPaneText(0, status == 0 ? "Run ended" : "Run stopped");
      frame.SetPaneText(2, "Idle");
      if (runThread.joinable()) runThread.join();
      return 0;
    });
    frame.OnCommand(kCmdRun, [this] { StartRun(); });
    frame.OnUpdateCommand(kCmdRun, [this](CommandState& s) { s.enabled = !runThread.joinable(); });
    frame.show();
  }
  ~SampleProgram() {
    if (runThread.joinable()) runThread.join();
  }

  // The run: a worker steps through the program with a progress box and reports its end
  // to the frame with the end-of-run message.
  void StartRun() {
    frame.SetPaneText(2, "Running");
    WindowHandle target = frame.Handle();
    runThread = std::thread([this, target] {
      // The box lives on the UI thread; the worker only posts to it and reads the stop flag.
      Application* app = Application::Instance();
      auto stop = std::make_shared<std::atomic<bool>>(false);
      QPointer<ProgressBox> box;
      app->Send([&] {
        box = new ProgressBox(&frame);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->SetText("Running program...~Press Cancel to stop.");
        box->SetCancelVisible(true);
        box->SetCancelListener([stop] { stop->store(true); });
        frame.setEnabled(false);  // the box is modal to the frame while the run lasts
        box->setEnabled(true);    // a window of its own: it stays usable over the disabled frame
        box->show();
      });
      std::uintptr_t status = 0;
      for (int percent = 0; percent <= 100; percent += 5) {
        app->Post([box, percent] {
          if (box != nullptr) box->SetPercent(percent);
        });
        if (stop->load()) {
          status = 1;
          break;
        }
        if (percent == 50) {
          // Waits here until the operator has looked at the box.
          while (!runStopped && !stop->load()) std::this_thread::yield();
        }
      }
      app->Send([this, box] {
        if (box != nullptr) box->close();
        frame.setEnabled(true);
      });
      PostMessage(target, kMsgSampleRunEnded, status, 0);
    });
  }

  int OpenGoto() {
    Dialog dialog(gotoModel, &frame);
    dialog.setWindowTitle("Goto Position");
    auto* form = new QFormLayout(&dialog);
    const std::pair<int, const char*> fields[] = {{1021, "X"}, {1022, "Y"}, {1023, "Z"}, {1030, "Feed"}};
    for (auto [id, label] : fields) {
      auto* edit = new QLineEdit(&dialog);
      edit->setObjectName(label);
      form->addRow(label, edit);
      dialog.Bind(id, edit);
    }
    form->addRow(dialog.MakeOkCancelButtons("&GO"));
    return dialog.DoModal();
  }

  int OpenPreferences(const std::function<void(PropertySheet&)>& drive) {
    PropertySheetModel model("Preferences");
    PropertySheet sheet(model, &frame);
    auto* metric = new QCheckBox("Metric units");
    auto* unitsPage = new QWidget;
    (new QVBoxLayout(unitsPage))->addWidget(metric);
    sheet.AddPage(units, unitsPage).Bind(2001, metric);
    auto* tab = new QLineEdit;
    auto* editorWidget = new QWidget;
    auto* form = new QFormLayout(editorWidget);
    form->addRow("Tab size", tab);
    sheet.AddPage(editorPage, editorWidget).Bind(2101, tab);
    sheet.OpenModeless();
    drive(sheet);
    return sheet.result();
  }
};

void SavePicture(QWidget* window, const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path png = folder / name;
  ASSERT_TRUE(SaveWindowPicture(window, png.string())) << png;
  QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), window->size() * window->devicePixelRatio());
  // A real picture, not a blank: many colours (text, frames, bars).
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 8) << name;
  vm::ui::testing::CopyForReview(png, name);
}

class SampleProgramTest : public UiTest {};

TEST_F(SampleProgramTest, ClicksThroughTheProgramAndSavesItsPictures) {
  auto folder = vm::testing::MakeTempFolder("sample");
  std::ofstream(folder / "PART1.NC") << "%\nO1000 (FACE MILL)\nG0 X0 Y0 Z1\nG1 Z-0.1 F30 ; plunge\nG1 X2 Y1\n\"note\nM30\n%\n";
  SampleProgram program;

  // The NC document opens in an editor inside an MDI child frame.
  MdiChildFrame* child = program.frame.OpenDocument(*program.programs, (folder / "PART1.NC").string());
  ASSERT_NE(child, nullptr);
  child->showMaximized();
  auto* view = static_cast<EditorView*>(child->GetView());
  EXPECT_EQ(view->Editor().Line(2), "O1000 (FACE MILL)");
  EXPECT_EQ(view->Editor().LineCount(), 9);
  view->Editor().SetSelection({0, 0, 3, 3});

  // Goto: an out-of-range feed is refused with the framework's message, then a good one goes.
  std::string refusal;
  SampleProgram* p = &program;
  OnModal<QDialog>(
      [&, p](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("X")->setText("2.5");
        dialog->findChild<QLineEdit*>("Feed")->setText("500");
        OnModal<QMessageBox>([&, dialog](QMessageBox* box) {
          refusal = box->text().toStdString();
          OnModal<QDialog>(
              [&, dialog](QDialog*) {
                dialog->findChild<QLineEdit*>("Feed")->setText("120");
                SavePicture(dialog, folder, "sample-goto.png");
                for (auto* b : dialog->findChildren<QPushButton*>())
                  if (b->text() == "&GO") b->click();
              },
              [](QDialog* d) { return qobject_cast<QMessageBox*>(d) == nullptr; });
          box->button(QMessageBox::Ok)->click();
        });
        for (auto* b : dialog->findChildren<QPushButton*>())
          if (b->text() == "&GO") b->click();
        (void)p;
      },
      [](QDialog* d) { return qobject_cast<QMessageBox*>(d) == nullptr; });
  EXPECT_EQ(program.OpenGoto(), kIdOk);
  EXPECT_EQ(refusal, "Enter a number between 0.01 and 300.");
  EXPECT_DOUBLE_EQ(program.gotoModel.x, 2.5);
  EXPECT_DOUBLE_EQ(program.gotoModel.feed, 120);

  // Preferences: both pages edited, Apply reaches both, OK closes.
  int sheetResult = program.OpenPreferences([&](PropertySheet& sheet) {
    sheet.findChild<QCheckBox*>()->setChecked(true);
    program.units.SetModified();
    sheet.Tabs()->setCurrentIndex(1);
    auto* tab = sheet.findChild<QLineEdit*>();
    tab->setText("8");
    SavePicture(&sheet, folder, "sample-preferences.png");
    sheet.ApplyButton()->click();
    EXPECT_EQ(program.units.appliedMetric, 1);
    EXPECT_EQ(program.editorPage.appliedTab, 8);
    sheet.accept();
  });
  EXPECT_EQ(sheetResult, kIdOk);

  // The run: the worker's progress box appears over the disabled frame, is cancelled by the
  // operator, and the end-of-run message reaches the frame.
  EXPECT_TRUE(program.frame.Command(kCmdRun)->isEnabled());
  program.frame.Command(kCmdRun)->trigger();
  vm::ui::ProgressBox* box = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    box = program.frame.findChild<vm::ui::ProgressBox*>();
    return box != nullptr && box->isVisible() && box->Percent() >= 50;
  }));
  EXPECT_FALSE(program.frame.isEnabled());
  EXPECT_EQ(box->Text(), "Running program...\nPress Cancel to stop.");
  App().KickIdle();
  ASSERT_TRUE(PumpUntil([&] { return !program.frame.Command(kCmdRun)->isEnabled(); }));
  EXPECT_EQ(program.frame.PaneText(2), "Running");
  SavePicture(box, folder, "sample-progress.png");
  box->CancelButton()->click();
  ASSERT_TRUE(PumpUntil([&] { return !program.runEnds.empty(); }));
  EXPECT_EQ(program.runEnds, std::vector<std::uintptr_t>{1});
  // The worker's close() ends the box: it is not taken for one more cancel.
  EXPECT_TRUE(PumpUntil([&] { return program.frame.findChild<vm::ui::ProgressBox*>() == nullptr; }));
  EXPECT_EQ(program.frame.PaneText(0), "Run stopped");
  EXPECT_TRUE(program.frame.isEnabled());
  App().KickIdle();
  ASSERT_TRUE(PumpUntil([&] { return program.frame.Command(kCmdRun)->isEnabled(); }));

  // The docking bar sits at the right of the frame; the whole window is saved as a picture.
  EXPECT_EQ(program.frame.dockWidgetArea(program.positionBar), Qt::RightDockWidgetArea);
  EXPECT_FALSE(program.positionBar->IsFloating());
  Pump();
  QRect dock = program.positionBar->geometry();
  QRect mdi = program.frame.MdiArea()->geometry();
  EXPECT_GT(dock.left(), mdi.left()) << "the bar is right of the documents";
  EXPECT_TRUE(program.frame.rect().contains(dock));
  SavePicture(&program.frame, folder, "sample-frame.png");
}

TEST_F(SampleProgramTest, APictureShowsTheBoxThatIsUpOverTheWindow) {
  QWidget window;
  window.resize(400, 300);
  window.setStyleSheet(QStringLiteral("background: white"));
  window.show();
  QMessageBox box(QMessageBox::Information, QStringLiteral("Run"), QStringLiteral("Normal Program Stop"),
                  QMessageBox::Ok, &window);
  box.setStyleSheet(QStringLiteral("background: rgb(10, 120, 200)"));
  box.show();
  box.move(window.mapToGlobal(QPoint(40, 50)));
  Pump();
  const std::filesystem::path png = vm::testing::MakeTempFolder("pictures") / "box.png";
  ASSERT_TRUE(SaveWindowPicture(&window, png.string()));
  QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  const qreal ratio = window.devicePixelRatio();
  EXPECT_EQ(image.pixelColor(QPoint(45, 55) * ratio), QColor(10, 120, 200)) << "the box is not in the picture";
  EXPECT_EQ(image.pixelColor(QPoint(395, 295) * ratio), QColor(Qt::white));
}

}  // namespace
}  // namespace vm::ui
