// The command prompt linked to the simulated card whose keywords the simulated controller answers,
// with the server and the driver programs between them: the prompt uploads the controller's
// symbol table itself, so controller keywords compile and reach the controller.
#include "ControlPathFixture.h"

#include <optional>
#include <string>
#include <string_view>

#include "VELDMARK/controller/VornControllerIds.h"
#include "VornControls/prompt/CommandPromptCtrl.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/HResult.h"
#include "platform/com/Variant.h"
#include "platform/testing/Eventually.h"

namespace veld::testing {
namespace {

using vm::com::Variant;

// Types the line and Enter into the prompt; what the prompt shows afterwards, which it then clears.
std::string Enter(vm::vorn::CCommandPromptCtrl& prompt, std::string_view line) {
  for (const char c : line) prompt.OnChar(static_cast<unsigned char>(c));
  prompt.OnChar(13);
  prompt.WaitForRun();
  const std::string shown = prompt.Text();
  prompt.Edit().Clear();
  return shown;
}

// Links the prompt to the second-generation card 0 of node 0, which uploads the symbol table.
void LinkToTheCard(vm::vorn::CCommandPromptCtrl& prompt) {
  EXPECT_EQ(prompt.setPCIControllerLink(29, 0, 0), 0);
  prompt.WaitForRun();
  EXPECT_EQ(prompt.Text(), "") << "the symbol table was not uploaded";
  prompt.Edit().Clear();
}

TEST_F(ControlPathTest, ThePromptOnTheSimulatedControllerUploadsItsSymbolTableAndPrintsItsPosition) {
  ASSERT_EQ(vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY), S_OK);
  {
    vm::com::ApartmentScope apartment;
    vm::vorn::CCommandPromptCtrl prompt;
    LinkToTheCard(prompt);
    EXPECT_EQ(Enter(prompt, "Print 2^10"), "Print 2^10\r\n1024\r\n");
    // The position the controller reports through another control on the same card.
    vm::com::ComPtr<IDispatch> control;
    ASSERT_EQ(CreateControlOnTheCard(&control), S_OK);
    EXPECT_EQ(Enter(prompt, "Pos(0) = 2.5"), "Pos(0) = 2.5\r\n");
    Variant pos;
    ASSERT_EQ(vm::com::GetProperty(control.Get(), vorn_dispid::Pos, &pos, {Variant(SHORT{0})}), S_OK);
    ASSERT_EQ(pos.vt, VT_R4);
    EXPECT_EQ(pos.fltVal, 2.5f);
    // A position prints with four decimals.
    EXPECT_EQ(Enter(prompt, "Print Pos(0)"), "Print Pos(0)\r\n2.5000\r\n");
  }
  vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY, true);
}

// Starts and runs of the program machine with no program stored, by the controller control's own
// members and by the prompt. A start (DoVornCommand 21) then DoVornRun: once the machine idles
// after the start's load, each such run is refused with that load's failure (no "default.mex",
// 180). A system start typed at the prompt, then a run, with and without a start between: each
// run is taken for a load or refused with its failure, never more. The same driver program serves
// the card throughout.
TEST_F(ControlPathTest, StartsAndRunsByTheControlsMembersAndThePromptAreRefusedAndTheDriverServesOn) {
  ASSERT_EQ(vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY), S_OK);
  {
    vm::com::ApartmentScope apartment;
    vm::com::ComPtr<IDispatch> control;
    ASSERT_EQ(CreateControlOnTheCard(&control), S_OK);
    DISPID command = 0;
    ASSERT_EQ(vm::com::GetIDOfName(control.Get(), "DoVornCommand", &command), S_OK);
    const std::optional<pid_t> driver = ServingDriver();
    ASSERT_TRUE(driver.has_value());
    auto start = [&] { return vm::com::CallMethod(control.Get(), command, {Variant(SHORT{21})}); };
    auto run = [&] { return vm::com::CallMethod(control.Get(), vorn_dispid::DoVornRun, {}); };
    const HRESULT refused = vm::com::HostErrorToHResult(180);
    ASSERT_TRUE(vm::testing::Eventually([&] { return start() == S_OK && run() == refused; })) << "the machine idles";
    for (int pair = 0; pair < 3; ++pair) {
      EXPECT_EQ(start(), S_OK) << pair;
      EXPECT_EQ(run(), refused) << pair;
    }

    vm::vorn::CCommandPromptCtrl prompt;
    LinkToTheCard(prompt);
    for (int round = 0; round < 4; ++round) {
      EXPECT_EQ(Enter(prompt, "systemstate = 3"), "systemstate = 3\r\n") << round;
      for (const bool started : {false, true}) {
        if (started) EXPECT_EQ(start(), S_OK) << round;
        const HRESULT ran = run();
        EXPECT_TRUE(ran == S_OK || ran == refused) << round << (started ? ", after a start: " : ": ") << std::hex << ran;
      }
    }
    EXPECT_EQ(ServingDriver(), driver) << "the driver program that served the card at the start";
  }
  vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY, true);
}

}  // namespace
}  // namespace veld::testing
