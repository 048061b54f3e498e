/*
 * Tests for the message box, folder chooser, status text and file logging helpers. The dialog
 * tests install a scripted port that supplies the answers and records what was shown, so no real
 * window is needed. The logging test works without the port: it writes a temporary file, logs it
 * and then searches the log for the expected lines.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/LogServices.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiHelpers.h"
#include "platform/testing/HermeticFolders.h"

namespace {

class UiHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { veld::SetUiPort(&port_); }
  // The port is a member of the fixture, so it has to be removed before the fixture is destroyed.
  void TearDown() override { veld::SetUiPort(nullptr); }
  veld::ScriptedUiPort port_;
};

TEST_F(UiHelpersTest, TildeBecomesALineBreakAndLongTextsAreCut) {
  // No answer is scripted for this box, so its default button, OK, counts as consent. The second
  // box is answered with Cancel and gives false.
  EXPECT_TRUE(MessageBoxTilde("Line one~Line two"));
  port_.AnswerMessageBox(veld::IDCANCEL);
  EXPECT_FALSE(MessageBoxTilde(std::string(300, 'x').c_str()));
  const auto boxes = port_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Line one\nLine two");
  EXPECT_EQ(boxes[0].buttons, veld::MbButtons::Ok);
  EXPECT_EQ(boxes[1].text.size(), 255u);
}

TEST_F(UiHelpersTest, BoxesByStringId) {
  static const ResString texts[] = {{64200, "Save changes?~They will be lost."}};
  RegisterResStrings(texts);
  port_.AnswerMessageBox(veld::IDNO);
  EXPECT_EQ(MessageBoxId(64200, veld::MbButtons::YesNo, veld::MbIcon::Question, 1), veld::IDNO);
  const auto box = port_.MessageBoxes().at(0);
  EXPECT_EQ(box.text, "Save changes?\nThey will be lost.");
  EXPECT_EQ(box.defaultButton, 1);
}

TEST_F(UiHelpersTest, FolderChooserAddsTheSeparator) {
  std::string folder = "/start";
  // Without a scripted answer the chooser is cancelled and the caller's folder stays as it was.
  EXPECT_FALSE(BrowseForFolder(folder, nullptr, ""));
  EXPECT_EQ(folder, "/start");
  port_.AnswerFolder(std::string("/data/machines"));
  EXPECT_TRUE(BrowseForFolder(folder, nullptr, ""));
  EXPECT_EQ(folder, "/data/machines/");
}

TEST_F(UiHelpersTest, StatusTextGoesToTheMainWindowOnTheUiThread) {
  int frame = 0;
  std::string shown;
  port_.SetMainWindow(&frame);
  // The message carries the text as a pointer in lparam. The handler copies it at once and ignores
  // other windows, messages and threads.
  port_.SetWindowHandler([&](veld::WindowHandle window, std::uint32_t message, std::uintptr_t,
                             std::intptr_t lparam) {
    if (window == &frame && message == veld::kMsgFrame1230 && port_.IsUiThread()) {
      shown = reinterpret_cast<const char*>(lparam);
    }
    return std::intptr_t{0};
  });
  port_.StartUiThread();
  PostFrameMessage1230("Ready");
  // The text is compared right after the call with no wait, so the call must not return before the
  // handler has run.
  EXPECT_EQ(shown, "Ready");
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogServices, DumpAndDetailsOfAFile) {
  const auto folder = vm::testing::MakeTempFolder("dump");
  const std::string path = (folder / "cfg.txt").string();
  std::ofstream(path) << "alpha\r\nbeta\n";
  LogDumpFile(path.c_str(), LOG_DEBUG);
  LogFileDetails(path.c_str(), LOG_DEBUG);
  LogDumpFile((folder / "missing").string().c_str(), LOG_DEBUG);
  LogFileDetails((folder / "missing").string().c_str(), LOG_DEBUG);
  const std::string log = ReadText(GetLog().GetLogFileName(false));
  const std::string separator = "//" + std::string(42, '-');
  // Lines are dumped with a leading tab and without their carriage return. The size counts the raw
  // bytes: 7 for "alpha" with its line end and 5 for "beta" with its own, 12 in all. The missing
  // file leaves error lines in the log instead.
  EXPECT_NE(log.find("\t" + separator + "\n"), std::string::npos);
  EXPECT_NE(log.find("\tDumping File: " + path + "\n"), std::string::npos);
  EXPECT_NE(log.find("\talpha\n"), std::string::npos);
  EXPECT_NE(log.find("\tbeta\n"), std::string::npos);
  EXPECT_NE(log.find("\tFile Size:     12 Bytes\n"), std::string::npos);
  EXPECT_NE(log.find("\tModified Time: "), std::string::npos);
  EXPECT_NE(log.find("\t\tError Opening the file!\n"), std::string::npos);
  EXPECT_NE(log.find("\t\tError Getting File Stats!\n"), std::string::npos);
}

}  // namespace
