/*
 * Tests for the two user interface ports, one answering from a script and one reading answers from
 * a stream, and for installing a port process-wide. Both give the default button when no answer is
 * available, while value, file and folder prompts count as cancelled and leave the caller's
 * variable unchanged. Routines posted to a port run on its UI thread, or on the thread that calls
 * RunPending, and are refused once the loop has ended.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>

#include "VELDMARK/core/ConsoleUiPort.h"
#include "VELDMARK/core/ScriptedUiPort.h"

namespace veld {
namespace {

TEST(UiPortButtons, DefaultButtonGivesItsResultAndOutOfRangeFallsBackToFirst) {
  struct Case {
    MbButtons buttons;
    int defaultButton;
    int expected;
  } cases[] = {
      {MbButtons::Ok, 0, IDOK},
      {MbButtons::OkCancel, 1, IDCANCEL},
      {MbButtons::YesNo, 0, IDYES},
      {MbButtons::YesNo, 1, IDNO},
      {MbButtons::YesNoCancel, 2, IDCANCEL},
      {MbButtons::RetryCancel, 0, IDRETRY},
      {MbButtons::AbortRetryIgnore, 2, IDIGNORE},
      {MbButtons::YesNo, 5, IDYES},
      {MbButtons::OkCancel, -1, IDOK},
  };
  for (const auto& c : cases) {
    MessageBoxRequest request;
    request.buttons = c.buttons;
    request.defaultButton = c.defaultButton;
    EXPECT_EQ(DefaultResult(request), c.expected) << static_cast<int>(c.buttons);
  }
}

TEST(ScriptedUiPort, AnswersFromTheScriptThenDefaultsAndRecordsWhatWasShown) {
  ScriptedUiPort port;
  port.AnswerMessageBox(IDNO);
  MessageBoxRequest request;
  request.text = "Save?";
  request.buttons = MbButtons::YesNo;
  EXPECT_EQ(port.MessageBox(request), IDNO);
  EXPECT_EQ(port.MessageBox(request), IDYES);  // script exhausted: default button
  ASSERT_EQ(port.MessageBoxes().size(), 2u);
  EXPECT_EQ(port.MessageBoxes()[0].text, "Save?");

  double value = 0;
  port.AnswerInputValue(2.5);
  // An empty answer stands for Cancel. The third prompt finds the script exhausted and is
  // cancelled too, so the value stays 2.5.
  port.AnswerInputValue(std::nullopt);
  EXPECT_TRUE(port.InputValue(ValuePromptRequest{"Depth", "", 0, 10, 1}, value));
  EXPECT_EQ(value, 2.5);
  EXPECT_FALSE(port.InputValue(ValuePromptRequest{"Depth", "", 0, 10, 1}, value));
  EXPECT_FALSE(port.InputValue(ValuePromptRequest{"Depth", "", 0, 10, 1}, value));
  EXPECT_EQ(value, 2.5);

  std::string path = "unchanged";
  EXPECT_FALSE(port.ChooseFile(FileChooserRequest{}, path));
  EXPECT_EQ(path, "unchanged");
  port.AnswerFile(std::string("/x/a.nc"));
  EXPECT_TRUE(port.ChooseFile(FileChooserRequest{}, path));
  EXPECT_EQ(path, "/x/a.nc");
}

TEST(ScriptedUiPort, ProgressBoxRecordsPercentsAndStop) {
  ScriptedUiPort port;
  {
    auto box = port.CreateProgressBox("Working", false);
    box->SetPercent(10);
    EXPECT_FALSE(box->StopPressed());
    port.PressStop();
    EXPECT_TRUE(box->StopPressed());
    box->SetCancelVisible(true);
  }
  // The box was destroyed with the block above, yet its record remains in the port and is marked
  // as closed.
  const auto shown = port.ProgressBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].message, "Working");
  EXPECT_EQ(shown[0].percents, std::vector<int>{10});
  EXPECT_TRUE(shown[0].cancelVisible);
  EXPECT_FALSE(shown[0].open);
}

TEST(ScriptedUiPort, PostedRoutinesRunOnTheUiThreadAndFailAfterTheLoopEnds) {
  ScriptedUiPort port;
  bool ranOnUi = false;
  ASSERT_TRUE(port.Post([&] { ranOnUi = port.IsUiThread(); }));
  EXPECT_FALSE(port.IsUiThread());
  // No UI thread has been started, so the calling thread acts as one, but only while the routine
  // runs.
  EXPECT_EQ(port.RunPending(), 1u);
  EXPECT_TRUE(ranOnUi);
  EXPECT_FALSE(port.IsUiThread());

  port.StartUiThread();
  std::promise<std::thread::id> where;
  ASSERT_TRUE(port.Post([&] { where.set_value(std::this_thread::get_id()); }));
  // Waiting on the future makes sure the routine has run before its thread id is compared.
  EXPECT_NE(where.get_future().get(), std::this_thread::get_id());

  port.StopUiLoop();
  EXPECT_FALSE(port.Post([] {}));
  EXPECT_FALSE(port.PostWindowMessage(nullptr, 1238, 0, 0));
}

// The UI loop of a tool waits for routines rather than looking for them again and again: a routine
// already queued, or one posted by another thread while it waits, ends the wait at once.
TEST(ScriptedUiPort, AWaitForRoutinesEndsWithTheFirstOne) {
  ScriptedUiPort port;
  constexpr std::chrono::minutes kLongerThanTheTest{10};
  int ran = 0;
  ASSERT_TRUE(port.Post([&] { ++ran; }));
  EXPECT_EQ(port.RunPending(kLongerThanTheTest), 1u);
  // The other thread only posts. Both increments run on the test's thread inside RunPending, so
  // the counter needs no lock. The routine may arrive before or during the wait, and either way
  // the wait ends early.
  std::thread other([&] { port.Post([&] { ++ran; }); });
  EXPECT_EQ(port.RunPending(kLongerThanTheTest), 1u);
  other.join();
  EXPECT_EQ(ran, 2);
  // Nothing queued: the wait ends with its time.
  EXPECT_EQ(port.RunPending(std::chrono::milliseconds(0)), 0u);
}

TEST(ConsoleUiPort, WithoutInputEveryBoxTakesItsDefault) {
  std::FILE* out = std::tmpfile();
  ConsoleUiPort port(out, nullptr);
  MessageBoxRequest request;
  request.text = "Continue?";
  request.buttons = MbButtons::YesNo;
  request.defaultButton = 1;
  EXPECT_EQ(port.MessageBox(request), IDNO);
  double value = 3;
  // Unlike a message box, a value prompt has no default to fall back on: it reports Cancel and
  // keeps the 3.
  EXPECT_FALSE(port.InputValue(ValuePromptRequest{"Value", "", 0, 5, 1}, value));
  EXPECT_EQ(value, 3);
  std::fclose(out);
}

TEST(ConsoleUiPort, AnswersAreReadLineByLine) {
  std::FILE* in = std::tmpfile();
  // The lines are used up in order: "n" for the first box, "maybe" and "r" for the second, 7 and
  // 4.5 for the value limited to 0 to 5, and the empty line for the last box.
  std::fputs("n\nmaybe\nr\n7\n4.5\n\n", in);
  std::rewind(in);
  std::FILE* out = std::tmpfile();
  ConsoleUiPort port(out, in);
  MessageBoxRequest yesNo;
  yesNo.buttons = MbButtons::YesNo;
  EXPECT_EQ(port.MessageBox(yesNo), IDNO);
  MessageBoxRequest retry;
  retry.buttons = MbButtons::RetryCancel;
  EXPECT_EQ(port.MessageBox(retry), IDRETRY);  // "maybe" is not a button: asked again
  double value = 0;
  EXPECT_TRUE(port.InputValue(ValuePromptRequest{"Value", "", 0, 5, 1}, value));  // 7 refused
  EXPECT_EQ(value, 4.5);
  EXPECT_EQ(port.MessageBox(yesNo), IDYES);  // empty line: default
  // The test closes both streams itself while the port still exists, so the port must neither
  // close them nor use them when it is destroyed.
  std::fclose(in);
  std::fclose(out);
}

TEST(FolderChooserCheck, ARefusedFolderCannotBeTaken) {
  const UiPort::FolderCheck onlyGood = [](const std::string& folder) { return folder == "/good"; };
  std::FILE* in = std::tmpfile();
  std::fputs("/bad\n/good\n/bad\n\n", in);
  std::rewind(in);
  ConsoleUiPort console(nullptr, in);
  std::string folder;
  EXPECT_TRUE(console.ChooseFolder("Pick", "", folder, onlyGood));  // "/bad" asked again
  EXPECT_EQ(folder, "/good");
  EXPECT_FALSE(console.ChooseFolder("Pick", "", folder, onlyGood));  // "/bad", then empty: cancel
  std::fclose(in);

  ScriptedUiPort scripted;
  scripted.AnswerFolder("/bad");
  scripted.AnswerFolder("/good");
  folder.clear();
  // The scripted port does not ask again: a refused folder uses up its answer and ends that call
  // as cancelled. The next call takes the next answer, and each check is recorded with its
  // outcome.
  EXPECT_FALSE(scripted.ChooseFolder("Pick", "", folder, onlyGood));
  EXPECT_TRUE(folder.empty());
  EXPECT_TRUE(scripted.ChooseFolder("Pick", "", folder, onlyGood));
  EXPECT_EQ(folder, "/good");
  EXPECT_EQ(scripted.FolderChecks(),
            (std::vector<std::pair<std::string, bool>>{{"/bad", false}, {"/good", true}}));
}

TEST(ConsoleUiPort, PostedRoutinesRunOnItsThread) {
  ConsoleUiPort port(nullptr, nullptr);
  std::promise<bool> onUi;
  ASSERT_TRUE(port.Post([&] { onUi.set_value(port.IsUiThread()); }));
  // This blocks until the port's own thread has run the routine; nothing here pumps the queue.
  EXPECT_TRUE(onUi.get_future().get());
  port.Shutdown();
  EXPECT_FALSE(port.Post([] {}));
}

TEST(UiPortInstall, InstalledPortIsUsedUntilRemoved) {
  ScriptedUiPort port;
  SetUiPort(&port);
  EXPECT_EQ(&GetUiPort(), &port);
  // Removing the port before it goes out of scope matters, because the installed pointer would
  // otherwise outlive it. GetUiPort then answers with another port.
  SetUiPort(nullptr);
  EXPECT_NE(&GetUiPort(), &port);
}

}  // namespace
}  // namespace veld
