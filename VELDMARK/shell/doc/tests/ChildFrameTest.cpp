/*
 * Checks how CMDIOwnerDrawChildWnd keeps the state of program windows in bit 0x10000 of a flag
 * word, and which ids get a tooltip. The bit set means the next window opens restored, clear means
 * maximised. The fixture keeps the word in flags_ and lends the class a getter and a setter, so a
 * test can both preset the state and watch it change.
 */
#include "VELDMARK/core/CtlCore.h"

#include <gtest/gtest.h>

#include <QMdiArea>

#include <memory>

#include "DocFixture.h"
#include "VELDMARK/shell/doc/CMDIOwnerDrawChildWnd.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/NcDocOpen.h"
#include "platform/ui/Frame.h"

namespace {

class ChildFrameTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // Both callbacks capture this, so TearDown has to remove them before the fixture goes.
    CMDIOwnerDrawChildWnd::SetAppFlagsAccess([this] { return flags_; }, [this](std::uint32_t f) { flags_ = f; });
    frame_ = std::make_unique<vm::ui::MainFrame>(vm::ui::MainFrame::Kind::Multiple);
    frame_->resize(800, 600);
    frame_->show();
  }
  void TearDown() override {
    frame_.reset();
    CMDIOwnerDrawChildWnd::SetAppFlagsAccess(nullptr, nullptr);
    DocTest::TearDown();
  }
  // Bit 0x10000 is clear, so windows open maximised unless a test sets it.
  std::uint32_t flags_ = 0x5;
  std::unique_ptr<vm::ui::MainFrame> frame_;
};

TEST(ChildFrameFlagsTest, MaximiseClearsAndRestoreSetsTheBit) {
  struct Case {
    std::uint32_t before;
    int command;
    std::uint32_t after;
  };
  // The low four bits of a system command are ignored: 0xF032 acts as maximise (0xF030) and 0xF12F
  // as restore (0xF120). Minimise (0xF020) and close (0xF060) change nothing, and the other bits,
  // 0x5, survive in each case.
  for (const Case& c : {Case{0x10005, 0xF030, 0x5}, Case{0x10005, 0xF032, 0x5}, Case{0x5, 0xF120, 0x10005},
                        Case{0x5, 0xF12F, 0x10005}, Case{0x10005, 0xF020, 0x10005}, Case{0x5, 0xF060, 0x5}}) {
    EXPECT_EQ(CMDIOwnerDrawChildWnd::FlagsAfterSysCommand(c.before, c.command), c.after) << std::hex << c.command;
  }
  EXPECT_TRUE(CMDIOwnerDrawChildWnd::OpensMaximized(0x5));
  EXPECT_FALSE(CMDIOwnerDrawChildWnd::OpensMaximized(0x10005));
}

TEST_F(ChildFrameTest, ProgramWindowsOpenAsTheOperatorLastLeftThem) {
  flags_ = 0x10005;  // last restored
  ASSERT_NE(OpenNcDocument(*frame_, Write("A.NC", "G0\r\n")), nullptr);
  vm::ui::MdiChildFrame* first = frame_->ActiveChild();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->isMaximized());
  first->showMaximized();  // maximising clears the bit ...
  Pump();
  EXPECT_EQ(flags_, 0x5u);
  ASSERT_NE(OpenNcDocument(*frame_, Write("B.NC", "G1\r\n")), nullptr);
  EXPECT_TRUE(frame_->ActiveChild()->isMaximized());  // ... so the next one opens maximised
  frame_->ActiveChild()->showNormal();
  Pump();
  EXPECT_EQ(flags_, 0x10005u);
}

TEST(ChildFrameToolTipTest, OnlyButtonsWithAControllerBitGetTheirName) {
  veld::CtlCore core;
  veld::CtlOutputMapEntry output;
  // With a single output in the map, 39000 gets a name and the next id, 39001, already does not.
  output.mapTo = 5;
  core.outputMap.push_back(output);
  struct Case {
    int id;
    bool named;
  };
  for (const Case& c : {Case{39000, true}, Case{39001, false}, Case{39127, false}, Case{38999, false},
                        Case{39300, false}, Case{39428, false}, Case{40000, false}}) {
    // Preset so that a refused id can be seen to leave the caller's text untouched.
    std::string text = "unchanged";
    EXPECT_EQ(CMDIOwnerDrawChildWnd::ToolTipText(&core, c.id, text), c.named) << c.id;
    EXPECT_EQ(text, c.named ? "Output" : "unchanged") << c.id;
  }
  std::string text;
  // Without a core even 39000, named above, is refused.
  EXPECT_FALSE(CMDIOwnerDrawChildWnd::ToolTipText(nullptr, 39000, text));
}

}  // namespace
