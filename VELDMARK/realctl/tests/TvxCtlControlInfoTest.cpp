// The control information text of the controller details dialog.

#include <gmock/gmock.h>

#include "CtvxFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/realctl/TvxCtlControlInfo.h"

namespace veld::testing {
namespace {

// Checks the text tvx_ctl_control_info appends to a caller's string. Each test sets up the core
// and the manager, and the first also the controller's recorded answers, then compares the
// resulting lines in order. ReadyTooling reports a changer ready for any non-null pointer, which
// is how the second test gets the "Enabled" line.
class ReadyTooling : public CtlTooling {
 public:
  bool IsReadyForRun(const CATC* atc) override { return atc != nullptr; }
};

class ControlInfoTest : public StartedCtvxTest {
 protected:
  // The tooling registration outlasts a test, and the second test registers a local object, so it
  // is dropped here.
  ~ControlInfoTest() override { ctl_set_tooling(nullptr); }
  CtlCore core_;
};

TEST_F(ControlInfoTest, TextListsTheMachineTheControllerAndTheDiagnosticCode) {
  Start();
  core_.axisCount = 3;
  // Bits 0 and 2 give "X Z"; the clear bit 1 leaves Y out.
  tvx_->m_iPrecisionAxes = 0b101;
  tvx_->AddDetailInfo("Tavrix VEV2 on card 0");
  w_->SetOutput("getAAABuild", {1234});
  // Shown in hundredths: 250 becomes 2.5.
  w_->SetOutput("COMMSRead", {250});
  // The prefix must survive, which proves that text is appended, not replaced.
  std::string text = "before|";
  tvx_ctl_control_info(&core_, tvx_.get(), text);
  // The diagnostic code is masked afresh each time it is shown.
  EXPECT_THAT(text, ::testing::MatchesRegex(
                        "before[|]VELDMARK Control\r\nNumber of Axes: 3\r\nTool Changer: Disabled\r\n"
                        "Leadscrew Comp Active On Axes: X Z \r\nFirmware Version: 1234\r\nSupport App Version: 2\\.5\r\n"
                        "Interface Card: <unknown>\r\nTavrix VEV2 on card 0\r\nDiag: [0-9A-F]{8}"));
}

TEST_F(ControlInfoTest, NoCompensationAndAReadyChanger) {
  Start();
  ReadyTooling tooling;
  ctl_set_tooling(&tooling);
  core_.axisCount = 4;
  core_.atc = reinterpret_cast<CATC*>(&tooling);  // only compared with null by the stand-in
  std::string text;
  tvx_ctl_control_info(&core_, tvx_.get(), text);
  core_.atc = nullptr;
  EXPECT_THAT(text, ::testing::HasSubstr("Number of Axes: 4\r\nTool Changer: Enabled\r\nLeadscrew Comp Not Active\r\n"));
  // No outputs were recorded in this test, so both versions read 0.
  EXPECT_THAT(text, ::testing::HasSubstr("Firmware Version: 0\r\nSupport App Version: 0\r\n"));
}

}  // namespace
}  // namespace veld::testing
