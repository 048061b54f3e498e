/*
 * Drives the port the way the programs do: a worker thread makes the blocking call while the
 * test's own thread plays the UI thread and the operator. The usual order is to start the worker,
 * arm an OnModal handler that works the dialog, pump events until an atomic reports the end, and
 * only then join. Joining before pumping would hang, because the worker waits for the thread that
 * is joining it. Results held in plain variables are read after the join. The last test checks the
 * file filter and extension helpers without a window.
 */
#include "platform/ui/testing/UiTest.h"

#include "VELDMARK/shell/port/QtUiPort.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/ui/Frame.h"
#include "platform/ui/ProgressBox.h"
#include "platform/ui/ValuePrompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vm::ui {
namespace {

using testing::UiTest;
using veld::QtUiPort;

// Gives each test a shown main frame that owns the port's boxes. The frame is destroyed before the
// base class's teardown, as it was created after the base class's setup.
class QtUiPortTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    frame = std::make_unique<MainFrame>(MainFrame::Kind::Multiple);
    frame->resize(400, 300);
    frame->show();
    port.SetMainWindow(frame.get());
  }
  void TearDown() override {
    frame.reset();
    UiTest::TearDown();
  }
  std::unique_ptr<MainFrame> frame;
  QtUiPort port;
};

// Button texts carry a mnemonic mark, so "&Yes" has to match "Yes". The mark is removed from a
// copy; the button keeps it. Null if no button matches.
QPushButton* ButtonWithText(QWidget* parent, const QString& text) {
  for (QPushButton* b : parent->findChildren<QPushButton*>())
    if (b->text().remove('&') == text) return b;
  return nullptr;
}

TEST_F(QtUiPortTest, AMessageBoxFromAWorkerIsAskedOnTheUiThread) {
  // 0 stands for no answer yet; the pump below waits for it to change.
  std::atomic<int> answer{0};
  std::thread worker([&] {
    veld::MessageBoxRequest r;
    r.text = "Spindle fault.\nReset it?";
    r.buttons = veld::MbButtons::YesNo;
    // Counted from 0, so 1 is No, as the handler confirms.
    r.defaultButton = 1;
    answer = port.MessageBox(r);
  });
  OnModal<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->text(), "Spindle fault.\nReset it?");
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text().remove('&'), "No");
    ButtonWithText(box, "Yes")->click();
  });
  ASSERT_TRUE(PumpUntil([&] { return answer.load() != 0; }));
  // The worker has its answer by now, so this join cannot block on the UI thread.
  worker.join();
  EXPECT_EQ(answer.load(), veld::IDYES);
}

TEST_F(QtUiPortTest, AfterShutdownBoxesAnswerTheirDefaultAtOnce) {
  // From here on calls must not wait: the joins below come without any pumping, and a call that
  // waited for the UI thread would hang the test.
  App().BeginShutdown();
  veld::MessageBoxRequest r;
  r.buttons = veld::MbButtons::YesNoCancel;
  // The third button of Yes, No and Cancel, hence IDCANCEL below.
  r.defaultButton = 2;
  int answer = 0;
  std::thread worker([&] { answer = port.MessageBox(r); });
  worker.join();
  EXPECT_EQ(answer, veld::IDCANCEL);
  EXPECT_FALSE(port.Post([] {}));
  double v = 5;
  std::thread prompt([&] { EXPECT_FALSE(port.InputValue({}, v)); });
  prompt.join();
  // A prompt that could not be shown leaves the caller's value alone.
  EXPECT_EQ(v, 5);
}

TEST_F(QtUiPortTest, TheValuePromptKeepsAskingUntilTheValueIsInRange) {
  double value = 0;
  // Written by the worker while the UI thread pumps and reads them.
  std::atomic<bool> ok{false}, done{false};
  std::thread worker([&] {
    veld::ValuePromptRequest r;
    r.prompt = "Enter the tool number";
    r.minimum = 0;
    r.maximum = 100;
    r.value = 3;
    ok = port.InputValue(r, value);
    done = true;
  });
  // A message box is a QDialog too; this filter keeps the prompt's handlers from picking up the
  // range message.
  auto notBox = [](QDialog* d) { return qobject_cast<QMessageBox*>(d) == nullptr; };
  std::string rangeMessage;
  OnModal<QDialog>(
      [&](QDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "3");
        edit->setText("500");
        // The range message is a modal box over the prompt; close it, then enter a good value.
        OnModal<QMessageBox>([&, dialog, edit](QMessageBox* box) {
          rangeMessage = box->text().toStdString();
          // Armed before the message is closed, so that it meets the prompt when that is on top
          // again and enters 42.
          OnModal<QDialog>(
              [edit](QDialog* again) {
                edit->setText("42");
                ButtonWithText(again, "OK")->click();
              },
              notBox);
          box->button(QMessageBox::Ok)->click();
          (void)dialog;
        });
        // Opens the range message, since 500 is above 100. The handler for it must already be
        // armed, because the message is modal.
        ButtonWithText(dialog, "OK")->click();
      },
      notBox);
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(rangeMessage, "Enter a number between 0 and 100.");
  EXPECT_TRUE(ok);
  EXPECT_EQ(value, 42);
}

TEST_F(QtUiPortTest, AProgressBoxDisablesItsOwnerAndReportsStop) {
  std::unique_ptr<veld::ProgressBox> box;
  std::atomic<bool> made{false};
  // Made on a worker, so the constructor has to cross to the UI thread; the pump below lets it
  // through.
  std::thread make([&] {
    box = port.CreateProgressBox("Shutting down...", true);
    made = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return made.load(); }));
  make.join();
  EXPECT_FALSE(frame->isEnabled());
  auto* widget = frame->findChild<vm::ui::ProgressBox*>();
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->Text(), "Shutting down...");
  EXPECT_EQ(widget->windowTitle(), "Status...");
  EXPECT_EQ(widget->CancelButton()->text(), "&Stop");
  EXPECT_TRUE(widget->testAttribute(Qt::WA_ShowWithoutActivating));
  const QPoint centre = frame->frameGeometry().center();
  EXPECT_LE((widget->frameGeometry().center() - centre).manhattanLength(), 4);  // rounding of odd sizes
  // The percentage is posted, even from the UI thread, and shows only after pumping. The Stop flag
  // is set directly by the click and needs none.
  box->SetPercent(40);
  ASSERT_TRUE(PumpUntil([&] { return widget->Percent() == 40; }));
  EXPECT_FALSE(box->StopPressed());
  widget->CancelButton()->click();
  EXPECT_TRUE(box->StopPressed());
  // On the UI thread the destructor does its work at once, so the frame is enabled again without
  // pumping.
  box.reset();
  EXPECT_TRUE(frame->isEnabled());
}

TEST_F(QtUiPortTest, WindowMessagesGoThroughOpaqueHandles) {
  // Filled by the handler and read by the test on the same thread, so it needs no lock.
  std::vector<std::uintptr_t> seen;
  frame->OnMessage(veld::kMsgBarRunEnd, [&](WParam w, LParam) -> LResult {
    seen.push_back(w);
    return 0;
  });
  frame->OnMessage(veld::kMsgBarIdentify, [](WParam, LParam) -> LResult { return veld::kBarIdentifyAnswer; });
  veld::WindowHandle main = port.MainWindow();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(port.SendWindowMessage(main, veld::kMsgBarIdentify, 0, 0), veld::kBarIdentifyAnswer);
  std::thread worker([&] {
    // Posting does not wait, so this worker can be joined before any pumping; the three messages
    // stay queued in order.
    for (std::uintptr_t i = 1; i <= 3; ++i) EXPECT_TRUE(port.PostWindowMessage(main, veld::kMsgBarRunEnd, i, 0));
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<std::uintptr_t>{1, 2, 3}));
  // No window has this handle, and the post reports that with false.
  EXPECT_FALSE(port.PostWindowMessage(QtUiPort::ToPortHandle(999999), veld::kMsgBarRunEnd, 0, 0));
  EXPECT_TRUE(port.IsUiThread());
  veld::ScreenBox screen = port.GetScreenBox();
  EXPECT_GT(screen.width, 0);
}

TEST_F(QtUiPortTest, TheFileChooserFiltersAndAddsTheDefaultExtension) {
  auto folder = vm::testing::MakeTempFolder("chooser");
  std::ofstream(folder / "A.nc") << "G0";
  std::string path;
  std::atomic<bool> ok{false}, done{false};
  std::thread worker([&] {
    veld::FileChooserRequest r;
    r.save = true;
    r.title = "Save Program As";
    r.filter = "NC Programs (*.nc)|*.nc|All Files (*.*)|*.*||";
    r.initialPath = folder.string();
    r.defaultExtension = "nc";
    ok = port.ChooseFile(r, path);
    done = true;
  });
  OnModal<QFileDialog>([](QFileDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Save Program As");
    // The toolkit form appends the patterns to the description, which is why each pattern appears
    // twice.
    EXPECT_EQ(dialog->nameFilters(), QStringList({"NC Programs (*.nc) (*.nc)", "All Files (*.*) (*.*)"}));
    // Typed without an extension, so the default one has to be added: PART2 becomes PART2.nc.
    dialog->selectFile("PART2");
    // QFileDialog::accept is protected, so it is invoked by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::filesystem::path(path).filename(), "PART2.nc");

  std::string folderChosen;
  // Still true from the first chooser; unless it is reset before the second worker starts, the
  // pump would end at once.
  done = false;
  std::thread cancel([&] {
    ok = port.ChooseFolder("Pick", folder.string(), folderChosen);
    done = true;
  });
  OnModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  cancel.join();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(folderChosen.empty());
}

TEST_F(QtUiPortTest, TheFolderChoosersAcceptButtonFollowsTheCheck) {
  auto root = vm::testing::MakeTempFolder("checked");
  std::filesystem::create_directories(root / "bad");
  std::filesystem::create_directories(root / "good");
  std::ofstream(root / "good" / "VELD.DAV") << "[DAV]\nVersion=200\n";
  // Looks only for the file's presence, so "good" passes and "bad" does not; the file's contents
  // play no part.
  const veld::UiPort::FolderCheck check = [](const std::string& folder) {
    return std::filesystem::exists(std::filesystem::path(folder) / "VELD.DAV");
  };
  std::string chosen;
  std::atomic<bool> ok{false}, done{false};
  std::thread worker([&] {
    ok = port.ChooseFolder("Locate Machine Configuration Files", root.string(), chosen, check);
    done = true;
  });
  // Recorded while the dialog is open and judged after the worker has finished.
  bool refusedStayedOpen = false, disabledForBad = false, enabledForGood = false;
  OnModal<QFileDialog>([&](QFileDialog* dialog) {
    auto acceptButton = [dialog]() -> QPushButton* {
      auto* box = dialog->findChild<QDialogButtonBox*>();
      for (QAbstractButton* b : box->buttons()) {
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(b);
      }
      return nullptr;
    };
    // The operator types the folders into the name field.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString((root / "bad").string()));
    // The port changes the button one event loop turn after the text, so the state has to be
    // pumped for, not read directly.
    disabledForBad = vm::ui::testing::PumpUntil([&] { return !acceptButton()->isEnabled(); });
    // Goes past the disabled button on purpose: accept() itself must refuse the folder and leave
    // the dialog open.
    QMetaObject::invokeMethod(dialog, "accept");
    refusedStayedOpen = dialog->isVisible();
    name->setText(QString::fromStdString((root / "good").string()));
    enabledForGood = vm::ui::testing::PumpUntil([&] { return acceptButton()->isEnabled(); });
    QMetaObject::invokeMethod(dialog, "accept");
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(disabledForBad);
  EXPECT_TRUE(refusedStayedOpen);
  EXPECT_TRUE(enabledForGood);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::filesystem::path(chosen), root / "good");
}

TEST(FileFilters, ProgramFiltersBecomeToolkitFilters) {
  // Bars separate descriptions from patterns and a double bar ends the list. In the result,
  // semicolons become spaces and ";;" separates the entries.
  EXPECT_EQ(ToToolkitFilter("NC Files (*.nc)|*.nc;*.tap|All Files (*.*)|*.*||"),
            "NC Files (*.nc) (*.nc *.tap);;All Files (*.*) (*.*)");
  // Text without bars passes through unchanged.
  EXPECT_EQ(ToToolkitFilter("*.*"), "*.*");
  // The extension works with or without its dot, and a name that already has one keeps it.
  EXPECT_EQ(WithDefaultExtension("/tmp/part", "NC"), "/tmp/part.NC");
  EXPECT_EQ(WithDefaultExtension("/tmp/part.tap", ".NC"), "/tmp/part.tap");
  EXPECT_EQ(WithDefaultExtension("/tmp/part", ".NC"), "/tmp/part.NC");
}

}  // namespace
}  // namespace vm::ui
